#include "lib/reactive/template_cache.h"

#include <utility>

namespace reactive {

namespace {

// The shape as one text; NUL separates the parts (names and tags never contain it, and a
// value's length is written out so that values cannot run into each other).
std::string shape_key(std::string_view tag, const std::vector<Attr>& attrs) {
  std::string key(tag);
  for (const Attr& a : attrs) {
    if (!a.is_static) continue;
    const auto& text = std::get<std::string>(a.value);
    key.push_back('\0');
    key.append(a.name);
    key.push_back('\0');
    key.append(std::to_string(text.size()));
    key.push_back('\0');
    key.append(text);
  }
  return key;
}

bool has_static(const std::vector<Attr>& attrs) {
  for (const Attr& a : attrs) {
    if (a.is_static) return true;
  }
  return false;
}

}  // namespace

const Template& TemplateCache::get(std::string_view tag, const std::vector<Attr>& attrs) {
  const bool plain = !has_static(attrs);
  if (plain) {
    auto it = by_tag_address_.find(TagKey{tag.data(), tag.size()});
    if (it != by_tag_address_.end()) return *it->second;
  }
  std::string key = shape_key(tag, attrs);
  auto it = by_shape_.find(key);
  if (it == by_shape_.end()) {
    auto tmpl = std::make_unique<Template>();
    TemplateNode root;
    root.kind = TemplateNode::Kind::element;
    root.value = std::string(tag);
    for (const Attr& a : attrs) {
      if (a.is_static) root.attributes.emplace_back(std::string(a.name), std::get<std::string>(a.value));
    }
    tmpl->roots.push_back(std::move(root));
    it = by_shape_.emplace(std::move(key), std::move(tmpl)).first;
  }
  if (plain) by_tag_address_.emplace(TagKey{tag.data(), tag.size()}, it->second.get());
  return *it->second;
}

}  // namespace reactive
