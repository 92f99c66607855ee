// Errors of the channel receivers.
#pragma once

#include <string_view>

namespace async {

// Receiving failed because no value can come any more: every sender is gone and nothing is left.
enum class RecvError { closed };

// A non-blocking receive found nothing: `empty` (senders remain) or `closed`.
enum class TryRecvError { empty, closed };

constexpr std::string_view to_string(RecvError e) {
  switch (e) {
    case RecvError::closed:
      return "the channel is closed";
  }
  return "unknown receive error";
}

constexpr std::string_view to_string(TryRecvError e) {
  switch (e) {
    case TryRecvError::empty:
      return "the channel is empty";
    case TryRecvError::closed:
      return "the channel is closed";
  }
  return "unknown receive error";
}

}  // namespace async
