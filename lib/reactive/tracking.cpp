#include "lib/reactive/tracking.h"

#include <utility>

#include "lib/reactive/runtime.h"

namespace reactive::detail {

Current& current() {
  thread_local Current c;
  return c;
}

void subscribe_current(std::shared_ptr<Source> source) {
  Current& c = current();
  if (c.runtime != nullptr && c.observer != 0) c.runtime->subscribe(c.observer, std::move(source));
}

void Source::notify() const {
  // queue_notification never touches subscriber lists, so iterating in place is safe.
  for (const ObserverRef& ref : subscribers_) ref.runtime->queue_notification(ref);
}

}  // namespace reactive::detail
