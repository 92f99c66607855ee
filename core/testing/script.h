// Script<T>: the answers a fake gives to one operation, in order. Each call takes the next
// scripted answer, or the default answer when the script has run out. An answer may also be a
// function, called inside the shell call (it may block, or throw to simulate a shell that
// fails). Thread-safe: a test may add answers while another thread calls the fake.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <utility>

namespace core {

template <class T>
class Script {
 public:
  explicit Script(T fallback = T{}) : fallback_(std::move(fallback)) {}

  void push(T answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back([answer = std::move(answer)] { return answer; });
  }
  void push_fn(std::function<T()> answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(answer));
  }
  void set_default(T answer) {
    std::lock_guard lock(mutex_);
    fallback_ = std::move(answer);
  }

  // The next answer; a scripted function runs on the calling thread, outside the lock.
  T next() {
    std::function<T()> answer;
    {
      std::lock_guard lock(mutex_);
      if (answers_.empty()) return fallback_;
      answer = std::move(answers_.front());
      answers_.pop_front();
    }
    return answer();
  }

 private:
  std::mutex mutex_;  // guards answers_ and fallback_
  std::deque<std::function<T()>> answers_;
  T fallback_;
};

}  // namespace core
