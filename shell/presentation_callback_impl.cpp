#include "shell/presentation_callback_impl.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <algorithm>

#include "shell/application_menu.h"
#include "shell/core_entry.h"
#include "shell/main_thread.h"

namespace shell {

int AlertBox::titleBarWidth(const QString& title) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
  font.setBold(true);
  const QFontMetrics metrics(font);
  // A frame button is about as wide as the title bar is tall: a line and some padding.
  const int button = metrics.height() + 8;
  constexpr int kFrameButtons = 4;
  return metrics.horizontalAdvance(title) + kFrameButtons * button + 2 * metrics.height();
}

bool AlertBox::event(QEvent* event) {
  // QMessageBox fixes the box's size when it is shown and at every layout request.
  const bool handled = QMessageBox::event(event);
  if (event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest) {
    widenForItsTexts();
  }
  return handled;
}

void AlertBox::widenForItsTexts() {
  if (!isVisible() || layout() == nullptr) return;
  int wanted = titleBarWidth(windowTitle());
  // Each label as wide as its longest line, the box around it as QMessageBox laid it out.
  for (const QString& shown : {text(), informativeText()}) {
    if (shown.isEmpty()) continue;
    for (QLabel* label : findChildren<QLabel*>()) {
      if (label->text() != shown || label->isHidden()) continue;
      const int lines = QFontMetrics(label->font()).size(0, shown).width();
      wanted = std::max(wanted, width() + lines - label->contentsRect().width());
    }
  }
  // The frame's margins as far as the window system has told them (before the window is
  // mapped, a window manager may not have).
  const QMargins frame = windowHandle() != nullptr ? windowHandle()->frameMargins() : QMargins();
  const int widest = screen()->availableGeometry().width() - frame.left() - frame.right();
  const int target = std::min(std::max(wanted, width()), widest);
  if (target == width()) return;
  layout()->activate();
  const int height =
      layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(target) : this->height();
  setFixedSize(target, height);
  // As QMessageBox does after sizing: the resize's own layout request would size it again.
  QCoreApplication::removePostedEvents(this, QEvent::LayoutRequest);
}

void AlertBox::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Cancel)) {
    done(kCancelled);
    return;
  }
  QMessageBox::keyPressEvent(event);
}

void AlertBox::closeEvent(QCloseEvent* event) {
  event->accept();
  done(kCancelled);
}

PresentationCallbackImpl::PresentationCallbackImpl(CoreEntry& core, ApplicationMenu& menu)
    : m_core(core), m_menu(menu), m_context(std::make_unique<QObject>()) {}

PresentationCallbackImpl::~PresentationCallbackImpl() {
  std::vector<QPointer<AlertBox>> open;
  {
    std::lock_guard lock(m_lock);
    for (auto& [token, box] : m_alerts) open.push_back(box);
    m_alerts.clear();
  }
  for (const QPointer<AlertBox>& box : open) delete box.data();
}

void PresentationCallbackImpl::present_dialog(std::uint64_t token, core::PresentationGroup,
                                              const std::string& title, const std::string& message,
                                              const std::vector<core::DialogButton>& buttons) {
  postToMainThread(m_context.get(), [this, token, title, message, buttons] {
    runAlert(token, title, message, buttons);
  });
}

void PresentationCallbackImpl::dismiss_dialog(std::uint64_t token) {
  postToMainThread(m_context.get(), [this, token] {
    QPointer<AlertBox> box;
    {
      std::lock_guard lock(m_lock);
      const auto it = m_alerts.find(token);
      if (it == m_alerts.end()) return;  // answered already, or never shown
      box = it->second;
    }
    // Exactly this token's box, whichever box is on top.
    if (box) box->done(AlertBox::kCancelled);
  });
}

void PresentationCallbackImpl::set_menus(core::PresentationGroup group,
                                         const std::vector<core::AppMenuGroup>& menus) {
  if (group != core::PresentationGroup::appMenu) return;
  postToMainThread(m_context.get(), [this, menus] { m_menu.setMenus(menus); });
}

AlertBox* PresentationCallbackImpl::openBox(std::uint64_t token) const {
  std::lock_guard lock(m_lock);
  const auto it = m_alerts.find(token);
  return it == m_alerts.end() ? nullptr : it->second.data();
}

void PresentationCallbackImpl::runAlert(std::uint64_t token, const std::string& title,
                                        const std::string& message,
                                        const std::vector<core::DialogButton>& buttons) {
  auto* box = new AlertBox;
  box->setAttribute(Qt::WA_DeleteOnClose, false);
  // The title that window managers show for a window without one, set so that the box is
  // sized for it.
  box->setWindowTitle(QGuiApplication::applicationDisplayName());
  box->setWindowModality(Qt::ApplicationModal);
  box->setText(QString::fromStdString(title));
  box->setInformativeText(QString::fromStdString(message));
  box->setTextFormat(Qt::PlainText);
  std::vector<QAbstractButton*> ours;
  for (const core::DialogButton& button : buttons) {
    QString label = QString::fromStdString(button.label);
    label.replace(QLatin1Char('&'), QLatin1String("&&"));
    QPushButton* added = box->addButton(label, QMessageBox::ActionRole);
    if (ours.empty()) box->setDefaultButton(added);
    ours.push_back(added);
  }
  {
    std::lock_guard lock(m_lock);
    m_alerts[token] = box;
  }
  QObject::connect(box, &QDialog::finished, m_context.get(),
                   [this, token, box, ours, buttons] { resolve(token, box, ours, buttons); });
  // Shown without waiting: the answer arrives through `finished`.
  box->show();
}

void PresentationCallbackImpl::resolve(std::uint64_t token, AlertBox* box,
                                       const std::vector<QAbstractButton*>& ours,
                                       const std::vector<core::DialogButton>& buttons) {
  {
    std::lock_guard lock(m_lock);
    const auto it = m_alerts.find(token);
    if (it == m_alerts.end() || it->second != box) return;  // resolved once already
    m_alerts.erase(it);
  }
  core::DialogResult result = core::DialogResult::Cancelled{};
  if (box->result() != AlertBox::kCancelled) {
    const auto it = std::find(ours.begin(), ours.end(), box->clickedButton());
    if (it != ours.end()) {
      result =
          core::DialogResult::Actioned{buttons[static_cast<std::size_t>(it - ours.begin())].id};
    }
  }
  box->deleteLater();
  m_core.notifyDialogResolved(token, result);
}

}  // namespace shell
