// "nativetopbar" and "nativetopbaritem": a window's toolbar. The item elements only record
// their state; the topbar collects them, puts its bar (TopbarBar) into the chrome of the
// window that contains it, and rebuilds the bar's entries in one coalesced reconcile pass after
// each batch that changed anything, skipped when the fingerprint of what the bar shows has not
// changed. A centre label gives the window its title. Activating an item sends
// `topbarItemActivate`.
//
// Both element widgets are hidden stand-ins in the element tree, like the window element's;
// only the bar is seen. Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "core/boundary/render_command.h"
#include "core/boundary/style.h"
#include "shell/renderer/element.h"
#include "shell/renderer/elements/topbar_bar.h"

namespace shell {

class NativeTopbarView;
class ShellEventSink;
class WindowContentView;

// The identifier the bar uses for a flexible space.
inline constexpr char kFlexibleSpaceIdentifier[] = "velmorant.topbar.flexibleSpace";

class NativeTopbarItemView final : public QWidget {
  Q_OBJECT

 public:
  explicit NativeTopbarItemView(ShellEventSink& sink, QWidget* parent = nullptr);
  // Leaves its topbar, which rebuilds without it.
  ~NativeTopbarItemView() override;
  // Leaves its topbar now, which rebuilds without it; the item is removed and deleted later.
  void leaveTopbar();

  // "velmorant.topbar.item." and the decimal hash of this object's identity.
  QString identifier() const;
  // Pinned: kTopbarPriorityHigh; collapsible with priority p: -p.
  int visibilityPriority() const;

  core::ElementId elementId = 0;
  core::TopbarItemPlacement placement = core::TopbarItemPlacement::trailing;
  core::TopbarItemKind kind;  // separator
  core::TopbarItemOverflow overflow;  // pinned
  core::TopbarItemRole role = core::TopbarItemRole::default_;
  bool disabled = false;
  bool loading = false;
  bool activateEnabled = false;
  QPointer<NativeTopbarView> parentTopbar;

  // Schedules the parent topbar's reconcile, when there is one.
  void changed();
  // Sends `topbarItemActivate` when a listener is wired and the item is not disabled.
  void activateItem();

 private:
  ShellEventSink& m_sink;
};

// One entry of the fingerprint: what the bar shows for one identifier. Compared field by
// field, so no title can make two different states look alike.
struct TopbarFingerprintEntry {
  enum class Kind { none, button, label, separator };
  QString identifier;
  Kind kind = Kind::none;  // none: an identifier without an item (a flexible space)
  std::string text;
  core::TopbarItemRole role = core::TopbarItemRole::default_;
  bool disabled = false;
  bool loading = false;
  bool activateEnabled = false;

  bool operator==(const TopbarFingerprintEntry&) const = default;
};

// Answers the bar's entries for identifiers.
class NativeTopbarToolbarDelegate final : public QObject {
  Q_OBJECT

 public:
  explicit NativeTopbarToolbarDelegate(NativeTopbarView* topbar);
  // The current identifier list; empty when the topbar is gone.
  std::vector<QString> defaultItemIdentifiers() const;
  // The entry for `identifier`; none when no item has it (or the topbar is gone). The flexible
  // space identifier gives a flexible space.
  std::optional<TopbarBarItem> itemForIdentifier(const QString& identifier) const;

 private:
  QPointer<NativeTopbarView> m_topbar;
};

// The target of a bar button's clicks.
class NativeTopbarClickHandler final : public QObject {
  Q_OBJECT

 public:
  NativeTopbarClickHandler(NativeTopbarItemView* item, QObject* parent);
  void clicked();

 private:
  QPointer<NativeTopbarItemView> m_item;
};

// The target of an overflow menu entry.
class NativeTopbarMenuItemTarget final : public QObject {
  Q_OBJECT

 public:
  NativeTopbarMenuItemTarget(NativeTopbarItemView* item, QObject* parent);
  void menuItemSelected();

 private:
  QPointer<NativeTopbarItemView> m_item;
};

// The bar's entry builders, by kind.
TopbarBarItem makeButtonItem(NativeTopbarItemView* item, const std::string& title);
TopbarBarItem makeLabelItem(NativeTopbarItemView* item, const std::string& text);
TopbarBarItem makeSeparatorItem(NativeTopbarItemView* item);

class NativeTopbarView final : public QWidget {
  Q_OBJECT

 public:
  NativeTopbarView();
  // Takes the bar off its window and destroys it.
  ~NativeTopbarView() override;

  // Adds a child item once; later calls for the same item do nothing.
  void addItem(NativeTopbarItemView* item);
  // Takes the item out of the list and schedules a reconcile.
  void removeItem(const NativeTopbarItemView* item);
  // The element was removed: the bar leaves its window, and nothing attaches it again (the view
  // is deleted later).
  void retire();
  // Queues one reconcile on the main thread unless one is queued already.
  void scheduleReconcile();
  // Puts the bar into the window that contains this view; without one, tries once more on the
  // next turn of the event loop.
  void attachToWindow();
  void detachFromWindow();
  std::vector<QString> itemIdentifiers(bool withTitleLabel) const;
  std::vector<TopbarFingerprintEntry> toolbarFingerprint(const std::vector<QString>& ids) const;
  void reconcile();

  // The live items, in the order they were added.
  std::vector<NativeTopbarItemView*> items() const;
  NativeTopbarItemView* itemWithIdentifier(const QString& identifier) const;
  TopbarBar* toolbar() const { return m_toolbar.data(); }
  const QString& toolbarIdentifier() const { return m_toolbarIdentifier; }
  WindowContentView* attachedWindow() const;
  bool reconcileScheduled() const { return m_reconcileScheduled; }
  // The first centre label, which provides the window title; nullptr when there is none.
  NativeTopbarItemView* titleLabel() const;

 private:
  WindowContentView* containingWindow() const;
  void attach(bool retryWithoutWindow);

  std::vector<QPointer<NativeTopbarItemView>> m_items;
  bool m_reconcileScheduled = false;
  bool m_retired = false;
  std::optional<std::vector<TopbarFingerprintEntry>> m_lastFingerprint;
  QPointer<TopbarBar> m_toolbar;
  QString m_toolbarIdentifier;
  NativeTopbarToolbarDelegate m_toolbarDelegate;
  // A plain widget pointer: the window may be half destroyed when this view goes with it.
  QPointer<QWidget> m_attachedWindow;
};

class NativeTopbarElement final : public Element {
 public:
  std::string_view tag() const override { return "nativetopbar"; }
  QWidget* createView(ElementCtx& ctx) const override;
  // "desktopEmbedWindowControls" attaches (whatever the value).
  void applyBoolAttribute(QWidget* view, std::string_view name, bool value,
                          ElementCtx& ctx) const override;
  // Items are added (and kept inside the stand-in); other children as by default.
  void appendChild(QWidget* parent, QWidget* child, core::ElementId childId,
                   ElementCtx& ctx) const override;
  // Attaches and schedules a reconcile; the stand-in keeps no frame.
  void applyFrame(QWidget* view, float x, float y, float width, float height,
                  ElementCtx& ctx) const override;
  // Retires the topbar: its bar leaves the window at once.
  void willRemove(QWidget* view, core::ElementId id, ElementCtx& ctx) const override;
};

class NativeTopbarItemElement final : public Element {
 public:
  std::string_view tag() const override { return "nativetopbaritem"; }
  QWidget* createView(ElementCtx& ctx) const override;
  // "disabled", "loading".
  void applyBoolAttribute(QWidget* view, std::string_view name, bool value,
                          ElementCtx& ctx) const override;
  void applyTopbarItemKind(QWidget* view, const core::TopbarItemKind& value,
                           ElementCtx& ctx) const override;
  void applyTopbarItemPlacement(QWidget* view, core::TopbarItemPlacement value,
                                ElementCtx& ctx) const override;
  void applyTopbarItemOverflow(QWidget* view, const core::TopbarItemOverflow& value,
                               ElementCtx& ctx) const override;
  void applyTopbarItemRole(QWidget* view, core::TopbarItemRole value,
                           ElementCtx& ctx) const override;
  void wireEventListener(QWidget* view, core::ElementId id, core::EventKind kind,
                         ElementCtx& ctx) const override;
  void unwireEventListener(QWidget* view, core::ElementId id, core::EventKind kind,
                           ElementCtx& ctx) const override;
  // Items are never shown where they are declared.
  void applyFrame(QWidget* view, float x, float y, float width, float height,
                  ElementCtx& ctx) const override;
  // The item leaves its topbar at once.
  void willRemove(QWidget* view, core::ElementId id, ElementCtx& ctx) const override;
};

}  // namespace shell
