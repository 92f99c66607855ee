// The driver: sizes the root, then lays each container's children out top-down, reusing the
// results of every clean node asked again for the same input.
#include <cmath>
#include <vector>

#include "lib/flexbox/phases.h"

namespace flexbox::detail {

namespace {

// Per-compute working memory: the items of every container on the current path, as a stack.
thread_local std::vector<Item> scratch;

void layout_node(Store& store, std::uint32_t index, LayoutInput input);

void layout_children(Store& store, std::uint32_t index) {
  Node& n = store.at(index);
  Container c;
  c.node = &n;
  c.row = is_row(n.style);
  c.padding = padding_of(n.style);
  c.inner_width = max_of(n.input.width - c.padding.horizontal(), 0.0f);
  c.inner_height = max_of(n.input.height - c.padding.vertical(), 0.0f);
  c.height_definite = n.input.height_definite;
  c.gap = main_gap(n.style);

  const std::size_t base = scratch.size();
  collect_items(store, c, scratch);
  std::span<Item> items(scratch.data() + base, scratch.size() - base);
  resolve_flexible_lengths(c, items);
  determine_cross_sizes(c, items);
  align_items_in_line(c, items);

  for (const Item& item : items) {
    Node& child = store.at(item.node);
    const float main_pos = item.main_position;
    const float cross_pos = item.cross_position;
    child.unrounded.x = c.row ? main_pos : cross_pos;
    child.unrounded.y = c.row ? cross_pos : main_pos;
  }
  // Recursing may grow the scratch stack, so items are read by index from here on.
  const std::size_t count = items.size();
  for (std::size_t k = 0; k < count; ++k) {
    const Item item = scratch[base + k];
    LayoutInput in;
    in.width = c.row ? item.target_main : item.cross;
    in.height = c.row ? item.cross : item.target_main;
    in.height_definite = c.row ? (item.stretched || !std::isnan(item.specified_cross))
                               : item.main_definite;
    layout_node(store, item.node, in);
  }
  scratch.resize(base);
}

void layout_node(Store& store, std::uint32_t index, LayoutInput input) {
  Node& n = store.at(index);
  n.unrounded.width = input.width;
  n.unrounded.height = input.height;
  if (!n.dirty && n.input == input) return;
  n.input = input;
  n.dirty = false;
  n.rounding_stale = true;
  if (!n.children.empty()) layout_children(store, index);
}

// A root's border-box size along one axis: its own size (a percentage of the available size),
// else the available size, else its content size; then its min and max sizes.
float root_size(Length size, Length min, Length max, float available, float content,
                float padding) {
  float v = resolve_size(size, available);
  if (std::isnan(v)) v = std::isnan(available) ? content : available;
  float lo = resolve_size(min, available);
  float hi = resolve_size(max, available);
  v = clamp_min_max(v, std::isnan(lo) ? 0.0f : lo, std::isnan(hi) ? kInf : hi);
  return max_of(v, padding);
}

float sanitize_available(float v) {
  if (!std::isfinite(v)) return NAN;
  return min_of(max_of(v, 0.0f), kMaxLength);
}

}  // namespace

void compute_root(Store& store, std::uint32_t root, float available_width, float available_height) {
  Node& n = store.at(root);
  const Style& s = n.style;
  n.unrounded.x = 0;
  n.unrounded.y = 0;
  if (s.display == Display::None) {
    hide_subtree(store, root);
  } else {
    const float aw = sanitize_available(available_width);
    const float ah = sanitize_available(available_height);
    const Padding p = padding_of(s);
    // The content size is only needed when an available size is indefinite.
    Size content;
    if (std::isnan(aw) || std::isnan(ah)) content = content_size(store, root);
    LayoutInput in;
    in.width = root_size(s.width, s.min_width, s.max_width, aw, content.width, p.horizontal());
    in.height = root_size(s.height, s.min_height, s.max_height, ah, content.height, p.vertical());
    in.height_definite = !std::isnan(ah) || !std::isnan(resolve_size(s.height, ah));
    layout_node(store, root, in);
  }
  round_layout(store, root, 0.0, 0.0, 0.0, 0.0);
  // Laid out as a root, the node now sits at (0, 0) with sizes its parent did not choose; the
  // parent must place it again when its own tree is computed.
  if (n.parent != kNoIndex) store.mark_dirty(n.parent);
}

}  // namespace flexbox::detail
