// Capability doubles for the accounts tests: a key-value store, an HTTP service and a dialog
// presenter that answer at once from scripts. Single-threaded: the tests drive the operations
// with block_on on their own thread.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/capabilities/capabilities.h"
#include "core/capabilities/http.h"
#include "core/capabilities/presentation.h"

namespace auth::testing {

// A store over a std::map. set and delete_ fail with a capability error while their flag is set,
// leaving values unchanged, so tests can plant a value and check that it survives.
class MemoryKv final : public core::KvStoreCapability {
 public:
  core::CapabilityTask<std::optional<core::Bytes>> get(std::string key) override {
    auto it = values.find(key);
    co_return it == values.end() ? std::nullopt : std::optional<core::Bytes>(it->second);
  }
  core::CapabilityTask<void> set(std::string key, core::Bytes value) override {
    if (fail_set) co_return core::capability_error("set failed");
    values[key] = std::move(value);
    co_return core::CapabilityResult<void>();
  }
  core::CapabilityTask<void> delete_(std::string key) override {
    if (fail_delete) co_return core::capability_error("delete failed");
    values.erase(key);
    co_return core::CapabilityResult<void>();
  }

  // The stored bytes as a string for comparisons; nullopt when the key is absent.
  std::optional<std::string> text(const std::string& key) const {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return std::string(it->second.begin(), it->second.end());
  }

  std::map<std::string, core::Bytes> values;
  bool fail_set = false;
  bool fail_delete = false;
};

// Records every request, then answers from the front of the queue in order.
class ScriptedHttp final : public core::HttpCapability {
 public:
  core::CapabilityTask<core::HttpResponse> request(core::HttpRequest request) override {
    requests.push_back(std::move(request));
    // With the queue empty, a default response comes back. Its status reads as 0, which login
    // treats as an unreachable server.
    if (answers.empty()) co_return core::HttpResponse{};
    auto next = std::move(answers.front());
    answers.pop_front();
    co_return next;
  }
  // Queues a response with the given status and body and no headers.
  void answer(std::uint16_t status, std::string body) {
    answers.push_back(core::HttpResponse{status, {}, core::Bytes(body.begin(), body.end())});
  }

  std::vector<core::HttpRequest> requests;
  // Can hold errors as well as responses; pushing a capability_error models a transport failure.
  std::deque<core::CapabilityResult<core::HttpResponse>> answers;
};

struct ShownDialog {
  core::PresentationGroup group;
  std::string title;
  std::string message;
  std::vector<core::DialogButton> buttons;
};

// Each dialog is recorded before it is answered, so `shown` holds it even when `fail` is set.
// Otherwise the answer is always the OK button.
class AnsweringDialogs final : public core::PresentationDispatcher {
 public:
  core::CapabilityTask<void> set_menus(core::PresentationGroup,
                                       std::vector<core::AppMenuGroup>) override {
    co_return core::CapabilityResult<void>();
  }
  core::CapabilityTask<core::DialogResult> present_dialog(
      core::PresentationGroup group, std::string title, std::string message,
      std::vector<core::DialogButton> buttons) override {
    shown.push_back({group, std::move(title), std::move(message), std::move(buttons)});
    if (fail) co_return core::capability_error("registry poisoned");
    co_return core::DialogResult(core::DialogResult::Actioned{core::DialogButtonId::ok});
  }
  core::CapabilityTask<void> dismiss_group(core::PresentationGroup) override {
    co_return core::CapabilityResult<void>();
  }
  core::CapabilityTask<void> dismiss_all() override { co_return core::CapabilityResult<void>(); }

  std::vector<ShownDialog> shown;
  bool fail = false;
};

}  // namespace auth::testing
