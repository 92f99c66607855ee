// on_own_thread: runs one blocking shell call on a new thread of its own, so that the awaiting
// task is suspended instead of holding its polling thread (a permission prompt waiting for the
// user, device discovery, a signature check, an archive extraction).
#pragma once

#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "core/capabilities/fatal.h"
#include "lib/async/oneshot.h"
#include "lib/async/task.h"

namespace core {

namespace detail {

// The body of the thread. It owns everything it touches: `call` with its shared handle to the
// callback object, and the sending end of the channel.
template <class T, class Fn>
struct OwnThreadBody {
  std::optional<Fn> call;
  async::OneshotSender<T> reply;

  void operator()() {
    std::optional<T> out;
    try {
      out.emplace((*call)());
    } catch (...) {
      // The call ended abnormally: no result is sent, and the awaiting side sees the channel
      // close empty.
    }
    call.reset();  // release the callback object before answering
    if (out) reply.send(std::move(*out));  // discarded when the awaiting task is gone
  }
};

// Starts the thread and returns the receiving end of its answer. (A plain function: GCC 12
// mishandles non-trivial temporaries built inside coroutine bodies.)
template <class T, class Fn>
async::OneshotReceiver<T> start_own_thread(Fn call) {
  auto channel = async::oneshot<T>();
  try {
    std::thread(OwnThreadBody<T, Fn>{std::optional<Fn>(std::move(call)), std::move(channel.first)})
        .detach();
  } catch (const std::system_error&) {
    fatal("failed to spawn thread");
  }
  return std::move(channel.second);
}

}  // namespace detail

// At the first poll: creates a one-shot channel, starts a new unnamed, detached thread of
// default stack size that runs `call` (returning T) and sends its result, and suspends until
// the result arrives. One thread per call, no pool: overlapping calls run at the same time.
//
// Fatal errors: a thread that cannot be started ("failed to spawn thread"), and a call that
// ends without a result (`panic_message`, a string with static storage). Destroying the task
// leaves the thread to finish and discard its result.
template <class T, class Fn>
async::Task<T> on_own_thread(Fn call, const char* panic_message) {
  auto reply = detail::start_own_thread<T>(std::move(call));
  auto got = co_await std::move(reply);
  if (!got.ok()) fatal(panic_message);
  co_return std::move(got).value();
}

}  // namespace core
