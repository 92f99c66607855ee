#include "shell/renderer/elements/native_topbar_element.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>
#include <QWidgetAction>
#include <functional>

#include "shell/main_thread.h"
#include "shell/renderer/containerElements/window_element.h"
#include "shell/renderer/elements/topbar_overflow.h"
#include "shell/renderer/elements/topbar_spinner.h"
#include "shell/renderer/widget_tree.h"
#include "shell/shell_event_sink.h"

namespace shell {
namespace {

// The red of a destructive entry in the overflow menu.
const QColor kDestructiveRed(0xFF, 0x3B, 0x30);

QString escapeMnemonic(QString text) { return text.replace(QLatin1Char('&'), QLatin1String("&&")); }

// A destructive entry of the overflow menu: its title in red. QMenu draws every plain action
// in one colour, so this entry is a widget that triggers its action when released on.
class DestructiveMenuRow final : public QLabel {
 public:
  DestructiveMenuRow(const QString& title, QAction* action) : QLabel(title), m_action(action) {
    setTextFormat(Qt::PlainText);
    setContentsMargins(20, 4, 20, 4);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, kDestructiveRed);
    setPalette(palette);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    QLabel::mouseReleaseEvent(event);
    if (!m_action || !m_action->isEnabled()) return;
    for (QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget()) {
      if (auto* menu = qobject_cast<QMenu*>(w)) {
        menu->hide();
        break;
      }
    }
    m_action->trigger();
  }

 private:
  QPointer<QAction> m_action;
};

}  // namespace

// ---- items ----

NativeTopbarItemView::NativeTopbarItemView(ShellEventSink& sink, QWidget* parent)
    : QWidget(parent), m_sink(sink) {
  setIntendedHidden(this, true);
}

NativeTopbarItemView::~NativeTopbarItemView() {
  if (parentTopbar) parentTopbar->scheduleReconcile();
}

QString NativeTopbarItemView::identifier() const {
  return QStringLiteral("velmorant.topbar.item.") +
         QString::number(static_cast<qulonglong>(std::hash<const void*>{}(this)));
}

int NativeTopbarItemView::visibilityPriority() const {
  if (const auto* c = std::get_if<core::TopbarItemOverflow::Collapsible>(&overflow.value)) {
    return -static_cast<int>(c->priority);
  }
  return kTopbarPriorityHigh;
}

void NativeTopbarItemView::leaveTopbar() {
  if (parentTopbar) parentTopbar->removeItem(this);
  parentTopbar = nullptr;
}

void NativeTopbarItemView::changed() {
  if (parentTopbar) parentTopbar->scheduleReconcile();
}

void NativeTopbarItemView::activateItem() {
  if (!activateEnabled || disabled) return;
  m_sink.sendEvent(core::ShellEvent::TopbarItemActivate{elementId});
}

NativeTopbarClickHandler::NativeTopbarClickHandler(NativeTopbarItemView* item, QObject* parent)
    : QObject(parent), m_item(item) {}

void NativeTopbarClickHandler::clicked() {
  if (m_item) m_item->activateItem();
}

NativeTopbarMenuItemTarget::NativeTopbarMenuItemTarget(NativeTopbarItemView* item, QObject* parent)
    : QObject(parent), m_item(item) {}

void NativeTopbarMenuItemTarget::menuItemSelected() {
  if (m_item) m_item->activateItem();
}

// ---- entries ----

TopbarBarItem makeButtonItem(NativeTopbarItemView* item, const std::string& title) {
  const QString text = QString::fromStdString(title);
  TopbarBarItem entry;
  entry.identifier = item->identifier();
  entry.item = item;
  if (item->loading) {
    auto* spinner = new TopbarSpinner;
    spinner->setToolTip(text);
    entry.view = spinner;
  } else {
    auto* button = new QToolButton;
    button->setText(escapeMnemonic(text));
    button->setToolTip(text);
    button->setAutoRaise(true);  // a flat text button
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setEnabled(!item->disabled);
    auto* handler = new NativeTopbarClickHandler(item, button);
    QObject::connect(button, &QToolButton::clicked, handler, &NativeTopbarClickHandler::clicked);
    entry.view = button;
  }
  const bool enabled = item->activateEnabled && !item->disabled && !item->loading;
  const bool destructive = item->role == core::TopbarItemRole::destructive;
  entry.addMenuForm = [item = QPointer<NativeTopbarItemView>(item), text, enabled,
                       destructive](QMenu* menu) {
    QAction* action = nullptr;
    if (destructive) {
      auto* widgetAction = new QWidgetAction(menu);
      widgetAction->setText(text);
      widgetAction->setDefaultWidget(new DestructiveMenuRow(text, widgetAction));
      menu->addAction(widgetAction);
      action = widgetAction;
    } else {
      action = menu->addAction(escapeMnemonic(text));
    }
    action->setEnabled(enabled);
    auto* target = new NativeTopbarMenuItemTarget(item.data(), action);
    QObject::connect(action, &QAction::triggered, target,
                     &NativeTopbarMenuItemTarget::menuItemSelected);
  };
  return entry;
}

TopbarBarItem makeLabelItem(NativeTopbarItemView* item, const std::string& text) {
  auto* label = new QLabel(QString::fromStdString(text));
  label->setTextFormat(Qt::PlainText);
  QFont font = label->font();
  font.setWeight(QFont::DemiBold);
  label->setFont(font);
  TopbarBarItem entry;
  entry.identifier = item->identifier();
  entry.view = label;  // no item: a label never leaves the bar
  return entry;
}

TopbarBarItem makeSeparatorItem(NativeTopbarItemView* item) {
  auto* line = new QFrame;
  line->setFrameShape(QFrame::VLine);
  line->setFrameShadow(QFrame::Plain);
  line->setFixedSize(1, 18);
  TopbarBarItem entry;
  entry.identifier = item->identifier();
  entry.view = line;
  entry.item = item;
  entry.addMenuForm = [](QMenu* menu) { menu->addSeparator(); };
  return entry;
}

// ---- the topbar ----

NativeTopbarToolbarDelegate::NativeTopbarToolbarDelegate(NativeTopbarView* topbar)
    : m_topbar(topbar) {}

std::vector<QString> NativeTopbarToolbarDelegate::defaultItemIdentifiers() const {
  if (!m_topbar) return {};
  return m_topbar->itemIdentifiers(m_topbar->titleLabel() != nullptr);
}

std::optional<TopbarBarItem> NativeTopbarToolbarDelegate::itemForIdentifier(
    const QString& identifier) const {
  if (!m_topbar) return std::nullopt;
  if (identifier == QLatin1String(kFlexibleSpaceIdentifier)) {
    TopbarBarItem space;
    space.identifier = identifier;
    return space;
  }
  NativeTopbarItemView* item = m_topbar->itemWithIdentifier(identifier);
  if (item == nullptr) return std::nullopt;
  return std::visit(
      [item](const auto& kind) -> TopbarBarItem {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, core::TopbarItemKind::Button>) {
          return makeButtonItem(item, kind.title);
        } else if constexpr (std::is_same_v<K, core::TopbarItemKind::Label>) {
          return makeLabelItem(item, kind.text);
        } else {
          return makeSeparatorItem(item);
        }
      },
      item->kind.value);
}

NativeTopbarView::NativeTopbarView() : m_toolbar(new TopbarBar), m_toolbarDelegate(this) {
  setIntendedHidden(this, true);
  // A per-instance token: the address of the freshly made bar.
  m_toolbarIdentifier = QStringLiteral("velmorant.topbar.") +
                        QString::number(reinterpret_cast<quintptr>(m_toolbar.data()), 16);
  m_toolbar->setObjectName(m_toolbarIdentifier);
}

NativeTopbarView::~NativeTopbarView() {
  // The items are children of this view and go after this body: they must not call back.
  for (const auto& item : m_items) {
    if (item) item->parentTopbar = nullptr;
  }
  detachFromWindow();
  delete m_toolbar.data();
}

void NativeTopbarView::addItem(NativeTopbarItemView* item) {
  for (const auto& known : m_items) {
    if (known == item) return;
  }
  item->parentTopbar = this;
  m_items.emplace_back(item);
  scheduleReconcile();
}

void NativeTopbarView::removeItem(const NativeTopbarItemView* item) {
  std::erase_if(m_items, [item](const QPointer<NativeTopbarItemView>& known) {
    return known.isNull() || known == item;
  });
  scheduleReconcile();
}

void NativeTopbarView::retire() {
  m_retired = true;
  detachFromWindow();
  m_attachedWindow = nullptr;
}

void NativeTopbarView::scheduleReconcile() {
  if (m_reconcileScheduled || m_retired) return;
  m_reconcileScheduled = true;
  postToMainThread(this, [this] {
    m_reconcileScheduled = false;
    reconcile();
  });
}

WindowContentView* NativeTopbarView::containingWindow() const {
  for (QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget()) {
    if (auto* window = qobject_cast<WindowContentView*>(w)) return window;
  }
  return nullptr;
}

void NativeTopbarView::attachToWindow() { attach(true); }

void NativeTopbarView::attach(bool retryWithoutWindow) {
  if (m_retired) return;
  WindowContentView* window = containingWindow();
  if (window == nullptr) {
    if (retryWithoutWindow) postToMainThread(this, [this] { attach(false); });
    return;
  }
  if (window == attachedWindow()) return;
  detachFromWindow();
  m_attachedWindow = window;
  if (m_toolbar) window->setToolbar(m_toolbar);
  scheduleReconcile();
}

WindowContentView* NativeTopbarView::attachedWindow() const {
  // qobject_cast answers null for a window in the middle of its destruction.
  return qobject_cast<WindowContentView*>(m_attachedWindow.data());
}

void NativeTopbarView::detachFromWindow() {
  WindowContentView* window = attachedWindow();
  if (window != nullptr && m_toolbar && window->toolbar() == m_toolbar) {
    window->setToolbar(nullptr);
  }
}

std::vector<NativeTopbarItemView*> NativeTopbarView::items() const {
  std::vector<NativeTopbarItemView*> live;
  for (const auto& item : m_items) {
    if (item) live.push_back(item.data());
  }
  return live;
}

NativeTopbarItemView* NativeTopbarView::itemWithIdentifier(const QString& identifier) const {
  for (const auto& item : m_items) {
    if (item && item->identifier() == identifier) return item.data();
  }
  return nullptr;
}

NativeTopbarItemView* NativeTopbarView::titleLabel() const {
  for (const auto& item : m_items) {
    if (item && item->placement == core::TopbarItemPlacement::center &&
        std::holds_alternative<core::TopbarItemKind::Label>(item->kind.value)) {
      return item.data();
    }
  }
  return nullptr;
}

std::vector<QString> NativeTopbarView::itemIdentifiers(bool withTitleLabel) const {
  using P = core::TopbarItemPlacement;
  std::vector<QString> ids;
  const auto addPlaced = [&](P placement) {
    for (const auto& item : m_items) {
      if (item && item->placement == placement) ids.push_back(item->identifier());
    }
  };
  addPlaced(P::leading);
  ids.emplace_back(QLatin1String(kFlexibleSpaceIdentifier));
  if (!withTitleLabel) {
    addPlaced(P::center);
    ids.emplace_back(QLatin1String(kFlexibleSpaceIdentifier));
  }
  addPlaced(P::trailing);
  return ids;
}

std::vector<TopbarFingerprintEntry> NativeTopbarView::toolbarFingerprint(
    const std::vector<QString>& ids) const {
  using Kind = TopbarFingerprintEntry::Kind;
  std::vector<TopbarFingerprintEntry> entries;
  entries.reserve(ids.size());
  for (const QString& id : ids) {
    TopbarFingerprintEntry entry;
    entry.identifier = id;
    if (const NativeTopbarItemView* item = itemWithIdentifier(id)) {
      std::visit(
          [&entry](const auto& kind) {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, core::TopbarItemKind::Button>) {
              entry.kind = Kind::button;
              entry.text = kind.title;
            } else if constexpr (std::is_same_v<K, core::TopbarItemKind::Label>) {
              entry.kind = Kind::label;
              entry.text = kind.text;
            } else {
              entry.kind = Kind::separator;
            }
          },
          item->kind.value);
      entry.role = item->role;
      entry.disabled = item->disabled;
      entry.loading = item->loading;
      entry.activateEnabled = item->activateEnabled;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

void NativeTopbarView::reconcile() {
  if (m_retired) return;
  std::erase_if(m_items, [](const QPointer<NativeTopbarItemView>& item) { return item.isNull(); });
  WindowContentView* window = attachedWindow() != nullptr ? attachedWindow() : containingWindow();
  if (window == nullptr || !m_toolbar) return;
  if (window->toolbar() != m_toolbar) {
    m_attachedWindow = window;
    window->setToolbar(m_toolbar);
  }

  // The title on every pass; without a centre label the window keeps the title it has.
  const NativeTopbarItemView* label = titleLabel();
  if (label != nullptr) {
    const auto& text = std::get<core::TopbarItemKind::Label>(label->kind.value).text;
    window->setWindowTitle(escapeWindowTitle(QString::fromStdString(text)));
  }

  const std::vector<QString> ids = itemIdentifiers(label != nullptr);
  std::vector<TopbarFingerprintEntry> fingerprint = toolbarFingerprint(ids);
  if (m_lastFingerprint && *m_lastFingerprint == fingerprint) {
    m_toolbar->relayout();  // priorities are read afresh even when nothing else changed
    return;
  }
  m_lastFingerprint = std::move(fingerprint);
  std::vector<TopbarBarItem> entries;
  for (const QString& id : ids) {
    if (std::optional<TopbarBarItem> entry = m_toolbarDelegate.itemForIdentifier(id)) {
      entries.push_back(std::move(*entry));
    }
  }
  m_toolbar->setItems(std::move(entries));
  window->layoutChrome();
}

// ---- element types ----

QWidget* NativeTopbarElement::createView(ElementCtx&) const { return new NativeTopbarView; }

void NativeTopbarElement::applyBoolAttribute(QWidget* view, std::string_view name, bool,
                                             ElementCtx&) const {
  auto* topbar = qobject_cast<NativeTopbarView*>(view);
  if (topbar != nullptr && name == "desktopEmbedWindowControls") topbar->attachToWindow();
}

void NativeTopbarElement::appendChild(QWidget* parent, QWidget* child, core::ElementId childId,
                                      ElementCtx& ctx) const {
  auto* topbar = qobject_cast<NativeTopbarView*>(parent);
  auto* item = qobject_cast<NativeTopbarItemView*>(child);
  if (topbar == nullptr || item == nullptr) {
    Element::appendChild(parent, child, childId, ctx);
    return;
  }
  attachLast(topbar, item);  // kept inside the stand-in, so it goes with the topbar
  topbar->addItem(item);
}

void NativeTopbarElement::applyFrame(QWidget* view, float, float, float, float, ElementCtx&) const {
  auto* topbar = qobject_cast<NativeTopbarView*>(view);
  if (topbar == nullptr) return;
  topbar->attachToWindow();
  topbar->scheduleReconcile();
}

void NativeTopbarElement::willRemove(QWidget* view, core::ElementId, ElementCtx&) const {
  if (auto* topbar = qobject_cast<NativeTopbarView*>(view)) topbar->retire();
}

QWidget* NativeTopbarItemElement::createView(ElementCtx& ctx) const {
  return new NativeTopbarItemView(ctx.eventSink());
}

namespace {

template <class F>
void withItem(QWidget* view, F&& update) {
  if (auto* item = qobject_cast<NativeTopbarItemView*>(view)) {
    update(*item);
    item->changed();
  }
}

}  // namespace

void NativeTopbarItemElement::applyBoolAttribute(QWidget* view, std::string_view name, bool value,
                                                 ElementCtx&) const {
  withItem(view, [&](NativeTopbarItemView& item) {
    if (name == "disabled") item.disabled = value;
    if (name == "loading") item.loading = value;
  });
}

void NativeTopbarItemElement::applyTopbarItemKind(QWidget* view, const core::TopbarItemKind& value,
                                                  ElementCtx&) const {
  withItem(view, [&](NativeTopbarItemView& item) { item.kind = value; });
}

void NativeTopbarItemElement::applyTopbarItemPlacement(QWidget* view,
                                                       core::TopbarItemPlacement value,
                                                       ElementCtx&) const {
  withItem(view, [&](NativeTopbarItemView& item) { item.placement = value; });
}

void NativeTopbarItemElement::applyTopbarItemOverflow(QWidget* view,
                                                      const core::TopbarItemOverflow& value,
                                                      ElementCtx&) const {
  withItem(view, [&](NativeTopbarItemView& item) { item.overflow = value; });
}

void NativeTopbarItemElement::applyTopbarItemRole(QWidget* view, core::TopbarItemRole value,
                                                  ElementCtx&) const {
  withItem(view, [&](NativeTopbarItemView& item) { item.role = value; });
}

void NativeTopbarItemElement::wireEventListener(QWidget* view, core::ElementId id,
                                                core::EventKind kind, ElementCtx&) const {
  auto* item = qobject_cast<NativeTopbarItemView*>(view);
  if (item == nullptr) return;
  item->elementId = id;
  if (kind != core::EventKind::topbarItemActivate) return;
  item->activateEnabled = true;
  item->changed();
}

void NativeTopbarItemElement::unwireEventListener(QWidget* view, core::ElementId,
                                                  core::EventKind kind, ElementCtx&) const {
  auto* item = qobject_cast<NativeTopbarItemView*>(view);
  if (item == nullptr || kind != core::EventKind::topbarItemActivate) return;
  item->activateEnabled = false;
  item->changed();
}

void NativeTopbarItemElement::applyFrame(QWidget*, float, float, float, float, ElementCtx&) const {}

void NativeTopbarItemElement::willRemove(QWidget* view, core::ElementId, ElementCtx&) const {
  if (auto* item = qobject_cast<NativeTopbarItemView*>(view)) item->leaveTopbar();
}

}  // namespace shell
