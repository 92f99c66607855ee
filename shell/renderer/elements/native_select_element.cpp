/*
 * Implements the drop-down select element. parseSelectOptions turns the options JSON into value
 * and label pairs, and NativeSelectView loads them into a QComboBox, storing each value as item
 * data. A choice the user makes reaches NativeSelectView through QComboBox::activated and is
 * passed to the owned NativeSelectChangeHandler, which sends `change` with the chosen value.
 * NativeSelectElement routes the "options", "value" and "disabled" attributes and the wiring of
 * change listeners to the view.
 */
#include "shell/renderer/elements/native_select_element.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QWheelEvent>

#include "shell/renderer/unicode_text.h"
#include "shell/shell_event_sink.h"

namespace shell {
std::optional<std::vector<SelectOption>> parseSelectOptions(std::string_view json) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(
      QByteArray(json.data(), static_cast<qsizetype>(json.size())), &error);
  // A parse error or a top level that is not an array rejects the whole text.
  if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;
  std::vector<SelectOption> options;
  const QJsonArray array = document.array();
  options.reserve(static_cast<std::size_t>(array.size()));
  for (const QJsonValue& item : array) {
    // One bad item rejects the whole list rather than being skipped, so a partial list is never
    // shown.
    if (!item.isObject()) return std::nullopt;
    const QJsonObject object = item.toObject();
    const QJsonValue value = object.value(QLatin1String("value"));
    const QJsonValue label = object.value(QLatin1String("label"));
    if (!value.isString() || !label.isString()) return std::nullopt;
    // The order is kept and duplicates are not merged, so two options may share a label or a
    // value.
    options.push_back({value.toString(), label.toString()});
  }
  return options;
}

NativeSelectChangeHandler::NativeSelectChangeHandler(core::ElementId elementId,
                                                     ShellEventSink& sink, QObject* parent)
    : QObject(parent), m_elementId(elementId), m_sink(sink) {}

void NativeSelectChangeHandler::didSelect(const QString& value) {
  // The value is sent as UTF-8 together with the id this handler was created with.
  m_sink.sendEvent(core::ShellEvent::Change{m_elementId, value.toStdString()});
}

NativeSelectView::NativeSelectView(QWidget* parent) : QComboBox(parent) {
  setEditable(false);
  // `activated` comes from the user only, never from the core's own changes.
  connect(this, &QComboBox::activated, this, &NativeSelectView::userActivated);
}

void NativeSelectView::wheelEvent(QWheelEvent* event) {
  // The open list is its own widget and takes the wheel itself; this is the closed select.
  event->ignore();
}

void NativeSelectView::setOptionsJson(std::string_view json) {
  // Read before clear(), which drops the current index along with the items.
  const std::optional<QString> remembered = selectedValue();
  clear();
  // A malformed text parses to nullopt, which becomes an empty list, so the select is left with no
  // options.
  for (const SelectOption& option : parseSelectOptions(json).value_or(std::vector<SelectOption>{})) {
    addItem(option.label, option.value);
  }
  // With nothing remembered, the index is left as QComboBox sets it while items are added, which
  // makes the first item current.
  if (remembered) selectByValue(*remembered);
}

void NativeSelectView::selectByValue(const QString& value) {
  for (int index = 0; index < count(); ++index) {
    const QVariant data = itemData(index);
    // Items without string data are skipped. canonicallyEqual matches a composed form of a text
    // with its decomposed form.
    if (data.typeId() == QMetaType::QString && canonicallyEqual(data.toString(), value)) {
      setCurrentIndex(index);
      return;
    }
  }
  // -1 clears the choice, and selectedValue then returns nullopt.
  setCurrentIndex(-1);
}

std::optional<QString> NativeSelectView::selectedValue() const {
  // With no current item the QVariant is invalid, fails the type check and gives nullopt.
  const QVariant data = currentIndex() < 0 ? QVariant() : itemData(currentIndex());
  if (data.typeId() != QMetaType::QString) return std::nullopt;
  return data.toString();
}

void NativeSelectView::setChangeHandler(NativeSelectChangeHandler* handler) {
  // The handler is also a QObject child of the select, so deleting it here also removes it from
  // the select's children.
  delete m_changeHandler;
  m_changeHandler = handler;
}

void NativeSelectView::userActivated(int) {
  // With no listener wired, user choices are not reported.
  if (m_changeHandler == nullptr) return;
  if (const std::optional<QString> value = selectedValue()) m_changeHandler->didSelect(*value);
}

void NativeSelectElement::applyAttribute(QWidget* view, std::string_view name,
                                         const std::string& value, ElementCtx&) const {
  // A view of another type, or an unknown attribute name, is ignored.
  auto* select = qobject_cast<NativeSelectView*>(view);
  if (select == nullptr) return;
  if (name == "options") {
    select->setOptionsJson(value);
  } else if (name == "value") {
    select->selectByValue(QString::fromStdString(value));
  }
}

void NativeSelectElement::applyBoolAttribute(QWidget* view, std::string_view name, bool value,
                                             ElementCtx&) const {
  auto* select = qobject_cast<NativeSelectView*>(view);
  if (select == nullptr || name != "disabled") return;
  // "disabled" true disables the widget; only user input is blocked, since the setters still work.
  select->setEnabled(!value);
}

void NativeSelectElement::wireEventListener(QWidget* view, core::ElementId id,
                                            core::EventKind kind, ElementCtx& ctx) const {
  auto* select = qobject_cast<NativeSelectView*>(view);
  if (select == nullptr || kind != core::EventKind::change) return;
  // The select becomes the parent of the new handler, and setChangeHandler frees the previous one,
  // so at most one handler sends events.
  select->setChangeHandler(new NativeSelectChangeHandler(id, ctx.eventSink(), select));
}

void NativeSelectElement::unwireEventListener(QWidget* view, core::ElementId, core::EventKind kind,
                                              ElementCtx&) const {
  auto* select = qobject_cast<NativeSelectView*>(view);
  if (select == nullptr || kind != core::EventKind::change) return;
  // Passing nullptr frees the handler, so later choices send nothing.
  select->setChangeHandler(nullptr);
}

}  // namespace shell
