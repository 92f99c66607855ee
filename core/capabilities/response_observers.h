// Response observers: functions that see every HTTP response the core receives, whoever asked
// for it (the updater watches them for an advertised newer version). Entries are appended and
// never removed; registering the same function twice makes it run twice per response.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "core/capabilities/guarded.h"
#include "core/capabilities/http.h"

namespace core {

// Called with each response, on the thread that polls the request once the response has
// arrived. Observers of different requests may run at the same time on different threads, so
// an observer must be thread-safe; it may register another observer.
using ResponseObserver = std::function<void(const HttpResponse&)>;

// A list of observers. Thread-safe. The lock guards only the list itself: notify() takes a
// snapshot of the list under the lock and calls the observers after releasing it, so a slow
// observer does not hold up other requests and an observer may register another (which then
// sees the next response, not this one).
class ResponseObservers {
 public:
  ResponseObservers();
  ResponseObservers(const ResponseObservers&) = delete;
  ResponseObservers& operator=(const ResponseObservers&) = delete;

  // Appends `observer`. A poisoned list is a fatal error.
  void add(ResponseObserver observer);

  // Calls every observer with `response`, in registration order. An observer that throws
  // poisons the list (later responses reach no observer) and its exception propagates to the
  // awaiting task, skipping the observers after it. A poisoned list calls nothing.
  void notify(const HttpResponse& response);

 private:
  using List = std::vector<ResponseObserver>;
  // Replaced, never modified in place, so that a snapshot stays valid without the lock.
  Guarded<std::shared_ptr<const List>> list_;
};

// The process-wide list, created on first use and never destroyed.
const std::shared_ptr<ResponseObservers>& response_observers();

// Appends `observer` to the process-wide list (fatal when that list is poisoned).
void register_response_observer(ResponseObserver observer);

}  // namespace core
