// Gives every test of the binary one QApplication on the main thread (the tests run with
// QT_QPA_PLATFORM=offscreen). Linked into the test executable itself so that its
// registration is never dropped.
#include <gtest/gtest.h>

#include <QApplication>

namespace {

class QtTestEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "shell_test";
    static char* argv[] = {name, nullptr};
    m_app = new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
  }
  void TearDown() override {
    delete m_app;
    m_app = nullptr;
  }

 private:
  QApplication* m_app = nullptr;
};

[[maybe_unused]] const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtTestEnvironment);

}  // namespace

// Leaks of libraries outside the project that LeakSanitizer would report at exit: Qt
// Multimedia connects to PulseAudio when it starts, and the client library keeps its context
// for the life of the process. Read by the sanitizer runtime when it is linked in.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpulse.so\n"; }

// AddressSanitizer's hook on __tls_get_addr makes LeakSanitizer's exit-time scan fault in the
// shell's test programs, whose threads (libcurl's worker, Qt's) hold dynamic thread-local
// storage; without the hook the scan reads that storage as ordinary memory. Options given in
// ASAN_OPTIONS still take precedence.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }

// ThreadSanitizer: PulseAudio, which Qt Multimedia starts when the camera devices are first
// listed, is not built with it either. Like Qt's libraries (scripts/tsan.supp), the memory
// effects of what its threads call are left out; every access in our code still counts. Read
// by the sanitizer runtime when it is linked in, beside the suppressions file.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libpulse.so\ncalled_from_lib:libpulsecommon\n";
}
