// The Renderer's attributes: typed values checked against the attribute table, other simple
// values turned into text, and the text step shared with templates' static attributes.
#include <string>
#include <string_view>
#include <variant>

#include "core/boundary/attribute_table.h"
#include "core/boundary/element_tags.h"
#include "core/renderer/command_of_kind.h"
#include "core/renderer/debug_color.h"
#include "core/renderer/number_text.h"
#include "core/renderer/renderer.h"

namespace core {
namespace {

// The command of a typed row for a value of its type; nullopt for a value of any other kind.
template <class T>
std::optional<RenderCommand> typed_command(const AttributeRow& row, ElementId id,
                                           const reactive::AttributeValue& value) {
  const auto* opaque = std::get_if<reactive::Opaque>(&value);
  if (opaque == nullptr) return std::nullopt;
  const T* typed = opaque->get<T>();
  if (typed == nullptr) return std::nullopt;
  return attribute_command(row.command, id, *typed);
}

// Whether a dynamic value must be of the row's own type rather than turned into text.
bool is_typed(const AttributeRow& row) {
  return row.type != AttributeValueType::text && row.type != AttributeValueType::numberText;
}

// A dynamic value of a simple kind as text; nullopt for none, listeners and typed values. A
// text value, plain or shared, is viewed where it stands (a note's whole text may be megabytes); the other kinds
// are written into `scratch`, which the view then names.
std::optional<std::string_view> as_text(const reactive::AttributeValue& value,
                                        std::string& scratch) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* shared = std::get_if<reactive::SharedText>(&value)) return shared->view();
  if (const auto* number = std::get_if<double>(&value)) {
    scratch = shortest_number(*number);
  } else if (const auto* integer = std::get_if<std::int64_t>(&value)) {
    scratch = std::to_string(*integer);
  } else if (const auto* flag = std::get_if<bool>(&value)) {
    scratch = *flag ? "true" : "false";
  } else {
    return std::nullopt;
  }
  return scratch;
}

}  // namespace

void Renderer::apply_attribute(std::string_view name, const reactive::AttributeValue& value,
                               reactive::NodeId id) {
  const ElementId element = look_up(id);
  const std::string_view tag = tag_of(element);
  if (name == kLayoutStyleAttribute && !element_tag(tag).root) {
    layout_style(element, value);
    return;
  }
  // A typed attribute takes only a value of its type; a bool-or-text one takes only a bool
  // here (its text form works for static template attributes alone).
  if (const AttributeRow* row = find_attribute(tag, name); row != nullptr && is_typed(*row)) {
    typed_attribute(element, *row, value);
    return;
  }
  std::string scratch;
  if (const auto text = as_text(value, scratch)) text_attribute(element, name, *text);
}

bool Renderer::typed_attribute(ElementId id, const AttributeRow& row,
                               const reactive::AttributeValue& value) {
  std::optional<RenderCommand> command;
  switch (row.type) {
    case AttributeValueType::boolean:
    case AttributeValueType::boolOrText:
      if (const auto* flag = std::get_if<bool>(&value)) {
        command = attribute_command(row.command, id, *flag);
      }
      break;
    case AttributeValueType::borderRadius:
      command = typed_command<BorderRadius>(row, id, value);
      break;
    case AttributeValueType::color:
      command = typed_command<Color>(row, id, value);
      break;
    case AttributeValueType::surfaceColor:
      command = typed_command<SurfaceColor>(row, id, value);
      break;
    case AttributeValueType::topbarItemKind:
      command = typed_command<TopbarItemKind>(row, id, value);
      break;
    case AttributeValueType::topbarItemPlacement:
      command = typed_command<TopbarItemPlacement>(row, id, value);
      break;
    case AttributeValueType::topbarItemOverflow:
      command = typed_command<TopbarItemOverflow>(row, id, value);
      break;
    case AttributeValueType::topbarItemRole:
      command = typed_command<TopbarItemRole>(row, id, value);
      break;
    case AttributeValueType::text:
    case AttributeValueType::numberText:
      break;
  }
  if (!command) return false;
  pending_.push_back(std::move(*command));
  return true;
}

std::vector<ElementId> Renderer::elements_with_test_id(std::string_view test_id) const {
  std::vector<ElementId> out;
  for (const auto& [id, text] : test_ids_) {
    if (text == test_id) out.push_back(id);
  }
  return out;
}

void Renderer::note_input(ElementId element, std::uint64_t sequence) {
  // Only an element the renderer still knows: an id of a removed one would stay forever.
  if (tags_.contains(element)) input_sequences_[element] = sequence;
}

void Renderer::layout_style(ElementId id, const reactive::AttributeValue& value) {
  const auto* opaque = std::get_if<reactive::Opaque>(&value);
  const flexbox::Style* style = opaque != nullptr ? opaque->get<flexbox::Style>() : nullptr;
  if (style == nullptr) return;
  layout_changed_ = true;
  if (layout_.contains(id)) {
    layout_.set_style(id, *style);
  } else {
    pending_styles_[id] = *style;
  }
}

void Renderer::text_attribute(ElementId id, std::string_view name, std::string_view text) {
  if (name == kTestIdAttribute) {
    if (tags_.contains(id)) test_ids_[id] = std::string(text);
    return;
  }
  if (name == kDebugLayoutColorAttribute) {
    if (const auto color = parse_debug_color(text)) debug_colors_[id] = *color;
    return;
  }
  const auto tag = tags_.find(id);
  if (tag == tags_.end()) return;
  const AttributeRow* row = find_attribute(tag->second, name);
  if (row == nullptr) return;
  if (row->command == RenderCommandKind::attributeNativeTextAreaValue) {
    const auto sequence = input_sequences_.find(id);
    pending_.push_back(RenderCommand::AttributeNativeTextAreaValue{
        id, {std::string(text), sequence != input_sequences_.end() ? sequence->second : 0}});
    return;
  }
  switch (row->type) {
    case AttributeValueType::text:
      pending_.push_back(*attribute_command(row->command, id, std::string(text)));
      break;
    case AttributeValueType::boolOrText:
      if (text == "true" || text == "false") {
        pending_.push_back(*attribute_command(row->command, id, text == "true"));
      }
      break;
    case AttributeValueType::numberText:
      window_geometry(id, name, row->command, text);
      break;
    default:
      break;  // a typed attribute never comes from text
  }
}

void Renderer::window_geometry(ElementId id, std::string_view name, RenderCommandKind command,
                               std::string_view text) {
  const auto value = parse_window_geometry(text);
  if (!value) return;
  // Only window rows hold number texts; their width and height are also the layout size.
  const float narrowed = static_cast<float>(*value);
  const auto it = window_sizes_.find(id);
  const WindowSize recorded = it != window_sizes_.end() ? it->second : kDefaultWindowSize;
  if (name == "initialwidth") window_sizes_[id] = {narrowed, recorded.height};
  if (name == "initialheight") window_sizes_[id] = {recorded.width, narrowed};
  pending_.push_back(*attribute_command(command, id, *value));
}

}  // namespace core
