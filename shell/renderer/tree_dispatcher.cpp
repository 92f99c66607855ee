/*
 * Turns batches of render commands from the core into widget changes. processBatch queues each
 * batch and posts one main-thread task per batch. That task pops a batch, applies its commands in
 * order, then runs the state's finalize pass. apply dispatches each command variant through
 * std::visit. Create commands build a widget through the element type registered for the tag,
 * falling back to makeView. Structural commands move widgets through the widget tree helpers,
 * while attribute, layout and listener commands go to the target id's element type. Most commands
 * that name an id with no entry change nothing.
 */
#include "shell/renderer/tree_dispatcher.h"

#include <QLabel>
#include <QWidget>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "core/boundary/attribute_table.h"
#include "core/boundary/debug_form.h"
#include "shell/main_thread.h"
#include "shell/renderer/element.h"
#include "shell/renderer/element_registry.h"
#include "shell/renderer/elements/native_button_element.h"
#include "shell/renderer/elements/native_select_element.h"
#include "shell/renderer/elements/native_svg_element.h"
#include "shell/renderer/elements/native_text_area_element.h"
#include "shell/renderer/elements/native_text_element.h"
#include "shell/renderer/elements/native_view_element.h"
#include "shell/renderer/renderer_state.h"
#include "shell/renderer/widget_tree.h"
#include "shell/shell_log.h"

namespace shell {
namespace {

// Combines the lambdas given to std::visit into one visitor with all their call operators; the
// deduction guide lets it be built from a braced list of lambdas.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Placeholders get a bare widget that is flagged as meant to stay hidden before anything places
// it.
QWidget* hiddenWidget() {
  auto* widget = new QWidget;
  setIntendedHidden(widget, true);
  return widget;
}

// The widget of a create command other than a window's.
QWidget* makeView(core::RenderCommandKind kind) {
  using K = core::RenderCommandKind;
  // Used only when the tag's element type is absent or returns no widget. Window, camera and
  // topbar kinds return nullptr here, so such a create then records nothing.
  switch (kind) {
    case K::createDesktopNativeRoot: return new QWidget;
    case K::createNativeView: return new NativeView;
    case K::createNativeText: return makeTextView();
    case K::createNativeButton: return new NativeButtonView;
    case K::createNativeTextArea: return new NativeTextAreaView;
    case K::createNativeSelect: return new NativeSelectView;
    case K::createNativeSvg: return new NativeSvgHostView;
    case K::createPlaceholder: return hiddenWidget();
    default: return nullptr;
  }
}

// The tag is both the registry key for the element type and the string recorded in the state;
// unlisted kinds give an empty tag.
std::string_view tagOfCreate(core::RenderCommandKind kind) {
  using K = core::RenderCommandKind;
  switch (kind) {
    case K::createDesktopNativeRoot: return "desktopnativeroot";
    case K::createDesktopNativeWindow: return "desktopnativewindow";
    case K::createNativeView: return "nativeview";
    case K::createNativeText: return "nativetext";
    case K::createNativeButton: return "nativebutton";
    case K::createNativeTextArea: return "nativetextarea";
    case K::createNativeSelect: return "nativeselect";
    case K::createNativeSvg: return "nativesvg";
    case K::createNativeCamera: return "nativecamera";
    case K::createNativeTopbar: return "nativetopbar";
    case K::createNativeTopbarItem: return "nativetopbaritem";
    case K::createPlaceholder: return kPlaceholderTag;
    default: return {};
  }
}

}  // namespace

TreeDispatcher::TreeDispatcher(RendererState& state) : m_state(state) {}

void TreeDispatcher::processBatch(std::vector<core::RenderCommand> commands, bool settled) {
  SHELL_LOG("processBatch: " + std::to_string(commands.size()) +
            " commands, settled=" + (settled ? "true" : "false"));
  // The posted task carries no batch of its own: it pops from m_queue, and an empty optional means
  // there was nothing to apply.
  m_queue.push(std::move(commands), settled);
  // One hand-off per batch, so that batches keep their place among the main thread's work.
  postToMainThread(this, [this] {
    if (std::optional<BatchQueue::Batch> batch = m_queue.pop()) {
      applyBatch(batch->commands, batch->settled);
    }
  });
}

// Finalize runs once after every command of the batch, so an element marked dirty several times in
// one batch is finalized once; `settled` is passed through unchanged.
void TreeDispatcher::applyBatch(const std::vector<core::RenderCommand>& commands, bool settled) {
  for (const core::RenderCommand& command : commands) apply(command);
  m_state.finalize(settled);
  SHELL_LOG("processBatch: dispatch complete");
}

void TreeDispatcher::apply(const core::RenderCommand& command) {
  using C = core::RenderCommand;
  RendererState& state = m_state;
  // The widget and element type of `id`, or nulls.
  const auto target = [&state](core::ElementId id) {
    QWidget* view = state.view(id);
    const Element* type = view == nullptr ? nullptr : state.elementTypeOf(id);
    return std::pair{view, type};
  };

  std::visit(
      Overloaded{
          [&](const C::CreateDesktopNativeWindow& c) {
            // The window is always created through its element type. It is marked dirty at once,
            // so the finalize pass at the end of this batch handles it.
            const Element* window = elementForTag("desktopnativewindow");
            state.insertView(c.id, window->createView(state), "desktopnativewindow");
            state.markDirty(c.id);
          },
          [&](const C::CreateTextNode& c) {
            auto* label = new QLabel;
            // Plain text, so the core's text is never interpreted as rich text.
            label->setTextFormat(Qt::PlainText);
            label->setText(QString::fromStdString(c.text));
            state.insertView(c.id, label, std::string(kTextNodeTag));
          },
          [&]<core::RenderCommandKind K>(const core::CreateCommand<K>& c) {
            const std::string_view tag = tagOfCreate(K);
            const Element* type = elementForTag(tag);
            QWidget* view = type == nullptr ? nullptr : type->createView(state);
            // For example, createNativeCamera has a tag but no makeView case, so without an
            // element type returning a widget the command is dropped here.
            if (view == nullptr) view = makeView(K);
            if (view == nullptr) return;
            state.insertView(c.id, view, std::string(tag));
          },
          [&](const C::AppendChildren& c) {
            QWidget* parent = state.view(c.parent);
            if (parent == nullptr) return;
            // A parent with an element type places each child through its appendChild hook;
            // otherwise the child is attached last. Unknown child ids are skipped, and the rest
            // are still appended.
            const Element* type = state.elementTypeOf(c.parent);
            for (const core::ElementId childId : c.children) {
              QWidget* child = state.view(childId);
              if (child == nullptr) continue;
              if (type != nullptr) {
                type->appendChild(parent, child, childId, state);
              } else {
                attachLast(parent, child);
              }
            }
          },
          [&](const C::InsertAfter& c) {
            QWidget* child = state.view(c.child);
            QWidget* anchor = state.view(c.after);
            // Both ids must have widgets; otherwise the move is skipped.
            if (child != nullptr && anchor != nullptr) placeAbove(child, anchor);
          },
          [&](const C::InsertBefore& c) {
            QWidget* child = state.view(c.child);
            QWidget* anchor = state.view(c.before);
            if (child != nullptr && anchor != nullptr) placeBelow(child, anchor);
          },
          [&](const C::ReplaceWith& c) {
            QWidget* old = state.view(c.old);
            if (old == nullptr) return;
            // Reordering happens only when the old widget is attached. With new ids [5, 6], 5 is
            // placed above the old widget and 6 above 5.
            if (old->parentWidget() != nullptr) {
              // In list order where the old widget stood: each new one above the previous.
              QWidget* previous = old;
              for (const core::ElementId id : c.newIds) {
                QWidget* next = state.view(id);
                // Skips unknown ids and the old widget itself, which is about to be removed.
                if (next == nullptr || next == old) continue;
                placeAbove(next, previous);
                previous = next;
              }
            }
            // Removal comes after placement because the old widget must still be attached to serve
            // as the first anchor.
            state.removeView(c.old);
          },
          [&](const C::Remove& c) { state.removeView(c.id); },
          [&](const C::SetText& c) {
            QWidget* view = state.view(c.id);
            // Only text nodes (QLabel) and native text widgets take text; any other widget ignores
            // the command.
            if (auto* label = qobject_cast<QLabel*>(view)) {
              label->setText(QString::fromStdString(c.text));
            } else if (auto* text = qobject_cast<NativeTextView*>(view)) {
              text->setText(QString::fromStdString(c.text));
            }
          },
          [&](const C::AddEventListener& c) {
            auto [view, type] = target(c.id);
            // Listeners are wired only through an element type; an untyped widget such as a text
            // node ignores the command.
            if (type != nullptr) type->wireEventListener(view, c.id, c.eventKind, state);
          },
          [&](const C::RemoveEventListener& c) {
            auto [view, type] = target(c.id);
            if (type != nullptr) type->unwireEventListener(view, c.id, c.eventKind, state);
          },
          [&](const C::ApplyLayout& c) {
            SHELL_LOG("applyLayout: id=" + std::to_string(c.id) + " (" + core::debug_float(c.x) +
                      ", " + core::debug_float(c.y) + ") " + core::debug_float(c.width) + "x" +
                      core::debug_float(c.height));
            auto [view, type] = target(c.id);
            if (view == nullptr) return;
            // Untyped widgets, such as text nodes, take the frame directly as their geometry.
            if (type != nullptr) {
              type->applyFrame(view, c.x, c.y, c.width, c.height, state);
            } else {
              view->setGeometry(frameRect(c.x, c.y, c.width, c.height));
            }
          },
          [&](const C::DebugLayoutInfo&) {},
          [&]<core::RenderCommandKind K, class T>(const core::AttributeCommand<K, T>& c) {
            // Resolved at compile time for each attribute command kind from the attribute table,
            // so a kind without a table entry fails to compile.
            static constexpr std::string_view name = core::find_attribute_for_command(K)->shell_name;
            auto [view, type] = target(c.id);
            if (type == nullptr) return;
            if constexpr (std::is_same_v<T, std::string>) {
              type->applyAttribute(view, name, c.value, state);
            } else if constexpr (std::is_same_v<T, double>) {
              // Doubles reach the string hook as their debug_float text.
              type->applyAttribute(view, name, core::debug_float(c.value), state);
            } else if constexpr (std::is_same_v<T, bool>) {
              type->applyBoolAttribute(view, name, c.value, state);
            } else if constexpr (std::is_same_v<T, core::Color>) {
              type->applyColorAttribute(view, name, c.value, state);
            } else if constexpr (std::is_same_v<T, core::SurfaceColor>) {
              type->applySurfaceColorAttribute(view, name, c.value, state);
            } else if constexpr (std::is_same_v<T, core::BorderRadius>) {
              type->applyBorderRadiusAttribute(view, name, c.value, state);
            } else if constexpr (std::is_same_v<T, core::TopbarItemKind>) {
              type->applyTopbarItemKind(view, c.value, state);
            } else if constexpr (std::is_same_v<T, core::TopbarItemPlacement>) {
              type->applyTopbarItemPlacement(view, c.value, state);
            } else if constexpr (std::is_same_v<T, core::TopbarItemOverflow>) {
              type->applyTopbarItemOverflow(view, c.value, state);
            } else if constexpr (std::is_same_v<T, core::TextAreaValue>) {
              type->applyTextAreaValue(view, c.value, state);
            } else {
              // Any new attribute value type must get its own branch above, or this assertion
              // stops the build.
              static_assert(std::is_same_v<T, core::TopbarItemRole>);
              type->applyTopbarItemRole(view, c.value, state);
            }
          },
      },
      command.value);
}

}  // namespace shell
