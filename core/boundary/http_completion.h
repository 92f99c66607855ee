// HttpCompletion: the one-shot continuation through which the shell delivers the outcome of
// an asynchronous `http_request`. A move-only handle.
//
// The shell calls it exactly once, from whatever thread finished the exchange (never while
// holding a lock the core could wait for). Calling an empty or already used completion is a
// bug. A completion destroyed without being called delivers nothing; the core's side treats
// that as a lost response.
#pragma once

#include <cassert>
#include <memory>
#include <type_traits>
#include <utility>

#include "core/boundary/records.h"

namespace core {

class HttpCompletion {
 public:
  HttpCompletion() = default;

  template <class F>
    requires(!std::same_as<std::remove_cvref_t<F>, HttpCompletion> &&
             std::is_invocable_v<F&, HttpCallbackResponse>)
  explicit HttpCompletion(F f) : impl_(std::make_unique<Impl<F>>(std::move(f))) {}

  HttpCompletion(HttpCompletion&&) noexcept = default;
  HttpCompletion& operator=(HttpCompletion&&) noexcept = default;

  explicit operator bool() const { return impl_ != nullptr; }

  // Delivers `response` and empties this completion.
  void operator()(HttpCallbackResponse response) {
    assert(impl_ && "HttpCompletion called twice or empty");
    auto impl = std::move(impl_);
    impl->call(std::move(response));
  }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void call(HttpCallbackResponse response) = 0;
  };
  template <class F>
  struct Impl final : Base {
    explicit Impl(F f) : fn(std::move(f)) {}
    void call(HttpCallbackResponse response) override { fn(std::move(response)); }
    F fn;
  };

  std::unique_ptr<Base> impl_;
};

}  // namespace core
