// The note's exchange with the local service on loopback: push_note (the transport, the HTTP
// capability and the shell's libcurl service, the answer parsed) beside a bare libcurl PUT of
// the same body and headers to the same endpoint from the same process, with a reused handle
// and "Expect:" cleared as the shell's service does. Each run starts its own service (it keeps
// every request it is sent). Run with --benchmark_enable_random_interleaving=true and
// repetitions; compare medians.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <memory>
#include <string>

#include "app/notes/bench/lorem_note.h"
#include "app/notes/transport.h"
#include "core/capabilities/http.h"
#include "devservice/server.h"
#include "devservice/service.h"
#include "lib/async/block_on.h"
#include "shell/services/curl_hop.h"
#include "shell/services/url_session_http_callback.h"

namespace {

const std::string kToken(43, 'T');

using notes::bench::lorem_note;

// A service on a free loopback port for one run.
struct LocalService {
  LocalService() : service(devservice::Service::Options{std::nullopt, [](std::string_view) {}}),
                   server(service) {
    started = server.start(0);
  }
  devservice::Service service;
  devservice::Server server;
  bool started = false;
};

void BM_PushNote(benchmark::State& state) {
  shell::prepareCurl();
  LocalService local;
  if (!local.started) {
    state.SkipWithError("no loopback port");
    return;
  }
  auto http =
      std::make_shared<core::FfiHttpCapability>(std::make_shared<shell::URLSessionHttpCallback>());
  const std::string content = lorem_note(static_cast<std::size_t>(state.range(0)));
  const std::string base = local.server.base_url();
  std::uint64_t version = 0;
  for (auto _ : state) {
    auto answer = async::block_on(notes::push_note(http, base, kToken, content, version));
    if (!answer.ok()) {
      state.SkipWithError("push_note failed");
      break;
    }
    version = answer.value().version;
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(content.size()));
}

std::size_t keep(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

void BM_BareCurlPut(benchmark::State& state) {
  shell::prepareCurl();
  LocalService local;
  if (!local.started) {
    state.SkipWithError("no loopback port");
    return;
  }
  const std::string content = lorem_note(static_cast<std::size_t>(state.range(0)));
  // The transport's body: the content escaped as JSON (the same bytes the writer makes).
  std::string body = R"({"content":")";
  for (const char c : content) {
    if (c == '"' || c == '\\') body += '\\';
    if (c == '\n') {
      body += "\\n";
      continue;
    }
    body += c;
  }
  body += R"(","base_version":0})";
  const std::string url = local.server.base_url() + "/macos/notes/me";
  const std::string authorization = "authorization: Bearer " + kToken;
  CURL* easy = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, authorization.c_str());
  headers = curl_slist_append(headers, "content-type: application/json");
  headers = curl_slist_append(headers, "Expect:");
  std::string answer;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "PUT");
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &keep);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &answer);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  for (auto _ : state) {
    answer.clear();
    long status = 0;
    if (curl_easy_perform(easy) != CURLE_OK ||
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200) {
      state.SkipWithError("PUT failed");
      break;
    }
    benchmark::DoNotOptimize(answer.data());
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(content.size()));
}

BENCHMARK(BM_PushNote)->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20)->UseRealTime();
BENCHMARK(BM_BareCurlPut)->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20)->UseRealTime();

}  // namespace
