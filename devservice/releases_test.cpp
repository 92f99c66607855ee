/*
 * Exercises the release endpoints against a temporary folder: which names are served and which are
 * refused, the bodies and lengths of the two kinds of answer, the counters, and the scripted fault
 * queues played in order.
 */
#include "devservice/releases.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "updater/testing/temp_root.h"

namespace devservice {
namespace {

TEST(Releases, ServesTheFolderAndNothingElse) {
  updater::testing::TempRoot root;
  const std::filesystem::path folder = root.path() + "/release";
  // A subfolder, a hidden file and a file beside the folder all exist, so each refusal rule meets
  // a real entry rather than a missing one.
  std::filesystem::create_directories(folder / "sub");
  std::ofstream(folder / "latest.json") << "{\"version\":\"0.1.0.38\"}";
  std::ofstream(folder / "Velmorant-0.1.0.38.app.zip") << "0123456789";
  std::ofstream(folder / ".hidden") << "x";
  std::ofstream(root.path() + "/secret") << "x";

  Releases releases(folder);
  struct Case {
    std::string method;
    std::string path;
    std::uint16_t status;
  };
  const Case cases[] = {
      {"GET", "/macos/artifact/latest.json", 200},
      {"GET", "/macos/artifact/Velmorant-0.1.0.38.app.zip", 200},
      {"POST", "/macos/artifact/latest.json", 404},
      {"GET", "/macos/artifact/missing.zip", 404},
      {"GET", "/macos/artifact/../secret", 404},
      {"GET", "/macos/artifact/..", 404},
      {"GET", "/macos/artifact/.hidden", 404},
      {"GET", "/macos/artifact/sub", 404},
      {"GET", "/macos/artifact/", 404},
  };
  for (const Case& c : cases) {
    auto answer = releases.answer(c.method, c.path);
    // Every path under the prefix gets an answer, refused ones included, so a missing answer here
    // means the prefix check failed.
    ASSERT_TRUE(answer) << c.path;
    EXPECT_EQ(answer->status, c.status) << c.method << " " << c.path;
  }
  EXPECT_FALSE(releases.answer("GET", "/macos/notes/me"));
  auto latest = releases.answer("GET", "/macos/artifact/latest.json");
  EXPECT_EQ(latest->body, "{\"version\":\"0.1.0.38\"}");
  auto archive = releases.answer("GET", "/macos/artifact/Velmorant-0.1.0.38.app.zip");
  EXPECT_EQ(archive->file, folder / "Velmorant-0.1.0.38.app.zip");
  EXPECT_EQ(archive->length, 10u);
  // Two of each: the table's 200 case plus the call after the table. The POST stops before the
  // counter because the method is checked first.
  EXPECT_EQ(releases.archives_served(), 2u);
  EXPECT_EQ(releases.metadata_requests(), 2u);

  EXPECT_EQ(Releases(std::nullopt).answer("GET", "/macos/artifact/latest.json")->status, 404);
}

TEST(Releases, ScriptedFaultsAndAdvertisedVersion) {
  updater::testing::TempRoot root;
  const std::filesystem::path folder = root.path();
  std::ofstream(folder / "a.zip") << "0123456789";
  Releases releases(folder);
  EXPECT_EQ(releases.advertised(), std::nullopt);
  releases.advertise("0.1.0.38");
  EXPECT_EQ(releases.advertised(), "0.1.0.38");

  releases.push_fault({ReleaseFault::Kind::status, 503, 0});
  // Queued in order, one per archive request: 503, then a cut to 4 bytes, then a drop after 6 of
  // the 10 bytes.
  releases.push_fault({ReleaseFault::Kind::short_body, 0, 4});
  releases.push_fault({ReleaseFault::Kind::drop_after, 0, 6});
  EXPECT_EQ(releases.answer("GET", "/macos/artifact/a.zip")->status, 503);
  auto cut = releases.answer("GET", "/macos/artifact/a.zip");
  EXPECT_EQ(cut->status, 200);
  EXPECT_EQ(cut->length, 4u);
  auto dropped = releases.answer("GET", "/macos/artifact/a.zip");
  // drop_after keeps the full announced length and only marks where the connection closes.
  EXPECT_EQ(dropped->length, 10u);
  EXPECT_EQ(dropped->drop_after, 6u);
  auto normal = releases.answer("GET", "/macos/artifact/a.zip");
  EXPECT_EQ(normal->length, 10u);
  EXPECT_EQ(normal->drop_after, std::nullopt);

  // The metadata has its own queue.
  std::ofstream(folder / "latest.json") << "{}";
  releases.push_metadata_fault({ReleaseFault::Kind::status, 500, 0});
  // The archive request finds the archive queue empty and leaves the metadata fault in place.
  EXPECT_EQ(releases.answer("GET", "/macos/artifact/a.zip")->status, 200);
  EXPECT_EQ(releases.answer("GET", "/macos/artifact/latest.json")->status, 500);
  EXPECT_EQ(releases.answer("GET", "/macos/artifact/latest.json")->status, 200);
}

}  // namespace
}  // namespace devservice
