// "nativeselect": a drop-down list of options, each a value and a label. The core sets the
// options as one JSON text, the chosen value and the disabled state; each choice the user
// makes is reported as the shell event `change` with the chosen value while a change listener
// is wired. Every option is kept, also two with the same label.
#pragma once

#include <QComboBox>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/boundary/render_command.h"
#include "shell/renderer/element.h"

namespace shell {

class ShellEventSink;

struct SelectOption {
  QString value;
  QString label;
  bool operator==(const SelectOption&) const = default;
};

// The options text: a JSON array of objects whose "value" and "label" are strings (other
// members are ignored). nullopt for anything else.
std::optional<std::vector<SelectOption>> parseSelectOptions(std::string_view json);

// Sends `change` for one element id. Owned by its select; replaced on every wiring.
class NativeSelectChangeHandler final : public QObject {
  Q_OBJECT

 public:
  NativeSelectChangeHandler(core::ElementId elementId, ShellEventSink& sink, QObject* parent);
  core::ElementId elementId() const { return m_elementId; }
  void didSelect(const QString& value);

 private:
  core::ElementId m_elementId;
  ShellEventSink& m_sink;
};

class NativeSelectView final : public QComboBox {
  Q_OBJECT

 public:
  explicit NativeSelectView(QWidget* parent = nullptr);

  // Replaces every option; a malformed text leaves none. The previous choice stays chosen
  // when its value is still offered, else nothing is chosen.
  void setOptionsJson(std::string_view json);
  // Chooses the first option with that value (canonically equivalent texts are equal);
  // nothing is chosen when no option has it.
  void selectByValue(const QString& value);
  // The chosen option's value; nullopt when nothing is chosen.
  std::optional<QString> selectedValue() const;

  NativeSelectChangeHandler* changeHandler() const { return m_changeHandler; }
  void setChangeHandler(NativeSelectChangeHandler* handler);  // replaces (and frees) the old one

 protected:
  // A closed select ignores the wheel, which goes on to its parent (a scrolling page): choices
  // come only from the open list or the keyboard.
  void wheelEvent(QWheelEvent* event) override;

 private:
  void userActivated(int index);

  NativeSelectChangeHandler* m_changeHandler = nullptr;
};

class NativeSelectElement final : public Element {
 public:
  std::string_view tag() const override { return "nativeselect"; }
  // "options" and "value".
  void applyAttribute(QWidget* view, std::string_view name, const std::string& value,
                      ElementCtx& ctx) const override;
  // "disabled": the user cannot open the list; the core still sets options and value.
  void applyBoolAttribute(QWidget* view, std::string_view name, bool value,
                          ElementCtx& ctx) const override;
  // `change` only.
  void wireEventListener(QWidget* view, core::ElementId id, core::EventKind kind,
                         ElementCtx& ctx) const override;
  void unwireEventListener(QWidget* view, core::ElementId id, core::EventKind kind,
                           ElementCtx& ctx) const override;
};

}  // namespace shell
