// Parker: lets one thread sleep until something wakes it. The UI loop parks on it when the
// component runtime has nothing ready; the waker it hands out unparks it from any thread.
#pragma once

#include "lib/async/clock.h"
#include "lib/async/waker.h"

namespace async {

// A handle owned by the thread that parks (non-copyable); its wakers may be copied anywhere and
// outlive it. An unpark that comes before the park is not lost: the park then returns at once.
// Several unparks before a park count as one.
class Parker {
 public:
  Parker();
  ~Parker();
  Parker(const Parker&) = delete;
  Parker& operator=(const Parker&) = delete;

  // Blocks until unparked (or returns at once if unparked since the last park), and consumes
  // the unpark.
  void park();
  // As park(), but returns false when the steady-clock `deadline` passes first.
  bool park_until(Instant deadline);
  void unpark() const;
  // A waker whose wake() unparks this parker.
  Waker waker() const;

 private:
  class Inner;
  Inner* inner_;
};

}  // namespace async
