/*
 * Carries out the "nativebutton" hooks on a NativeButtonView. Labels are stored with each "&"
 * doubled so that Qt shows it rather than taking it as a mnemonic. "is_bordered" and
 * "border_radius" both decide the corner outline from whether the button is flat. Click wiring
 * gives the button one NativeButtonClickHandler, a child of the button, which sends `click` with
 * its element id; wiring again replaces the handler and unwiring deletes it.
 */
#include "shell/renderer/elements/native_button_element.h"

#include "shell/renderer/surface.h"
#include "shell/shell_event_sink.h"
#include "shell/shell_log.h"

namespace shell {

NativeButtonClickHandler::NativeButtonClickHandler(core::ElementId elementId, ShellEventSink& sink,
                                                   QObject* parent)
    : QObject(parent), m_elementId(elementId), m_sink(sink) {}

void NativeButtonClickHandler::buttonClicked() {
  SHELL_LOG("NativeButtonClickHandler: clicked, elementId=" + std::to_string(m_elementId));
  m_sink.sendEvent(core::ShellEvent::Click{m_elementId});
}

NativeButtonView::NativeButtonView(QWidget* parent) : QPushButton(parent) {}

void NativeButtonView::setLabel(const QString& label) {
  // Qt's button text takes "&" as a mnemonic marker, and "&&" shows one "&": "Save & sync" becomes
  // "Save && sync".
  QString escaped = label;
  escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
  setText(escaped);
}

QString NativeButtonView::label() const {
  QString shown = text();
  // Undoes setLabel's doubling, so "Save && sync" reads back as "Save & sync".
  shown.replace(QLatin1String("&&"), QLatin1String("&"));
  return shown;
}

void NativeButtonView::setClickHandler(NativeButtonClickHandler* handler) {
  // Deleting a QObject drops its connections, so the old handler stops getting clicks; deleting
  // nullptr does nothing.
  delete m_clickHandler;  // also cuts its connection
  m_clickHandler = handler;
  if (handler != nullptr) {
    connect(this, &QAbstractButton::clicked, handler, &NativeButtonClickHandler::buttonClicked);
  }
}

void NativeButtonElement::applyAttribute(QWidget* view, std::string_view name,
                                         const std::string& value, ElementCtx&) const {
  auto* button = qobject_cast<NativeButtonView*>(view);
  if (button == nullptr || name != "label") return;
  button->setLabel(QString::fromStdString(value));
}

void NativeButtonElement::applyBoolAttribute(QWidget* view, std::string_view name, bool value,
                                             ElementCtx&) const {
  auto* button = qobject_cast<NativeButtonView*>(view);
  if (button == nullptr || name != "is_bordered") return;
  // A bordered button is the non-flat default; false makes it flat.
  button->setFlat(!value);
  // A flat button has no frame, so its rounded corners get no outline either.
  setCornerOutline(button, value ? CornerOutline::shown : CornerOutline::none);
}

void NativeButtonElement::applyBorderRadiusAttribute(QWidget* view, std::string_view name,
                                                     core::BorderRadius value, ElementCtx&) const {
  auto* button = qobject_cast<NativeButtonView*>(view);
  if (button == nullptr || name != "border_radius") return;
  // The bordered look's frame follows the rounded corners.
  applyCornerRule(button, value, CornerPainting::masked,
                  button->isFlat() ? CornerOutline::none : CornerOutline::shown);
}

void NativeButtonElement::wireEventListener(QWidget* view, core::ElementId id,
                                            core::EventKind kind, ElementCtx& ctx) const {
  auto* button = qobject_cast<NativeButtonView*>(view);
  if (button == nullptr || kind != core::EventKind::click) return;
  // Parented to the button so it is destroyed with it; a second wiring replaces the handler, and
  // later clicks report the new id (7 rather than 1 in the tests).
  button->setClickHandler(new NativeButtonClickHandler(id, ctx.eventSink(), button));
}

void NativeButtonElement::unwireEventListener(QWidget* view, core::ElementId, core::EventKind kind,
                                              ElementCtx&) const {
  auto* button = qobject_cast<NativeButtonView*>(view);
  if (button == nullptr || kind != core::EventKind::click) return;
  // Only `click` clears the handler; the id is ignored, and any other kind leaves the wiring
  // alone.
  button->setClickHandler(nullptr);
}

}  // namespace shell
