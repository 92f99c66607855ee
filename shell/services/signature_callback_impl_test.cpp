#include "shell/services/signature_callback_impl.h"

#include <gtest/gtest.h>

#include "shell/services/testing/temp_folder.h"
#include "zarnit-core/testing/test_keys.h"
#include "zarnit-core/testing/zip_maker.h"

namespace shell {
namespace {

using testing::TempFolder;

TEST(SignatureCallbackImpl, VerdictsComeFromTheHelperLibrary) {
  TempFolder dir;
  const auto keys = zarnit::testing::make_key_pair();
  const std::string keyPath = dir.write("key.pem", zarnit::testing::public_key_pem(keys.public_key));
  SignatureCallbackImpl service(
      std::make_shared<zarnit::Zarnit>(zarnit::ZarnitOptions{keyPath}));
  const std::string artifact = dir.write("update.zip", "archive bytes");
  const std::string other = dir.write("other.zip", "other bytes");

  struct Case {
    const char* name;
    std::string path;
    std::string signature;
    core::SignatureVerdict verdict;
  };
  const Case cases[] = {
      {"good", artifact, keys.sign_b64("archive bytes"), core::SignatureVerdict::valid},
      {"not Base64", artifact, "***not base64***", core::SignatureVerdict::invalidEncoding},
      {"another file's", artifact, keys.sign_b64("other bytes"),
       core::SignatureVerdict::badSignature},
      {"missing file", dir / "missing.zip", keys.sign_b64("archive bytes"),
       core::SignatureVerdict::ioError},
  };
  (void)other;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(service.verify(c.path, c.signature), c.verdict);
  }
}

TEST(UnzipCallbackImpl, AGoodArchiveIsQuietAndABadOnePrintsOneLine) {
  TempFolder dir;
  std::vector<std::string> lines;
  UnzipCallbackImpl service(std::make_shared<zarnit::Zarnit>(),
                            [&lines](std::string_view line) { lines.emplace_back(line); });

  const std::string good = dir / "good.zip";
  zarnit::testing::ZipMaker(good).folder("app/").file("app/run", "#!/bin/sh\n", 0100755).close();
  EXPECT_EQ(service.unzip(good, dir / "out"), core::UnzipVerdict::ok);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(TempFolder::read(dir / "out/app/run"), "#!/bin/sh\n");

  const std::string evil = dir / "evil.zip";
  zarnit::testing::ZipMaker(evil).file("../x", "escape").close();
  EXPECT_EQ(service.unzip(evil, dir / "out2"), core::UnzipVerdict::ioError);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "[updater] unzip failed: " +
                          std::string(zarnit::message(zarnit::ZarnitError::Io)) + "\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "x"));
}

}  // namespace
}  // namespace shell
