// The release endpoints on the wire: lengths, the cut body, the dropped connection and the
// advertised version, seen by a plain HTTP client.
#include "devservice/testing/release_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "updater/testing/temp_root.h"

namespace devservice::testing {
namespace {

TEST(ReleaseServer, ServesArchivesAndPlaysFaults) {
  updater::testing::TempRoot root;
  const std::string archive(200000, 'z');
  std::ofstream(root.path() + "/latest.json") << "{}";
  std::ofstream(root.path() + "/a.zip", std::ios::binary) << archive;
  ReleaseServer server(std::filesystem::path(root.path()));
  httplib::Client client(server.base_url());

  auto latest = client.Get("/macos/artifact/latest.json");
  ASSERT_TRUE(latest);
  EXPECT_EQ(latest->status, 200);
  EXPECT_EQ(latest->body, "{}");
  EXPECT_FALSE(latest->has_header("X-Latest-Version"));

  auto whole = client.Get("/macos/artifact/a.zip");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->body, archive);
  EXPECT_EQ(whole->get_header_value("Content-Length"), std::to_string(archive.size()));

  // No byte ranges: a Range request gets the whole archive with status 200.
  for (const char* range : {"bytes=0-9", "bytes=-10", "bytes=0-0,5-9"}) {
    auto ranged = client.Get("/macos/artifact/a.zip", httplib::Headers{{"Range", range}});
    ASSERT_TRUE(ranged) << range;
    EXPECT_EQ(ranged->status, 200) << range;
    EXPECT_TRUE(ranged->body == archive) << range << ": " << ranged->body.size() << " bytes";
    EXPECT_FALSE(ranged->has_header("Content-Range")) << range;
  }

  server.releases().advertise("0.1.0.38");
  server.releases().push_fault({ReleaseFault::Kind::status, 503, 0});
  server.releases().push_fault({ReleaseFault::Kind::short_body, 0, 1000});
  server.releases().push_fault({ReleaseFault::Kind::drop_after, 0, 70000});
  auto unavailable = client.Get("/macos/artifact/a.zip");
  ASSERT_TRUE(unavailable);
  EXPECT_EQ(unavailable->status, 503);
  EXPECT_EQ(unavailable->get_header_value("X-Latest-Version"), "0.1.0.38");
  auto cut = client.Get("/macos/artifact/a.zip");
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->status, 200);
  EXPECT_EQ(cut->body, archive.substr(0, 1000));
  auto dropped = client.Get("/macos/artifact/a.zip");
  EXPECT_FALSE(dropped && dropped->body == archive);

  auto other = client.Get("/macos/notes/me");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 404);
  EXPECT_EQ(other->get_header_value("X-Latest-Version"), "0.1.0.38");
}

// A server that goes as soon as it came ends: its stop is not lost on a serving loop that has
// not begun yet (the destructor would wait for that loop for ever).
TEST(ReleaseServer, AServerStoppedAtOnceEnds) {
  auto all_ended = std::make_shared<std::promise<void>>();
  std::future<void> ended = all_ended->get_future();
  // Left to run on should a stop be lost: the test fails on the bound, and the process ends.
  std::thread([all_ended] {
    for (int i = 0; i < 200; ++i) ReleaseServer server(std::nullopt);
    all_ended->set_value();
  }).detach();
  ASSERT_EQ(ended.wait_for(std::chrono::seconds(60)), std::future_status::ready);
}

}  // namespace
}  // namespace devservice::testing
