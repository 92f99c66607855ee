// What a user waits for, measured end to end on the real shell offscreen with every real
// service, the application on a private core, the SQLite store in a fresh temporary home and
// the local service on loopback:
//   - a click on "Start with new session" until the home window is shown;
//   - a click on "Login" with a typed code until the home window is shown (one login request
//     to the local service).
// Each iteration starts a new application over a new home; only the click to the window is
// timed (manual time). Standard error is captured by the fixture and written out when each
// iteration's application goes: run with 2>/dev/null.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QString>
#include <chrono>
#include <string>

#include "shell/testing/end_to_end.h"

namespace {

using shell::testing::EndToEnd;

QApplication& application() {
  static int argc = 1;
  static char name[] = "end_to_end_bench";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    auto* made = new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return made;
  }();
  return *app;
}

const QString kCode = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Times `click` until the home window shows, on an application made ready by `prepare`.
template <class Prepare>
void clickToHome(benchmark::State& state, const char* button, Prepare prepare) {
  application();
  for (auto _ : state) {
    EndToEnd app;
    if (!app.waitForWindow("Velmorant - Login") || !prepare(app)) {
      state.SkipWithError("the application did not get ready");
      return;
    }
    const auto start = std::chrono::steady_clock::now();
    if (!app.click(button) || !app.waitForWindow("Velmorant - Home")) {
      state.SkipWithError("the home window did not show");
      return;
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
  }
}

void BM_StartWithNewSessionToHome(benchmark::State& state) {
  clickToHome(state, "login-root-start-without-auth", [](EndToEnd&) { return true; });
}
BENCHMARK(BM_StartWithNewSessionToHome)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

void BM_LoginWithTypedCodeToHome(benchmark::State& state) {
  clickToHome(state, "login-input-login", [](EndToEnd& app) {
    return app.click("login-root-login") && app.waitForWindow("Velmorant - Scan") &&
           app.click("login-scan-manual") && app.waitForWindow("Velmorant - Input") &&
           app.typeText("login-input-code", kCode) &&
           app.waitUntil([&] { return app.state().code_input == kCode.toStdString(); });
  });
}
BENCHMARK(BM_LoginWithTypedCodeToHome)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

}  // namespace
