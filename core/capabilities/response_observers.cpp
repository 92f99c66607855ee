/*
 * Keeps the observer list as a copy-on-write vector behind a guarded shared pointer. add copies
 * the current list, appends to the copy and swaps the pointer. notify copies only the pointer
 * under the lock and then calls the observers outside it.
 */
#include "core/capabilities/response_observers.h"

#include "core/capabilities/fatal.h"

namespace core {

ResponseObservers::ResponseObservers() : list_(std::make_shared<const List>()) {}

void ResponseObservers::add(ResponseObserver observer) {
  auto added = list_.with([&](std::shared_ptr<const List>& list) {
    auto next = std::make_shared<List>(*list);
    next->push_back(std::move(observer));
    list = std::move(next);
  });
  if (!added.ok()) fatal("the response observer list is poisoned");
}

void ResponseObservers::notify(const HttpResponse& response) {
  auto snapshot = list_.with([](std::shared_ptr<const List>& list) { return list; });
  if (!snapshot.ok()) return;
  for (const ResponseObserver& observer : *snapshot.value()) {
    try {
      observer(response);
    } catch (...) {
      // Poisoning before rethrowing makes every later notify return early and every later add
      // fatal.
      list_.poison();
      throw;
    }
  }
}

const std::shared_ptr<ResponseObservers>& response_observers() {
  // Never destroyed: requests may complete on detached threads while the process exits.
  static const auto* const observers =
      new std::shared_ptr<ResponseObservers>(std::make_shared<ResponseObservers>());
  return *observers;
}

void register_response_observer(ResponseObserver observer) {
  response_observers()->add(std::move(observer));
}

}  // namespace core
