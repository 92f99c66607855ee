// TemplateCache: one Template per distinct element shape (tag and static text attributes),
// built on first use and kept for the life of the runtime, so the writer may keep references
// to templates it was handed.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/reactive/node.h"
#include "lib/reactive/template.h"

namespace reactive {

class TemplateCache {
 public:
  // The template of an element with `tag` and the static attributes among `attrs`.
  const Template& get(std::string_view tag, const std::vector<Attr>& attrs);
  std::size_t size() const { return by_shape_.size(); }

 private:
  struct TagKey {
    const char* data;
    std::size_t size;
    bool operator==(const TagKey&) const = default;
  };
  struct TagKeyHash {
    std::size_t operator()(const TagKey& k) const {
      return std::hash<const void*>()(k.data) ^ (k.size * 0x9e3779b97f4a7c15ULL);
    }
  };

  // Elements without static attributes, by the address of their tag: names have static
  // storage, so the address identifies the text (several addresses may share one template).
  std::unordered_map<TagKey, const Template*, TagKeyHash> by_tag_address_;
  // Every template, by its shape written out as text.
  std::unordered_map<std::string, std::unique_ptr<Template>> by_shape_;
};

}  // namespace reactive
