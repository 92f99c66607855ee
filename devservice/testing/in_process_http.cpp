#include "devservice/testing/in_process_http.h"

#include <algorithm>

namespace devservice::testing {

std::string url_path(std::string_view url) {
  const auto scheme = url.find("://");
  std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return "/";
  rest = rest.substr(slash);
  const auto query = rest.find('?');
  return std::string(query == std::string_view::npos ? rest : rest.substr(0, query));
}

void InProcessHttp::http_request(std::string method, std::string url,
                                 std::vector<core::HttpHeader> headers, core::Bytes body,
                                 core::HttpCompletion done) {
  std::vector<std::pair<std::string, std::string>> pairs;
  pairs.reserve(headers.size());
  for (auto& h : headers) pairs.emplace_back(std::move(h.name), std::move(h.value));
  const std::string path = url_path(url);
  NoteAnswer answer = notes_->handle(
      method, path, pairs,
      std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));

  core::HttpCallbackResponse response;
  if (answer.delivery != Delivery::drop) {
    response.status = answer.status;
    response.headers.push_back({"content-type", "application/json"});
    response.body.assign(answer.body.begin(), answer.body.end());
  }
  std::chrono::milliseconds wait{0};
  {
    std::lock_guard lock(mutex_);
    wait = latency_;
  }
  if (answer.delivery == Delivery::after_delay) wait += answer.delay;
  if (answer.delivery != Delivery::hold && wait.count() == 0) {
    done(std::move(response));
    return;
  }
  std::lock_guard lock(mutex_);
  waiting_.push_back(Waiting{clock_.now() + wait, answer.delivery == Delivery::hold,
                             next_order_++, std::move(response), std::move(done)});
}

void InProcessHttp::set_latency(std::chrono::milliseconds latency) {
  std::lock_guard lock(mutex_);
  latency_ = latency;
}

std::size_t InProcessHttp::deliver_due() {
  std::vector<Waiting> due;
  {
    std::lock_guard lock(mutex_);
    const async::Instant now = clock_.now();
    auto split = std::stable_partition(waiting_.begin(), waiting_.end(), [&](const Waiting& w) {
      return w.held || w.due > now;
    });
    std::move(split, waiting_.end(), std::back_inserter(due));
    waiting_.erase(split, waiting_.end());
  }
  std::sort(due.begin(), due.end(), [](const Waiting& a, const Waiting& b) {
    return a.due != b.due ? a.due < b.due : a.order < b.order;
  });
  for (auto& w : due) w.done(std::move(w.response));
  return due.size();
}

std::size_t InProcessHttp::release_held() {
  std::vector<Waiting> released;
  {
    std::lock_guard lock(mutex_);
    auto split = std::stable_partition(waiting_.begin(), waiting_.end(),
                                       [](const Waiting& w) { return !w.held; });
    std::move(split, waiting_.end(), std::back_inserter(released));
    waiting_.erase(split, waiting_.end());
  }
  for (auto& w : released) w.done(std::move(w.response));
  return released.size();
}

std::size_t InProcessHttp::drop_waiting() {
  std::vector<Waiting> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(waiting_);
  }
  return dropped.size();  // completions destroyed unused, outside the lock
}

std::size_t InProcessHttp::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

std::optional<async::Instant> InProcessHttp::next_due() const {
  std::lock_guard lock(mutex_);
  std::optional<async::Instant> next;
  for (const auto& w : waiting_) {
    if (!w.held && (!next || w.due < *next)) next = w.due;
  }
  return next;
}

std::size_t InProcessHttp::held() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(waiting_.begin(), waiting_.end(), [](const Waiting& w) { return w.held; }));
}

}  // namespace devservice::testing
