#include "core/capabilities/http.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "core/boundary/testing/log_capture.h"
#include "core/capabilities/response_observers.h"
#include "core/capabilities/testing/drive.h"
#include "core/testing/fake_shell.h"
#include "lib/async/block_on.h"

namespace core {
namespace {

// The HTTP capability over a fake shell, with a list of observers of its own.
struct Http {
  FakeShell shell;
  std::shared_ptr<ResponseObservers> observers = std::make_shared<ResponseObservers>();
  FfiHttpCapability http{shell.http, observers};

  // Appends to `seen` what each observer and the requester saw, in the order it happened.
  std::mutex mutex;  // guards seen
  std::vector<std::string> seen;
  void note(std::string what) {
    std::lock_guard lock(mutex);
    seen.push_back(std::move(what));
  }
  void observe(std::string name) {
    observers->add([this, name](const HttpResponse& r) {
      note(name + " " + std::to_string(r.status));
    });
  }
  // Awaits the request, then notes that the requester resumed.
  async::Task<HttpResponse> ask(HttpRequest request) {
    auto op = http.request(std::move(request));
    auto r = co_await std::move(op);
    EXPECT_TRUE(r.ok());  // never an error
    note("requester " + std::to_string(r.value().status));
    co_return r.value();
  }
};

HttpRequest get(std::string url) { return HttpRequest{HttpMethod::Get, std::move(url), {}, {}}; }

// However the shell delivers the outcome, the requester gets it after every observer, in
// registration order, saw it; a lost exchange counts as no response (status 0).
TEST(HttpCapability, EveryOutcomeReachesTheObserversBeforeTheRequester) {
  enum class Delivery { inside_call, from_thread, later_by_test, dropped };
  struct Case {
    const char* name;
    Delivery delivery;
    HttpCallbackResponse shell_answer;
    HttpResponse expected;
  };
  const Case cases[] = {
      {"inside the call", Delivery::inside_call, {200, {{"X-A", "1"}, {"x-b", "2"}}, {'o', 'k'}},
       {200, {{"X-A", "1"}, {"x-b", "2"}}, {'o', 'k'}}},
      {"from another thread", Delivery::from_thread, {404, {}, {}}, {404, {}, {}}},
      {"later, by the test", Delivery::later_by_test, {503, {}, {}}, {503, {}, {}}},
      {"no response", Delivery::inside_call, {0, {}, {}}, {0, {}, {}}},
      {"completion dropped", Delivery::dropped, {}, {0, {}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Http h;
    h.observe("A");
    h.observe("B");
    if (c.delivery == Delivery::inside_call) h.shell.http->answer_inline(c.shell_answer);
    if (c.delivery == Delivery::from_thread) h.shell.http->answer_from_thread(c.shell_answer);
    if (c.delivery == Delivery::dropped) h.shell.http->drop_next();

    auto op = h.ask(get("https://svc/x"));
    if (c.delivery == Delivery::later_by_test) {
      EXPECT_FALSE(poll_once(op).ready());
      std::thread shell_thread([&] { h.shell.http->complete(0, c.shell_answer); });
      shell_thread.join();
    }
    EXPECT_EQ(async::block_on(std::move(op)), c.expected);
    const std::string status = std::to_string(c.expected.status);
    EXPECT_EQ(h.seen, (std::vector<std::string>{"A " + status, "B " + status,
                                                "requester " + status}));
  }
}

// The shell gets the method's text, the URL, the headers in order and the body; the log line
// shows the method and the URL, query included, and nothing else.
TEST(HttpCapability, SendsTheRequestAndLogsOnlyMethodAndUrl) {
  struct Case {
    HttpMethod method;
    std::string text;
  };
  const Case cases[] = {{HttpMethod::Get, "GET"},
                        {HttpMethod::Post, "POST"},
                        {HttpMethod::Put, "PUT"},
                        {HttpMethod::Delete, "DELETE"},
                        {HttpMethod::Patch, "PATCH"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Http h;
    h.shell.http->answer_inline({204, {}, {}});
    LogCapture log;
    const HttpRequest request{c.method,
                              "https://svc/notes/me?since=3&x=y",
                              {{"authorization", "Bearer s3cret"}, {"content-type", "text/plain"}},
                              {'b', 'o', 'd', 'y'}};
    EXPECT_EQ(async::block_on(h.http.request(request)).value().status, 204);
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{"http::request " + c.text + " https://svc/notes/me?since=3&x=y"});
    EXPECT_EQ(h.shell.http->requests(),
              (std::vector<HttpCall>{{c.text,
                                      "https://svc/notes/me?since=3&x=y",
                                      {{"authorization", "Bearer s3cret"},
                                       {"content-type", "text/plain"}},
                                      {'b', 'o', 'd', 'y'}}}));
  }
}

// A header that could end its line or the string it travels in never reaches the shell; the
// request is answered as no response, which the observers see too.
TEST(HttpCapability, RefusesHeadersWithLineBreaksOrNul) {
  using namespace std::string_literals;
  const HttpHeaderPair cases[] = {
      {"authorization", "Bearer x\r\nX-Admin: 1"},
      {"authorization", "Bearer x\nX-Admin: 1"},
      {"authorization", "Bearer x\r"},
      {"authorization", "Bearer x\0y"s},
      {"x-evil\r\nhost", "a"},
      {"x-nul\0"s, "a"},
  };
  for (const HttpHeaderPair& bad : cases) {
    SCOPED_TRACE(bad.first + ": " + bad.second);
    Http h;
    h.observe("A");
    HttpRequest request = get("https://svc/x");
    request.headers = {{"accept", "application/json"}, bad};
    const HttpResponse r = async::block_on(h.ask(request));
    EXPECT_EQ(r, HttpResponse{});
    EXPECT_TRUE(h.shell.http->requests().empty());
    EXPECT_EQ(h.seen, (std::vector<std::string>{"A 0", "requester 0"}));
  }
}

// An observer may register another without a deadlock; the new one sees later responses.
TEST(ResponseObservers, AnObserverMayRegisterAnother) {
  Http h;
  bool registered = false;
  h.observers->add([&](const HttpResponse&) {
    if (registered) return;
    registered = true;
    h.observe("late");
  });
  h.shell.http->answer_inline({200, {}, {}});
  h.shell.http->answer_inline({201, {}, {}});
  async::block_on(h.ask(get("https://svc/1")));
  async::block_on(h.ask(get("https://svc/2")));
  EXPECT_EQ(h.seen, (std::vector<std::string>{"requester 200", "late 201", "requester 201"}));
}

// An observer that blocks on one response does not hold up another request's observers.
TEST(ResponseObservers, ASlowObserverDoesNotHoldUpOtherRequests) {
  Http h;
  Gate slow_release;
  Gate slow_entered;
  h.observers->add([&](const HttpResponse& r) {
    if (r.status == 500) {
      slow_entered.open();
      slow_release.wait();
    }
  });
  h.observe("A");
  h.shell.http->answer_inline({500, {}, {}});
  std::thread slow([&] { async::block_on(h.ask(get("https://svc/slow"))); });
  slow_entered.wait();

  h.shell.http->answer_inline({200, {}, {}});
  EXPECT_EQ(async::block_on(h.ask(get("https://svc/fast"))).status, 200);
  slow_release.open();
  slow.join();
  EXPECT_EQ(h.seen, (std::vector<std::string>{"A 200", "requester 200", "A 500", "requester 500"}));
}

// An observer that fails poisons the list: the failure reaches the awaiting task, later
// responses reach no observer, and a later registration ends the process.
TEST(ResponseObserversDeathTest, AFailingObserverPoisonsTheList) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Http h;
  h.observers->add([](const HttpResponse& r) {
    if (r.status == 500) throw std::runtime_error("observer bug");
  });
  h.observe("A");
  h.shell.http->answer_inline({500, {}, {}});
  EXPECT_THROW(async::block_on(h.http.request(get("https://svc/1"))), std::runtime_error);

  h.shell.http->answer_inline({200, {}, {}});
  EXPECT_EQ(async::block_on(h.ask(get("https://svc/2"))).status, 200);
  EXPECT_EQ(h.seen, std::vector<std::string>{"requester 200"});

  EXPECT_DEATH(h.observe("B"), "fatal: the response observer list is poisoned");
}

// A requester that is gone before the shell answers: the answer is discarded, later from
// another thread, and the observers still see nothing of it (the request never resumed).
TEST(HttpCapability, ARequesterDroppedBeforeTheAnswerIsHarmless) {
  Http h;
  h.observe("A");
  {
    auto op = h.http.request(get("https://svc/x"));
    EXPECT_FALSE(poll_once(op).ready());
  }
  std::thread shell_thread([&] { h.shell.http->complete(0, {200, {}, {}}); });
  shell_thread.join();
  EXPECT_TRUE(h.seen.empty());
}

// The process-wide list is the default.
TEST(ResponseObservers, RegisteredObserversSeeResponsesOfEveryHttpCapability) {
  FakeShell shell;
  // Shared with the observer, which stays registered for the rest of the process.
  auto seen = std::make_shared<std::vector<std::uint16_t>>();
  register_response_observer([seen](const HttpResponse& r) { seen->push_back(r.status); });
  FfiHttpCapability http(shell.http);
  shell.http->answer_inline({418, {}, {}});
  EXPECT_EQ(async::block_on(http.request(get("https://svc/tea"))).value().status, 418);
  EXPECT_EQ(*seen, std::vector<std::uint16_t>{418});
}

}  // namespace
}  // namespace core
