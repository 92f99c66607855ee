/*
 * Turns the JSON form of a CSS declaration block into a Style, and a JSON node tree into Tree
 * nodes. style_from_css hands each property to apply, which routes it by name to a parser for
 * lengths (numbers, "px", "%", "auto"), bare points, plain numbers or keywords looked up in the
 * constant tables. A property that cannot be routed or parsed appends one line to error.
 * build_tree recurses through "children", creating each node from its "style" and appending
 * children in array order, with the errors of the whole tree collected in the one string.
 */
#include "lib/flexbox/testing/css_style.h"

#include <cstdlib>
#include <map>

namespace flexbox::testing {

namespace {

// A JSON number is taken as points. A string is read as a leading float plus a suffix that must be
// exactly "%", "px" or nothing: "24px" gives 24 points and "50%" gives 50 percent. "24 px" fails
// because the suffix is " px", and "px" alone fails because no digits were read.
bool parse_length(const nlohmann::json& v, Length& out) {
  if (v.is_number()) {
    out = Length::points(v.get<float>());
    return true;
  }
  if (!v.is_string()) return false;
  std::string s = v.get<std::string>();
  if (s == "auto") {
    out = Length::automatic();
    return true;
  }
  char* end = nullptr;
  const float f = std::strtof(s.c_str(), &end);
  std::string unit(end);
  if (end == s.c_str()) return false;
  if (unit == "%") {
    out = Length::percent(f);
  } else if (unit == "px" || unit.empty()) {
    out = Length::points(f);
  } else {
    return false;
  }
  return true;
}

// Accepts only lengths that come out in points, so "50%" and "auto" are refused for padding and
// gaps.
bool parse_points(const nlohmann::json& v, float& out) {
  Length l;
  if (!parse_length(v, l) || l.unit != Unit::Points) return false;
  out = l.value;
  return true;
}

// Unlike parse_length, a string must be a number with nothing after it: "2" passes, but "2px"
// fails even though out has already been written.
bool parse_number(const nlohmann::json& v, float& out) {
  if (v.is_number()) {
    out = v.get<float>();
    return true;
  }
  if (!v.is_string()) return false;
  char* end = nullptr;
  std::string s = v.get<std::string>();
  out = std::strtof(s.c_str(), &end);
  return end != s.c_str() && *end == '\0';
}

template <class E>
bool parse_keyword(const nlohmann::json& v, const std::map<std::string, E>& table, E& out) {
  if (!v.is_string()) return false;
  auto it = table.find(v.get<std::string>());
  if (it == table.end()) return false;
  out = it->second;
  return true;
}

// "normal" is accepted here and maps to Stretch.
const std::map<std::string, AlignItems> kAlignItems = {
    {"stretch", AlignItems::Stretch}, {"normal", AlignItems::Stretch},
    {"flex-start", AlignItems::FlexStart}, {"flex-end", AlignItems::FlexEnd},
    {"center", AlignItems::Center}};
const std::map<std::string, AlignSelf> kAlignSelf = {
    {"auto", AlignSelf::Auto}, {"stretch", AlignSelf::Stretch},
    {"flex-start", AlignSelf::FlexStart}, {"flex-end", AlignSelf::FlexEnd},
    {"center", AlignSelf::Center}};
const std::map<std::string, JustifyContent> kJustify = {
    {"flex-start", JustifyContent::FlexStart}, {"flex-end", JustifyContent::FlexEnd},
    {"center", JustifyContent::Center}, {"space-between", JustifyContent::SpaceBetween},
    {"space-around", JustifyContent::SpaceAround}, {"space-evenly", JustifyContent::SpaceEvenly}};
const std::map<std::string, FlexDirection> kDirection = {{"row", FlexDirection::Row},
                                                         {"column", FlexDirection::Column}};
const std::map<std::string, Display> kDisplay = {{"flex", Display::Flex}, {"none", Display::None}};

bool apply(Style& s, const std::string& key, const nlohmann::json& v) {
  // Built on every call because the entries point into this particular Style's fields.
  std::map<std::string, Length*> lengths = {
      {"width", &s.width},          {"height", &s.height},         {"min-width", &s.min_width},
      {"min-height", &s.min_height}, {"max-width", &s.max_width},  {"max-height", &s.max_height},
      {"flex-basis", &s.flex_basis}, {"margin-left", &s.margin.left},
      {"margin-top", &s.margin.top}, {"margin-right", &s.margin.right},
      {"margin-bottom", &s.margin.bottom}};
  std::map<std::string, float*> points = {
      {"padding-left", &s.padding.left},    {"padding-top", &s.padding.top},
      {"padding-right", &s.padding.right},  {"padding-bottom", &s.padding.bottom},
      {"row-gap", &s.row_gap},              {"column-gap", &s.column_gap}};
  if (auto it = lengths.find(key); it != lengths.end()) return parse_length(v, *it->second);
  if (auto it = points.find(key); it != points.end()) return parse_points(v, *it->second);
  // The shorthand sets all four margins to one length, so it accepts percentages and "auto" just
  // as the longhands do.
  if (key == "margin") {
    Length l;
    if (!parse_length(v, l)) return false;
    s.margin = Edges<Length>::all(l);
    return true;
  }
  // The padding shorthand goes through parse_points, so it refuses percentages and "auto" just as
  // the padding longhands do.
  if (key == "padding") {
    float f = 0;
    if (!parse_points(v, f)) return false;
    s.padding = Edges<float>::all(f);
    return true;
  }
  // Both gaps get the same value. When the value fails, parse_points fails on row_gap first and
  // column_gap is not touched.
  if (key == "gap") return parse_points(v, s.row_gap) && parse_points(v, s.column_gap);
  if (key == "flex-grow") return parse_number(v, s.flex_grow);
  if (key == "flex-shrink") return parse_number(v, s.flex_shrink);
  if (key == "display") return parse_keyword(v, kDisplay, s.display);
  if (key == "flex-direction") return parse_keyword(v, kDirection, s.flex_direction);
  if (key == "align-items") return parse_keyword(v, kAlignItems, s.align_items);
  if (key == "align-self") return parse_keyword(v, kAlignSelf, s.align_self);
  if (key == "justify-content") return parse_keyword(v, kJustify, s.justify_content);
  return false;
}

}  // namespace

// A value that is not an object yields the default Style and adds nothing to error.
Style style_from_css(const nlohmann::json& css, std::string& error) {
  Style s;
  if (!css.is_object()) return s;
  for (const auto& [key, value] : css.items()) {
    if (!apply(s, key, value)) error += "unsupported: " + key + ": " + value.dump() + "\n";
  }
  return s;
}

// node must be a JSON object, since json::value() requires one; a missing "style" or "children"
// counts as empty. Recursion depth follows the nesting depth of the JSON.
NodeId build_tree(Tree& tree, const nlohmann::json& node, std::string& error) {
  NodeId id = tree.create_node(style_from_css(node.value("style", nlohmann::json::object()), error));
  for (const auto& child : node.value("children", nlohmann::json::array())) {
    tree.append_child(id, build_tree(tree, child, error));
  }
  return id;
}

}  // namespace flexbox::testing
