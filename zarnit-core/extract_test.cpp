/*
 * Runs extract_archive on a corpus of hostile archives and on archives built here with ZipMaker,
 * checking both the failure it returns and what it leaves on disk. Each test gets its own
 * temporary root from the fixture, and the destination sits two folders below it, so a listing of
 * the root shows anything written outside. Results are compared as a Listing, a sorted set of
 * relative paths, so the order in which entries were made does not matter. Several tests also call
 * the public Zarnit().unzip, which may report a failure only as ZarnitError::Io.
 */
#include "zarnit-core/extract.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include "zarnit-core/testing/zip_maker.h"
#include "zarnit-core/zarnit.h"

namespace result {
// Readable failures in test output.
void PrintTo(const Result<void, zarnit::ExtractFailure>& r, std::ostream* os) {
  *os << (r.ok() ? std::string("ok") : zarnit::describe(r.error()) + " (kind " +
                                           std::to_string(static_cast<int>(r.error().kind)) + ")");
}
}  // namespace result

namespace zarnit {
namespace {

namespace fs = std::filesystem;
using Kind = ExtractFailure::Kind;
using Listing = std::set<std::string>;
using testing::ZipMaker;

const fs::path kCorpus = fs::path(ZARNIT_TESTDATA_DIR) / "zip";

// Everything below `dir`, without following links: folders end in "/", links show their target.
Listing list_tree(const fs::path& dir) {
  Listing out;
  // A missing destination, as after a failure before anything is made, lists as empty instead of
  // making the iterator throw.
  if (!fs::exists(fs::symlink_status(dir))) return out;
  // The iterator follows no directory links by default, so a link such as "L -> ." is listed once
  // and never descended into.
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    const auto rel = it->path().lexically_relative(dir).generic_string();
    // This is checked before is_directory, which follows links; otherwise a link to a folder would
    // be listed as a folder.
    if (it->is_symlink()) {
      out.insert(rel + " -> " + fs::read_symlink(it->path()).string());
    } else if (it->is_directory()) {
      out.insert(rel + "/");
    } else {
      out.insert(rel);
    }
  }
  return out;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

unsigned perms_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  // lstat reads a link's own mode, not its target's. The 07777 mask keeps the set-user-id,
  // set-group-id and sticky bits, so a set-user-id bit that was kept would show up in the Modes
  // test.
  return st.st_mode & 07777;
}

unsigned current_umask() {
  // The umask can only be read by setting it, so it is set to 0 and restored on the next line.
  const mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

// Each test extracts into root/outer/dest, so anything that escapes lands in root/outer or
// root and shows in the listing of root.
class ExtractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep parallel runs and separate tests from sharing a root;
    // the remove_all below clears whatever an earlier run left behind.
    root_ = fs::temp_directory_path() /
            ("zarnit-unzip-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "outer");
    fs::create_directories(root_ / "archives");
    dest_ = root_ / "outer" / "dest";
  }
  void TearDown() override {
    // Folders may have been made read-only by the archives under test.
    for (auto& e : fs::recursive_directory_iterator(root_)) {
      // Links are skipped so that nothing outside root has its permissions changed. Adding
      // owner_all lets remove_all empty folders the archive made read-only, such as "ro" in the
      // Modes test.
      if (e.is_directory() && !e.is_symlink()) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add);
    }
    fs::remove_all(root_);
  }

  // Entries of root that are neither the destination, below it, nor set up by the test.
  Listing outside_destination() const {
    Listing out;
    for (const auto& e : list_tree(root_)) {
      // "outer/" and "archives/" are made by SetUp, and the prefixes hide the destination,
      // everything below it and the archives. A file that escaped to, for example, "outer/x" would
      // stay in the result.
      if (e != "outer/" && e != "archives/" && !e.starts_with("outer/dest") && !e.starts_with("archives/")) {
        out.insert(e);
      }
    }
    return out;
  }

  std::string archive(const std::string& name) const { return (root_ / "archives" / name).string(); }

  fs::path root_;
  fs::path dest_;
};

using ExtractOutcome = result::Result<void, ExtractFailure>;
// A default-constructed Result; the expected successes are written as this value.
const ExtractOutcome kOk;
ExtractOutcome failed(Kind kind, std::string entry) {
  return result::Err{ExtractFailure{kind, std::move(entry)}};
}

TEST_F(ExtractTest, HostileCorpus) {
  struct Case {
    const char* archive;
    ExtractOutcome outcome;
    Listing dest;  // what the destination holds afterwards
  };
  // Entries before the failing one stay on disk, which is why many listings hold only "first". In
  // link_chain, "L -> ." is kept and M, which goes through L, is refused. In link_chain_reversed,
  // M comes first and is refused, so nothing is made. crc_mismatch leaves "bad" on disk because
  // the file is written before its checksum turns out wrong.
  const Case cases[] = {
      {"dot_prefix.zip", kOk, {"App/", "App/file"}},
      {"double_slash.zip", kOk, {"a/", "a/b"}},
      {"parent_name.zip", failed(Kind::unsafe_path, "../x"), {"first"}},
      {"inner_parent.zip", failed(Kind::unsafe_path, "a/../b"), {"first"}},
      {"absolute_name.zip", failed(Kind::unsafe_path, "/etc/x"), {"first"}},
      {"dot_name.zip", failed(Kind::unsafe_path, "."), {"first"}},
      {"dot_folder.zip", failed(Kind::unsafe_path, "./"), {"first"}},
      {"link_sibling.zip", kOk, {"App/", "App/A/", "App/A/file", "App/Current -> A"}},
      {"link_absolute.zip", failed(Kind::unsafe_link, "L"), {"first"}},
      {"link_climb.zip", failed(Kind::unsafe_link, "App/L"), {"App/"}},
      {"link_up_inside.zip", kOk, {"lib/", "lib/x", "App/", "App/Lib -> ../lib/x"}},
      {"link_chain.zip", failed(Kind::unsafe_link, "M"), {"L -> ."}},
      {"link_chain_reversed.zip", failed(Kind::unsafe_link, "M"), {}},
      {"link_chain_deeper.zip", failed(Kind::unsafe_link, "N"), {"d/", "d/L -> ."}},
      {"link_target_nul.zip", failed(Kind::unsafe_link, "L"), {}},
      {"link_target_long.zip", failed(Kind::unsafe_link, "L"), {}},
      {"link_target_not_utf8.zip", failed(Kind::unsafe_link, "L"), {}},
      {"file_under_link.zip", failed(Kind::through_link, "L/x"), {"real/", "L -> real"}},
      {"folder_under_link.zip", failed(Kind::through_link, "L/sub/"), {"real/", "L -> real"}},
      {"empty_file.zip", kOk, {"empty"}},
      {"crc_mismatch.zip", failed(Kind::read_entry, "bad"), {"good", "bad"}},
      {"not_a_zip.zip", failed(Kind::open_archive, ""), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    // Each case starts without a destination, so one archive's leftovers cannot pass or fail the
    // next case.
    fs::remove_all(dest_);
    EXPECT_EQ(extract_archive((kCorpus / c.archive).string(), dest_.string()), c.outcome);
    EXPECT_EQ(list_tree(dest_), c.dest);
    EXPECT_EQ(outside_destination(), Listing{});
    // The public call reports every failure as Io.
    fs::remove_all(dest_);
    // This runs in a fresh destination. Only success versus failure and the Io code are compared
    // here, not the listing.
    const auto verdict = Zarnit().unzip((kCorpus / c.archive).string(), dest_.string());
    EXPECT_EQ(verdict.ok(), c.outcome.ok());
    if (!verdict.ok()) {
      EXPECT_EQ(verdict.error(), ZarnitError::Io);
    }
  }
  fs::remove_all(dest_);
  // This checks that the empty entry is a zero-length file, not merely present.
  ASSERT_EQ(extract_archive((kCorpus / "empty_file.zip").string(), dest_.string()), kOk);
  EXPECT_EQ(fs::file_size(dest_ / "empty"), 0u);
}

TEST_F(ExtractTest, ExtractedContentMatches) {
  std::string big(300000, '\0');
  // A nine-letter pattern is shifted up by one every 1000 bytes, so the data compresses but does
  // not repeat, and a chunk written at the wrong offset changes the content. Example: i = 2500
  // gives 'velmorant'[7] + 2.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>("velmorant"[i % 9] + i / 1000);
  // The same data is stored deflated and uncompressed (deflate=false), so both read paths are
  // checked.
  ZipMaker(archive("content.zip"))
      .file("deflated", big)
      .file("stored", big, 0100644, /*deflate=*/false)
      .file("App/file", "f")
      .close();
  ASSERT_EQ(extract_archive(archive("content.zip"), dest_.string()), kOk);
  EXPECT_EQ(read_file(dest_ / "deflated"), big);
  EXPECT_EQ(read_file(dest_ / "stored"), big);
  EXPECT_EQ(read_file(dest_ / "App/file"), "f");
}

TEST_F(ExtractTest, Modes) {
  ASSERT_EQ(extract_archive((kCorpus / "modes.zip").string(), dest_.string()), kOk);
  struct Case {
    const char* path;
    unsigned perms;
  };
  // An entry with no mode gets 0666 less the umask; for example, umask 022 gives 0644.
  const Case cases[] = {
      {"App/Contents", 0755},
      {"App/Contents/tool", 0755},
      {"App/Contents/plain", 0666 & ~current_umask()},  // no mode: the default
      {"App/Contents/setuid", 0755},                    // set-user-id dropped
      {"ro", 0555},                                     // applied after its own file
      {"ro/inside", 0444},
      {"dos/readonly.txt", 0444},
      {"dos/plain.txt", 0664},
  };
  for (const auto& c : cases) EXPECT_EQ(perms_of(dest_ / c.path), c.perms) << c.path;
  // The content of ro/inside shows the file was written even though its folder ends at 0555.
  EXPECT_EQ(read_file(dest_ / "ro/inside"), "i");
}

TEST_F(ExtractTest, OverAnEarlierExtraction) {
  ZipMaker(archive("first.zip"))
      .folder("App/")
      .file("App/file", "one", 0100755)
      .file("App/old", "kept")
      .link("App/link", "file")
      .link("App/was_link", "file")
      .file("App/dir/inner", "gone")
      .close();
  ZipMaker(archive("second.zip"))
      .folder("App/")
      .file("App/file", "two", 0100644)
      .link("App/link", "old")
      .file("App/was_link", "now a file")
      .link("App/dir", "old")
      .file("victim_link", "new")
      .close();
  // After this first extraction, App/dir is a folder holding "inner" and App/was_link is a link.
  ASSERT_EQ(extract_archive(archive("first.zip"), dest_.string()), kOk);
  // A link left in the destination that points outside it: replaced, never written through.
  std::ofstream(root_ / "outer" / "victim") << "untouched";
  // "../victim" resolves to outer/victim, outside the destination; a file entry of the same name
  // must not open through this link.
  fs::create_symlink("../victim", dest_ / "victim_link");

  ASSERT_EQ(extract_archive(archive("second.zip"), dest_.string()), kOk);
  // App/old is absent from second.zip yet kept. App/dir was a folder with content and is now a
  // link, so "inner" is gone. App/was_link and victim_link are now regular files.
  EXPECT_EQ(list_tree(dest_), (Listing{"App/", "App/file", "App/old", "App/link -> old",
                                       "App/was_link", "App/dir -> old", "victim_link"}));
  EXPECT_EQ(read_file(dest_ / "App/file"), "two");
  // The mode follows the newer entry, from 0755 to 0644, not the file already there.
  EXPECT_EQ(perms_of(dest_ / "App/file"), 0644u);
  EXPECT_EQ(read_file(dest_ / "App/was_link"), "now a file");
  EXPECT_EQ(read_file(dest_ / "victim_link"), "new");
  EXPECT_EQ(read_file(root_ / "outer" / "victim"), "untouched");
}

// A link chain spread over two extractions into one destination never leads outside, in
// whichever order its links arrive: a ".." after a name is refused, since a later archive may
// turn that name into a link.
TEST_F(ExtractTest, LinkChainAcrossExtractions) {
  struct Case {
    const char* name;
    std::function<void(ZipMaker&)> first;
    ExtractOutcome first_outcome;
    std::function<void(ZipMaker&)> second;
    ExtractOutcome second_outcome;
    Listing dest;
  };
  // Case three: with real folders, b/c/../../../x taken from a is dest/x, inside. Once a/b/c
  // becomes "../..", a/b/c is the destination itself and the same target climbs out of it. So a/A
  // is refused when it arrives, even though the folder is real at that moment.
  const Case cases[] = {
      {"link to . first",
       [](ZipMaker& z) { z.link("L", "."); }, kOk,
       [](ZipMaker& z) { z.link("M", "L/../outside"); }, failed(Kind::unsafe_link, "M"),
       {"L -> ."}},
      {"folder first, then made a link to .",
       [](ZipMaker& z) { z.folder("d/").link("A", "d/../x"); }, failed(Kind::unsafe_link, "A"),
       [](ZipMaker& z) { z.link("d", "."); }, kOk,
       {"d -> ."}},
      {"deeper: a folder two levels down later made a link upwards",
       [](ZipMaker& z) { z.folder("a/b/c/").link("a/A", "b/c/../../../x"); },
       failed(Kind::unsafe_link, "a/A"),
       [](ZipMaker& z) { z.link("a/b/c", "../.."); }, kOk,
       {"a/", "a/b/", "a/b/c -> ../.."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dest_);
    {
      // Both archives are finished and their builders destroyed before either is extracted.
      ZipMaker first(archive("first.zip"));
      c.first(first);
      first.close();
      ZipMaker second(archive("second.zip"));
      c.second(second);
      second.close();
    }
    EXPECT_EQ(extract_archive(archive("first.zip"), dest_.string()), c.first_outcome);
    EXPECT_EQ(extract_archive(archive("second.zip"), dest_.string()), c.second_outcome);
    EXPECT_EQ(list_tree(dest_), c.dest);
    // Writing through every link left behind stays inside.
    for (const auto& entry : list_tree(dest_)) {
      const auto arrow = entry.find(" -> ");
      if (arrow == std::string::npos) continue;
      // A probe is written through each link left behind; if a link resolved outside, the probe
      // would land in outer or root and show in outside_destination.
      std::ofstream(dest_ / entry.substr(0, arrow) / "probe") << "p";
    }
    EXPECT_EQ(outside_destination(), Listing{});
  }
}

// Deep archives are extracted within a small descriptor limit: the folder chain keeps a
// bounded number of handles and walks again to folders it no longer holds.
TEST_F(ExtractTest, DeepFoldersNeedFewDescriptors) {
  std::string deep;
  // 300 nested folders: holding one descriptor per folder would need far more than the limit of 64
  // set below.
  for (int i = 0; i < 300; ++i) deep += "d/";
  std::string half;
  for (int i = 0; i < 150; ++i) half += "d/";
  ZipMaker(archive("deep.zip"))
      .file(deep + "one", "1")
      .file(half + "side/two", "2")  // beside the kept handles: walked from the root
      .file(deep + "three", "3")
      .file("top", "t")
      .file(deep.substr(0, deep.size() - 2) + "four", "4")  // just above the deepest
      .close();

  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct rlimit lowered = saved;
  // Only the soft limit is lowered, so it can be raised back to the saved value without privilege.
  lowered.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  const ExtractOutcome outcome = extract_archive(archive("deep.zip"), dest_.string());
  // The limit is restored before any ASSERT can return, so a failure does not leave later tests
  // limited to 64 descriptors.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);

  ASSERT_EQ(outcome, kOk);
  const fs::path at = dest_ / deep;
  EXPECT_EQ(read_file(at / "one"), "1");
  EXPECT_EQ(read_file(dest_ / half / "side/two"), "2");
  EXPECT_EQ(read_file(at / "three"), "3");
  EXPECT_EQ(read_file(dest_ / "top"), "t");
  EXPECT_EQ(read_file(dest_ / deep.substr(0, deep.size() - 2) / "four"), "4");
}

TEST_F(ExtractTest, DestinationAndItsParentsMayBeLinksAndAreMade) {
  fs::create_directories(root_ / "outer" / "real");
  fs::create_directory_symlink("real", root_ / "outer" / "dest");
  ZipMaker(archive("a.zip")).file("x", "x").close();
  // dest_ is a link to "real", and made/here does not exist, so the call must follow the link and
  // create both folders below "real".
  EXPECT_EQ(extract_archive(archive("a.zip"), (dest_ / "made" / "here").string()), kOk);
  EXPECT_EQ(read_file(root_ / "outer/real/made/here/x"), "x");
}

TEST_F(ExtractTest, FailuresOfTheArchiveOrTheWay) {
  ZipMaker(archive("a.zip")).file("x", "x").close();
  // "x" is written as a file, then "x/y" needs x to be a folder. That is a write failure, not
  // through_link, since x is not a link.
  ZipMaker(archive("folder_over_file.zip")).file("x", "x").file("x/y", "y").close();
  std::ofstream(root_ / "outer" / "file") << "a file";
  struct Case {
    const char* what;
    std::string src, dest;
    ExtractOutcome outcome;
  };
  const Case cases[] = {
      {"missing archive", archive("missing.zip"), dest_.string(), failed(Kind::open_archive, "")},
      {"archive is a folder", root_.string(), dest_.string(), failed(Kind::open_archive, "")},
      {"entry where a file is", archive("folder_over_file.zip"), dest_.string(),
       failed(Kind::write, "x/y")},
      {"destination is a file", archive("a.zip"), (root_ / "outer" / "file").string(),
       failed(Kind::create_destination, "")},
      {"destination below a file", archive("a.zip"), (root_ / "outer" / "file" / "d").string(),
       failed(Kind::create_destination, "")},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_archive(c.src, c.dest), c.outcome) << c.what;
  fs::remove_all(dest_);
  // This runs on a removed destination: a missing archive must fail before the destination folder
  // is created.
  EXPECT_EQ(extract_archive(archive("missing.zip"), dest_.string()), failed(Kind::open_archive, ""));
  EXPECT_FALSE(fs::exists(dest_)) << "a missing archive makes no destination";

  const auto verdict = Zarnit().unzip(archive("missing.zip"), dest_.string());
  ASSERT_FALSE(verdict.ok());
  EXPECT_EQ(message(verdict.error()), "io error reading artifact");
}

TEST(ExtractFailure, Describe) {
  // Both unsafe kinds share the same text, naming the entry.
  EXPECT_EQ(describe({Kind::unsafe_path, "../x"}), "unsafe zip entry path: ../x");
  EXPECT_EQ(describe({Kind::unsafe_link, "L"}), "unsafe zip entry path: L");
}

}  // namespace
}  // namespace zarnit
