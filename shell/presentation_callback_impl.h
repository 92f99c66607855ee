// PresentationCallbackImpl: the core's dialogs as Qt message boxes, and the application menu.
// Stands on QMessageBox (one per dialog token, application-modal but never run in a nested
// event loop) and on the ApplicationMenu model that every window's menu bar shows.
//
// Every method only queues its work on the main thread, in call order, and returns: so a
// dismissal made after a presentation always finds the box unless it was answered already.
// A box's answer goes to the core's `notify_dialog_resolved` exactly once per token: the n-th
// button gives actioned(its id); Escape, the box's close button, a dismissal, or a button that
// is not one of ours (Qt's own OK when the list is empty) give cancelled. Boxes are never run
// with exec(): a batch is never applied inside a modal loop.
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/boundary/callbacks.h"

namespace shell {

class ApplicationMenu;
class CoreEntry;

// The box of one dialog: Escape and the close button end it as cancelled instead of pressing
// one of its buttons.
//
// Its window is wide enough for the title that the window manager draws on its frame (the
// window title, in the title bar's font, beside the frame's buttons) and for each line of its
// text and of its message without wrapping, up to the available width of the screen it opens
// on; past that the message wraps. QMessageBox sizes the box itself whenever it lays it out
// and makes it only as wide as the text's longest word needs; the box widens that width.
class AlertBox final : public QMessageBox {
  Q_OBJECT

 public:
  // The result code of a box that ended without a choice.
  static constexpr int kCancelled = -1;
  using QMessageBox::QMessageBox;

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // The width that the title bar needs to show `title` whole: the title bar's font, bold as
  // window managers commonly draw it, and room for four frame buttons (the window menu,
  // minimise, maximise, close) and the margins beside the title.
  static int titleBarWidth(const QString& title);
  void widenForItsTexts();
};

class PresentationCallbackImpl final : public core::PresentationCallback {
 public:
  // Main thread. `core` and `menu` outlive the object.
  PresentationCallbackImpl(CoreEntry& core, ApplicationMenu& menu);
  ~PresentationCallbackImpl() override;

  void present_dialog(std::uint64_t token, core::PresentationGroup group,
                      const std::string& title, const std::string& message,
                      const std::vector<core::DialogButton>& buttons) override;
  void dismiss_dialog(std::uint64_t token) override;
  void set_menus(core::PresentationGroup group,
                 const std::vector<core::AppMenuGroup>& menus) override;

  // Main thread: the open box of `token`, nullptr when there is none.
  AlertBox* openBox(std::uint64_t token) const;

 private:
  void runAlert(std::uint64_t token, const std::string& title, const std::string& message,
                const std::vector<core::DialogButton>& buttons);
  void resolve(std::uint64_t token, AlertBox* box, const std::vector<QAbstractButton*>& ours,
               const std::vector<core::DialogButton>& buttons);

  CoreEntry& m_core;
  ApplicationMenu& m_menu;
  // Lives on the main thread; queued work dies with it.
  std::unique_ptr<QObject> m_context;
  // Guards m_alerts: the boxes whose run has started and not ended. Never held while a box
  // runs or the core is called.
  mutable std::mutex m_lock;
  std::unordered_map<std::uint64_t, QPointer<AlertBox>> m_alerts;
};

}  // namespace shell
