// "nativebutton": a push button with Qt's default look. A click is reported as the shell
// event `click` while a click listener is wired.
#pragma once

#include <QObject>
#include <QPushButton>

#include "core/boundary/render_command.h"
#include "shell/renderer/element.h"

namespace shell {

class ShellEventSink;

// Sends `click` for one element id. Owned by its button; replaced on every wiring.
class NativeButtonClickHandler final : public QObject {
  Q_OBJECT

 public:
  NativeButtonClickHandler(core::ElementId elementId, ShellEventSink& sink, QObject* parent);
  core::ElementId elementId() const { return m_elementId; }
  void buttonClicked();

 private:
  core::ElementId m_elementId;
  ShellEventSink& m_sink;
};

class NativeButtonView final : public QPushButton {
  Q_OBJECT

 public:
  explicit NativeButtonView(QWidget* parent = nullptr);

  // The title as given: "&" is shown as itself, never as a keyboard mnemonic.
  void setLabel(const QString& label);
  QString label() const;

  // Present while a click listener is wired.
  NativeButtonClickHandler* clickHandler() const { return m_clickHandler; }
  void setClickHandler(NativeButtonClickHandler* handler);  // replaces (and frees) the old one

 private:
  NativeButtonClickHandler* m_clickHandler = nullptr;
};

class NativeButtonElement final : public Element {
 public:
  std::string_view tag() const override { return "nativebutton"; }
  // "label": the title.
  void applyAttribute(QWidget* view, std::string_view name, const std::string& value,
                      ElementCtx& ctx) const override;
  // "is_bordered": false gives a flat button, true the bordered default (whose frame follows
  // rounded corners: the corner outline).
  void applyBoolAttribute(QWidget* view, std::string_view name, bool value,
                          ElementCtx& ctx) const override;
  // "border_radius": the corner rule.
  void applyBorderRadiusAttribute(QWidget* view, std::string_view name, core::BorderRadius value,
                                  ElementCtx& ctx) const override;
  // `click` only.
  void wireEventListener(QWidget* view, core::ElementId id, core::EventKind kind,
                         ElementCtx& ctx) const override;
  void unwireEventListener(QWidget* view, core::ElementId id, core::EventKind kind,
                           ElementCtx& ctx) const override;
};

}  // namespace shell
