#include "shell/services/testing/loopback_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace shell::testing {
namespace {

// A test reads the record once it holds the answer, so the request is on record before any
// byte of its answer leaves the server: here the server is still inside the exchange, after
// the answer's last byte, while the test reads the record.
TEST(LoopbackHttpServer, ARequestIsOnRecordBeforeItsAnswerReachesTheClient) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  LoopbackHttpServer server;
  server.server().Put("/held", [released](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(
        2, "text/plain", [released](std::size_t, std::size_t, httplib::DataSink& sink) {
          sink.write("ok", 2);
          // The whole answer is out; the exchange ends once the test has read the record.
          released.wait_for(std::chrono::seconds(20));
          return true;
        });
  });
  server.start();
  httplib::Client client("127.0.0.1", server.port());
  const auto answer = client.Put("/held", "the body", "text/plain");
  const auto requests = server.requests();
  release.set_value();

  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "ok");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "PUT");
  EXPECT_EQ(requests[0].path, "/held");
  EXPECT_EQ(requests[0].body, "the body");
}

}  // namespace
}  // namespace shell::testing
