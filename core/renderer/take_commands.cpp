// The take-out: completing the layout tree, laying out every window and handing the pending
// commands over as one batch.
#include <charconv>
#include <string>
#include <utility>

#include "core/boundary/element_tags.h"
#include "core/boundary/log.h"
#include "core/renderer/debug_color.h"
#include "core/renderer/number_text.h"
#include "core/renderer/renderer.h"

namespace core {
namespace {

std::string window_line(ElementId window, WindowSize size) {
  std::string line = "layout tree (window ";
  line += std::to_string(window);
  line += "): available ";
  append_shortest_number(line, size.width);
  line += 'x';
  append_shortest_number(line, size.height);
  return line;
}

// Writes the frame's line into `line`, reusing its buffer: one line per laid-out element is
// logged on every take-out.
void frame_line(std::string& line, const LayoutRect& rect, std::string_view tag) {
  line.assign("  ");
  char id[24];
  line.append(id, std::to_chars(id, id + sizeof id, rect.id).ptr);
  line += " [";
  line += tag.empty() ? std::string_view("?") : tag;
  line += "]: (";
  append_shortest_number(line, rect.x);
  line += ", ";
  append_shortest_number(line, rect.y);
  line += ") ";
  append_shortest_number(line, rect.width);
  line += 'x';
  append_shortest_number(line, rect.height);
}

}  // namespace

std::vector<RenderCommand> Renderer::take_commands(bool debug_layout) {
  attach_pass();
  lay_out_windows(debug_layout);
  // Every root loaded so far is complete once no node waits on the stack: no later fill_slot
  // or bind_path refers to it.
  if (node_stack_.empty()) template_stack_.clear();
  std::vector<RenderCommand> batch = std::move(pending_);
  pending_.clear();
  layout_changed_ = false;
  log_line("take_commands: " + std::to_string(batch.size()) + " commands");
  return batch;
}

// Elements attached while no ancestor had a layout node get theirs once one has; ascending ids
// give parents (made first) their nodes before their children. Repeats until a pass attaches
// nothing.
void Renderer::attach_pass() {
  std::vector<ElementId> candidates;
  for (bool attached = true; attached && !parents_.empty();) {
    attached = false;
    candidates.assign(unlaid_.begin(), unlaid_.end());
    for (const ElementId id : candidates) {
      if (parents_.contains(id) && lay_out(id)) attached = true;
    }
  }
}

void Renderer::lay_out_windows(bool debug_layout) {
  std::uint32_t debug_id = 0;
  std::string line;
  for (const auto& [window, size] : window_sizes_) {
    // A size recorded for an id that is no window (or no longer one) lays nothing out.
    if (tag_of(window) != kWindowTag) continue;
    const std::vector<LayoutRect> rects = layout_.compute(window, size.width, size.height);
    log_line(window_line(window, size));
    for (const LayoutRect& rect : rects) {
      frame_line(line, rect, tag_of(rect.id));
      log_line(line);
    }
    pending_.reserve(pending_.size() + rects.size() * (debug_layout ? 2 : 1));
    for (const LayoutRect& rect : rects) {
      pending_.push_back(RenderCommand::ApplyLayout{rect.id, rect.x, rect.y, rect.width,
                                                    rect.height});
      if (!debug_layout) continue;
      const auto color = debug_colors_.find(rect.id);
      pending_.push_back(RenderCommand::DebugLayoutInfo{
          rect.id, layout_.node_id(rect.id), ++debug_id,
          color != debug_colors_.end() ? color->second : generated_debug_color(rect.id)});
    }
  }
}

}  // namespace core
