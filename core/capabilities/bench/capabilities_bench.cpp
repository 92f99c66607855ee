// Costs of the capability layer itself, over shell objects that do nothing: an inline
// operation, an HTTP request through the observers, a dialog's round trip, an own-thread call,
// and observers notified from several threads at once.
#include <benchmark/benchmark.h>

#include <memory>
#include <string_view>

#include "core/boundary/log.h"
#include "core/capabilities/http.h"
#include "core/capabilities/inline_capabilities.h"
#include "core/capabilities/presentation.h"
#include "core/capabilities/response_observers.h"
#include "core/capabilities/testing/drive.h"
#include "core/capabilities/threaded_capabilities.h"
#include "lib/async/block_on.h"

namespace core {
namespace {

// Log lines would measure the terminal; they go nowhere here.
struct QuietLog {
  QuietLog() { set_log_sink([](std::string_view) {}); }
  ~QuietLog() { set_log_sink({}); }
};

struct NullKv final : KvStoreCallback {
  bool kv_get(const std::string&, std::optional<Bytes>& value) override {
    value = Bytes{1, 2, 3};
    return true;
  }
  bool kv_set(const std::string&, const Bytes&) override { return true; }
  bool kv_delete(const std::string&) override { return true; }
};

struct InlineHttp final : HttpCallback {
  void http_request(std::string, std::string, std::vector<HttpHeader>, Bytes,
                    HttpCompletion done) override {
    done(HttpCallbackResponse{200, {{"content-type", "application/json"}}, Bytes(256, 'x')});
  }
};

struct NullPresentation final : PresentationCallback {
  void present_dialog(std::uint64_t, PresentationGroup, const std::string&, const std::string&,
                      const std::vector<DialogButton>&) override {}
  void dismiss_dialog(std::uint64_t) override {}
  void set_menus(PresentationGroup, const std::vector<AppMenuGroup>&) override {}
};

struct NullCameras final : CameraEnumerationCallback {
  std::vector<CameraDeviceInfo> list_cameras() override { return {{"id", "Camera"}}; }
  std::optional<std::string> main_camera_id() override { return std::nullopt; }
  void manage_device_list_listener(bool) override {}
};

void BM_KvGetInline(benchmark::State& state) {
  QuietLog quiet;
  FfiKvStoreCapability kv(std::make_shared<NullKv>());
  for (auto _ : state) {
    auto op = kv.get("note_state:0123456789abcdef");
    auto r = poll_once(op);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_KvGetInline);

// A request answered inside the call, shown to state.range(0) observers.
void BM_HttpRequestWithObservers(benchmark::State& state) {
  QuietLog quiet;
  auto observers = std::make_shared<ResponseObservers>();
  for (int i = 0; i < state.range(0); ++i) {
    observers->add([](const HttpResponse& r) { benchmark::DoNotOptimize(r.status); });
  }
  FfiHttpCapability http(std::make_shared<InlineHttp>(), observers);
  const HttpRequest request{HttpMethod::Put, "https://svc/notes/me",
                            {{"authorization", "Bearer 0123456789"}, {"content-type", "json"}},
                            Bytes(256, 'b')};
  for (auto _ : state) {
    auto op = http.request(request);
    auto r = poll_once(op);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_HttpRequestWithObservers)->Arg(0)->Arg(1)->Arg(8);

// Observers notified from several threads at once: the list's lock is held only to copy a
// handle, so the threads do not queue behind each other's observers.
void BM_ObserversNotifyContended(benchmark::State& state) {
  static std::shared_ptr<ResponseObservers> observers;
  if (state.thread_index() == 0) {
    observers = std::make_shared<ResponseObservers>();
    for (int i = 0; i < 4; ++i) {
      observers->add([](const HttpResponse& r) { benchmark::DoNotOptimize(r.body.size()); });
    }
  }
  const HttpResponse response{200, {}, Bytes(64, 'x')};
  for (auto _ : state) observers->notify(response);
}
BENCHMARK(BM_ObserversNotifyContended)->Threads(1)->Threads(4);

// present_dialog, then the shell's answer through notify_dialog_resolved.
void BM_DialogRoundTrip(benchmark::State& state) {
  auto dispatcher = std::make_shared<FfiPresentationDispatcher>(std::make_shared<NullPresentation>());
  std::uint64_t token = 1;
  for (auto _ : state) {
    auto op = dispatcher->present_dialog(PresentationGroup::auth, "Login failed", "message",
                                         {{DialogButtonId::ok, "OK"}});
    (void)poll_once(op);
    dispatcher->notify_dialog_resolved(token++, DialogResult::Actioned{DialogButtonId::ok});
    auto r = poll_once(op);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_DialogRoundTrip);

// One thread per call: the latency of an own-thread operation from first poll to result.
void BM_OwnThreadCall(benchmark::State& state) {
  FfiCameraEnumerationCapability cameras(std::make_shared<NullCameras>());
  for (auto _ : state) {
    auto r = async::block_on(cameras.list_cameras());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_OwnThreadCall)->UseRealTime();

}  // namespace
}  // namespace core
