// Pairing end to end: three devices of one account, one after the other, each the real shell
// offscreen with the application on a private core and its own SQLite store, and one local
// service on loopback. A shows its pairing code; B reads A's QR code through its camera (a
// camera whose pictures are A's drawn code); C types A's code by hand. The note follows.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVideoFrame>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/auth/auth.h"
#include "app/auth/records.h"
#include "shell/camera_device_table.h"
#include "shell/renderer/containerElements/window_element.h"
#include "shell/renderer/elements/native_svg_element.h"
#include "shell/renderer/elements/native_text_area_element.h"
#include "shell/renderer/elements/native_text_element.h"
#include "shell/renderer/elements/native_topbar_element.h"
#include "shell/testing/camera_frames.h"
#include "shell/testing/end_to_end.h"

namespace shell {
namespace {

using Clock = std::chrono::steady_clock;
using testing::EndToEnd;
using testing::EndToEndOptions;
using testing::LoopbackService;

const QString kHome = "Velmorant - Home";
constexpr int kFrameWidth = 1280;
constexpr int kFrameHeight = 720;

// What the picture camera saw happen.
struct PictureCameraLog {
  std::optional<Clock::time_point> firstFrame;
  int frames = 0;
};

// A camera that shows one picture: while capture runs, the same frame reaches the element
// every 50 ms, on the main thread.
class PictureCameraSource final : public CameraFrameSource {
 public:
  PictureCameraSource(QVideoFrame frame, std::shared_ptr<PictureCameraLog> log)
      : m_frame(std::move(frame)), m_log(std::move(log)) {
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
      if (!m_handler) return;
      if (!m_log->firstFrame) m_log->firstFrame = Clock::now();
      ++m_log->frames;
      m_handler(m_frame);
    });
  }

  void setFrameHandler(FrameHandler handler) override { m_handler = std::move(handler); }
  bool start(const std::string&) override {
    m_timer.start(50);
    return true;
  }
  void switchDevice(const std::string&) override {}
  void pause() override { m_timer.stop(); }
  void resume() override { m_timer.start(50); }
  void stop() override {
    m_timer.stop();
    m_handler = nullptr;
  }

 private:
  QVideoFrame m_frame;
  std::shared_ptr<PictureCameraLog> m_log;
  QTimer m_timer;
  FrameHandler m_handler;
};

// `picture` in the middle of a white 1280 × 720 camera frame.
QVideoFrame frameShowing(const QImage& picture) {
  QImage frame(kFrameWidth, kFrameHeight, QImage::Format_Grayscale8);
  frame.fill(Qt::white);
  {
    QPainter painter(&frame);
    painter.drawImage((kFrameWidth - picture.width()) / 2, (kFrameHeight - picture.height()) / 2,
                      picture);
  }
  std::vector<std::uint8_t> luma(static_cast<std::size_t>(kFrameWidth) * kFrameHeight);
  for (int y = 0; y < kFrameHeight; ++y) {
    std::memcpy(luma.data() + static_cast<std::size_t>(y) * kFrameWidth, frame.constScanLine(y),
                kFrameWidth);
  }
  return testing::bgraVideoFrame(luma, kFrameWidth, kFrameHeight);
}

CameraServicesSetup cameras(CameraDeviceList list) {
  return CameraServicesSetup{std::make_shared<FixedCameraDeviceTable>(std::move(list)),
                             [](const std::string&) { return true; }};
}

NativeTextAreaView* noteArea(EndToEnd& app) {
  WindowContentView* window = app.visibleWindow(kHome);
  return window == nullptr ? nullptr : window->findChild<NativeTextAreaView*>();
}

// Waits for the home window's note to show `text`.
bool noteShows(EndToEnd& app, const std::string& text) {
  return app.waitUntil([&] {
    NativeTextAreaView* area = noteArea(app);
    return area != nullptr && area->textUtf8() == text && app.state().note_text == text;
  });
}

// Types at the end of the note, once it is shown and takes typing, and waits until the service
// holds the whole text and the engine is idle again (the sync item says "Sync").
bool typeIntoNote(EndToEnd& app, const QString& typed, const std::string& token,
                  const std::string& whole) {
  NativeTextAreaView* area = app.editableNote();
  if (area == nullptr) return false;
  area->setFocus();
  area->moveCursor(QTextCursor::End);
  QTest::keyClicks(area, typed);
  return app.waitUntil([&] {
    const auto stored = app.service().service().notes().note(token);
    return stored && stored->content == whole && app.state().sync_status == 0 &&
           app.state().note_text == whole;
  });
}

// Closes the home window as the user does; the application saves the note and quits, which
// here ends nothing: the test ends the instance.
bool closeHome(EndToEnd& app, const std::string& whole) {
  WindowContentView* window = app.visibleWindow(kHome);
  if (window == nullptr) return false;
  window->close();
  return app.waitUntil([&] {
    const auto stored = app.stored("note_state:" + app.state().session_code);
    return stored && stored->find(whole) != std::string::npos;
  });
}

void expectNoSecretIn(const std::string& text, const std::vector<std::string>& secrets,
                      const char* who) {
  for (const std::string& secret : secrets) {
    EXPECT_EQ(text.find(secret), std::string::npos) << who << ": a secret reached standard error";
  }
}

TEST(PairingEndToEndTest, AShowsItsCodeBScansItCTypesItAndTheNoteFollows) {
  LoopbackService service;
  QTemporaryDir homeA;
  ASSERT_TRUE(homeA.isValid());
  std::string session;
  std::string token;
  std::string code;
  QImage qr;
  const std::string fromA = "Note from A";
  const std::string fromB = fromA + ", and B";

  // A: a new session, a note, the profile page.
  {
    EndToEndOptions options;
    options.home = homeA.path().toStdString();
    options.service = &service;
    EndToEnd a(std::move(options));
    ASSERT_TRUE(a.waitForWindow("Velmorant - Login")) << a.stderrText();
    ASSERT_TRUE(a.click("login-root-start-without-auth"));
    ASSERT_TRUE(a.waitForWindow(kHome)) << a.stderrText();
    session = a.state().session_code;
    ASSERT_TRUE(::auth::is_session_id(session));
    token = devservice::token_of(session);
    ASSERT_TRUE(typeIntoNote(a, QString::fromStdString(fromA), token, fromA)) << a.stderrText();

    auto* profile = qobject_cast<NativeTopbarItemView*>(a.widget("home-profile"));
    ASSERT_NE(profile, nullptr);
    profile->activateItem();
    ASSERT_TRUE(a.waitUntil([&] { return a.visibleWindow("Profile") != nullptr; }));
    NativeSvgHostView* svg = nullptr;
    ASSERT_TRUE(a.waitUntil([&] {
      svg = a.visibleWindow("Profile")->findChild<NativeSvgHostView*>();
      auto* text = qobject_cast<NativeTextView*>(a.widget("profile-pairing-code"));
      if (text != nullptr) code = text->text().toStdString();
      return svg != nullptr && svg->isVisible() && svg->svgString().has_value() &&
             !svg->svgString()->isEmpty() && code == session;
    }));
    qr = svg->grab().toImage();
    ASSERT_FALSE(qr.isNull());
    ASSERT_TRUE(closeHome(a, fromA)) << a.stderrText();
    expectNoSecretIn(a.stderrText(), {session, "velmorant://pair?session=" + session, token},
                     "A");
  }

  // B: one camera, which shows A's code; it logs in, shows A's note and adds to it.
  {
    auto seen = std::make_shared<PictureCameraLog>();
    const QVideoFrame frame = frameShowing(qr);
    EndToEndOptions options;
    options.service = &service;
    options.cameras = cameras({{{"/dev/video7", "Picture camera"}}, "/dev/video7"});
    options.makeCameraSource = [frame, seen] {
      return std::make_unique<PictureCameraSource>(frame, seen);
    };
    EndToEnd b(std::move(options));
    ASSERT_TRUE(b.waitForWindow("Velmorant - Login")) << b.stderrText();
    ASSERT_TRUE(b.click("login-root-login"));
    ASSERT_TRUE(b.waitForWindow(kHome)) << b.stderrText();
    const Clock::time_point home = Clock::now();
    ASSERT_TRUE(seen->firstFrame.has_value());
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(home - *seen->firstFrame);
    RecordProperty("first_frame_to_home_ms", static_cast<int>(ms.count()));
    std::printf("first camera frame to B's home window: %lld ms (%d frames)\n",
                static_cast<long long>(ms.count()), seen->frames);

    const auto logins = service.requestsTo("POST", ::auth::kLoginPath);
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].body, R"({"session":")" + session + R"("})");
    EXPECT_EQ(b.state().session_code, session);
    ASSERT_TRUE(noteShows(b, fromA)) << b.stderrText();
    ASSERT_TRUE(typeIntoNote(b, ", and B", token, fromB)) << b.stderrText();
    ASSERT_TRUE(closeHome(b, fromB)) << b.stderrText();
    expectNoSecretIn(b.stderrText(), {session, "velmorant://pair?session=" + session, token},
                     "B");
  }

  // A again, from its store: B's text.
  {
    EndToEndOptions options;
    options.home = homeA.path().toStdString();
    options.service = &service;
    EndToEnd a(std::move(options));
    ASSERT_TRUE(a.waitForWindow(kHome)) << a.stderrText();
    ASSERT_TRUE(noteShows(a, fromB)) << a.stderrText();
    expectNoSecretIn(a.stderrText(), {session, "velmorant://pair?session=" + session, token},
                     "A again");
  }

  // C: no camera; the code typed by hand.
  {
    EndToEndOptions options;
    options.service = &service;
    options.cameras = cameras({});
    EndToEnd c(std::move(options));
    ASSERT_TRUE(c.waitForWindow("Velmorant - Login")) << c.stderrText();
    ASSERT_TRUE(c.click("login-root-login"));
    ASSERT_TRUE(c.waitForWindow("Velmorant - Scan"));
    ASSERT_TRUE(c.waitUntil([&] {
      return c.state().camera_permission == core::CameraPermissionStatus::noCamera;
    }));
    ASSERT_TRUE(c.click("login-scan-manual"));
    ASSERT_TRUE(c.waitForWindow("Velmorant - Input"));
    ASSERT_TRUE(c.typeText("login-input-code", QString::fromStdString(code)));
    ASSERT_TRUE(c.waitUntil([&] { return c.state().code_input == code; }));
    ASSERT_TRUE(c.click("login-input-login"));
    ASSERT_TRUE(c.waitForWindow(kHome)) << c.stderrText();
    ASSERT_TRUE(noteShows(c, fromB)) << c.stderrText();
    expectNoSecretIn(c.stderrText(), {session, "velmorant://pair?session=" + session, token},
                     "C");
  }
  EXPECT_EQ(service.requestsTo("POST", ::auth::kLoginPath).size(), 2u);
}

}  // namespace
}  // namespace shell
