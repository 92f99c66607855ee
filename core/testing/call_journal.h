// CallJournal: the calls that the fake shell received, in the order they began, across all the
// fakes that share it. Tests read it to check which shell operations ran, with which
// arguments, on which thread, and wait on it (instead of sleeping) until a call made by another
// thread has begun or returned. A handle shared by the fakes; thread-safe.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace core {

struct CallRecord {
  // The operation and its arguments as text, e.g. "kv_get note_state:abc".
  std::string call;
  // The thread that made the call.
  std::thread::id thread;
};

class CallJournal {
 public:
  // Marks one call as in progress until it is destroyed. A handle (move-only).
  class Scope {
   public:
    explicit Scope(CallJournal* journal) : journal_(journal) {}
    Scope(Scope&& other) noexcept : journal_(other.journal_) { other.journal_ = nullptr; }
    Scope& operator=(Scope&&) = delete;
    ~Scope() {
      if (journal_ != nullptr) journal_->returned();
    }

   private:
    CallJournal* journal_;
  };

  CallJournal() = default;
  CallJournal(const CallJournal&) = delete;
  CallJournal& operator=(const CallJournal&) = delete;

  // Records the start of a call on the calling thread.
  [[nodiscard]] Scope enter(std::string call) {
    {
      std::lock_guard lock(mutex_);
      records_.push_back(CallRecord{std::move(call), std::this_thread::get_id()});
    }
    changed_.notify_all();
    return Scope(this);
  }

  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    out.reserve(records_.size());
    for (const auto& r : records_) out.push_back(r.call);
    return out;
  }

  std::vector<CallRecord> records() const {
    std::lock_guard lock(mutex_);
    return records_;
  }

  // The number of calls begun and not yet returned.
  std::size_t in_progress() const {
    std::lock_guard lock(mutex_);
    return records_.size() - returned_;
  }

  // Blocks until at least `count` calls have begun.
  void wait_for_calls(std::size_t count) const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return records_.size() >= count; });
  }

  // Blocks until at least `count` calls have returned.
  void wait_for_returns(std::size_t count) const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return returned_ >= count; });
  }

 private:
  void returned() {
    {
      std::lock_guard lock(mutex_);
      ++returned_;
    }
    changed_.notify_all();
  }

  mutable std::mutex mutex_;  // guards records_ and returned_ (returned_ <= records_.size())
  mutable std::condition_variable changed_;
  std::vector<CallRecord> records_;
  std::size_t returned_ = 0;
};

}  // namespace core
