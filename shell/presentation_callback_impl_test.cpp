#include "shell/presentation_callback_impl.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <algorithm>

#include "shell/application_menu.h"
#include "shell/testing/recording_core_entry.h"

namespace shell {
namespace {

using core::DialogButton;
using core::DialogButtonId;
using core::DialogResult;
using Resolved = std::vector<std::pair<std::uint64_t, DialogResult>>;

const std::vector<DialogButton> kOkCancel = {{DialogButtonId::ok, "OK"},
                                             {DialogButtonId::cancel, "Cancel"}};

class PresentationCallbackImplTest : public ::testing::Test {
 protected:
  static void drain() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }

  // The box's button labelled `text` (as shown, "&" doubled).
  QAbstractButton* button(std::uint64_t token, const QString& text) {
    AlertBox* box = impl.openBox(token);
    if (box == nullptr) return nullptr;
    for (QAbstractButton* b : box->buttons()) {
      if (b->text() == text) return b;
    }
    return nullptr;
  }

  testing::RecordingCoreEntry core;
  ApplicationMenu menu;
  PresentationCallbackImpl impl{core, menu};
};

TEST_F(PresentationCallbackImplTest, EachButtonAnswersWithItsId) {
  impl.present_dialog(1, core::PresentationGroup::auth, "Sign out?", "Edits are unsynced.",
                      kOkCancel);
  impl.present_dialog(2, core::PresentationGroup::appMenu, "Sign out?", "", kOkCancel);
  EXPECT_EQ(impl.openBox(1), nullptr);  // shown later, on the main thread's turn
  drain();
  AlertBox* box = impl.openBox(1);
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible());
  EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
  EXPECT_EQ(box->text(), "Sign out?");
  EXPECT_EQ(box->informativeText(), "Edits are unsynced.");
  EXPECT_EQ(box->defaultButton(), button(1, "OK"));
  button(1, "OK")->click();
  button(2, "Cancel")->click();
  drain();
  EXPECT_EQ(core.resolved, (Resolved{{1, DialogResult::Actioned{DialogButtonId::ok}},
                                     {2, DialogResult::Actioned{DialogButtonId::cancel}}}));
  EXPECT_EQ(impl.openBox(1), nullptr);
}

TEST_F(PresentationCallbackImplTest, EndingWithoutAChoiceIsCancelled) {
  // A dismissal, Escape, the close button, and Qt's own OK of a box without buttons.
  impl.present_dialog(1, core::PresentationGroup::auth, "a", "", kOkCancel);
  impl.dismiss_dialog(1);
  impl.present_dialog(2, core::PresentationGroup::auth, "b", "", kOkCancel);
  impl.present_dialog(3, core::PresentationGroup::auth, "c", "", {{DialogButtonId::ok, "OK"}});
  impl.present_dialog(4, core::PresentationGroup::auth, "d", "", {});
  drain();
  QTest::keyClick(impl.openBox(2), Qt::Key_Escape);
  impl.openBox(3)->close();
  ASSERT_NE(impl.openBox(4), nullptr);
  ASSERT_EQ(impl.openBox(4)->buttons().size(), 1);
  impl.openBox(4)->buttons().front()->click();
  // Dismissing an answered or an unknown token changes nothing.
  impl.dismiss_dialog(1);
  impl.dismiss_dialog(99);
  drain();
  EXPECT_EQ(core.resolved, (Resolved{{1, DialogResult::Cancelled{}},
                                     {2, DialogResult::Cancelled{}},
                                     {3, DialogResult::Cancelled{}},
                                     {4, DialogResult::Cancelled{}}}));
}

TEST_F(PresentationCallbackImplTest, ADismissalClosesOnlyItsOwnBox) {
  impl.present_dialog(1, core::PresentationGroup::auth, "A", "", kOkCancel);
  impl.present_dialog(2, core::PresentationGroup::auth, "B", "", kOkCancel);
  drain();
  impl.dismiss_dialog(1);  // A is below B
  drain();
  EXPECT_EQ(core.resolved, (Resolved{{1, DialogResult::Cancelled{}}}));
  ASSERT_NE(impl.openBox(2), nullptr);
  EXPECT_TRUE(impl.openBox(2)->isVisible());
  impl.dismiss_dialog(2);
  drain();
}

TEST_F(PresentationCallbackImplTest, LabelsAreShownLiterally) {
  impl.present_dialog(1, core::PresentationGroup::auth, "<b>x</b>", "",
                      {{DialogButtonId::destructive, "Save & quit"}});
  drain();
  ASSERT_NE(button(1, "Save && quit"), nullptr);
  EXPECT_EQ(impl.openBox(1)->textFormat(), Qt::PlainText);
  button(1, "Save && quit")->click();
  drain();
  EXPECT_EQ(core.resolved, (Resolved{{1, DialogResult::Actioned{DialogButtonId::destructive}}}));
}

// The label of `box` that shows `text`, nullptr when none does.
QLabel* labelShowing(AlertBox* box, const QString& text) {
  for (QLabel* label : box->findChildren<QLabel*>()) {
    if (label->text() == text && label->isVisible()) return label;
  }
  return nullptr;
}

// An alert opens wide enough for the title that the window manager draws on its frame (the
// application's name, in the title bar's font, bold as window managers commonly draw it,
// beside the frame's buttons: at least four of 24 px) and for every line of its text and its
// message without wrapping; never wider than the screen's available area, where a long
// message wraps instead.
TEST_F(PresentationCallbackImplTest, AnAlertIsWideEnoughForItsTitleAndItsMessage) {
  struct Case {
    const char* name;
    QString applicationName;
    std::string title;
    std::string message;
  };
  const Case cases[] = {
      {"the invalid code", "Velmorant", "Login failed",
       "Session must be 64 lowercase hex characters."},
      {"a short message", "Velmorant", "Login failed", "Could not reach the auth server."},
      {"a long name", "Velmorant Notes for the Whole Household", "Login failed", "Short."},
      {"lines of a message", "Velmorant", "Sign out?",
       "The note has edits the service has not received.\nSign out anyway?"},
      {"a name wider than the screen", QString(200, QLatin1Char('W')), "Login failed", "Short."},
      {"a message wider than the screen", "Velmorant", "Login failed",
       std::string(60, 'x') + std::string(40, ' ') + std::string(60, 'y') + " " +
           std::string(60, 'z')},
  };
  const QString savedName = QGuiApplication::applicationDisplayName();
  std::uint64_t token = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QGuiApplication::setApplicationDisplayName(c.applicationName);
    impl.present_dialog(++token, core::PresentationGroup::auth, c.title, c.message,
                        {{DialogButtonId::ok, "OK"}});
    drain();
    AlertBox* box = impl.openBox(token);
    ASSERT_NE(box, nullptr);
    const int available = box->screen()->availableGeometry().width();
    EXPECT_LE(box->frameGeometry().width(), available);

    // The title bar: the window manager shows the application's name.
    QFont titleFont = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    titleFont.setBold(true);
    const int titleNeeds =
        QFontMetrics(titleFont).horizontalAdvance(c.applicationName) + 4 * 24;
    EXPECT_GE(box->frameGeometry().width(), std::min(titleNeeds, available));

    // The text and the message: each line unwrapped where the screen has room, else the whole
    // message wrapped inside its label.
    for (const std::string& shown : {c.title, c.message}) {
      QLabel* label = labelShowing(box, QString::fromStdString(shown));
      ASSERT_NE(label, nullptr) << shown;
      const QFontMetrics metrics(label->font());
      const QRect room = label->contentsRect();
      const QRect laidOut =
          metrics.boundingRect(room, Qt::TextWordWrap, QString::fromStdString(shown));
      EXPECT_LE(laidOut.height(), room.height()) << shown << " is cut";
      for (const QString& line : QString::fromStdString(shown).split(QLatin1Char('\n'))) {
        if (metrics.horizontalAdvance(line) + box->width() - room.width() > available) continue;
        EXPECT_LE(metrics.horizontalAdvance(line), room.width()) << line.toStdString()
                                                                 << " is wrapped";
      }
    }
    box->buttons().front()->click();
    drain();
  }
  QGuiApplication::setApplicationDisplayName(savedName);
}

}  // namespace
}  // namespace shell
