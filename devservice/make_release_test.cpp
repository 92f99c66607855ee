#include "devservice/make_release.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "devservice/testing/release_keys.h"
#include "updater/metadata.h"
#include "updater/testing/temp_root.h"
#include "zarnit-core/signature.h"
#include "zarnit-core/zarnit.h"

namespace devservice {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text, mode_t mode = 0644) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  ::chmod(path.c_str(), mode);
}

void make_bundle(const fs::path& bundle, const std::string& version) {
  write(bundle / "Contents/MacOS/Velmorant", "#!/bin/sh\nexit 0\n", 0755);
  write(bundle / "Contents/Resources/version", version);
  write(bundle / "Contents/Resources/data/blob.bin", std::string(100000, 'x') + "end", 0600);
  fs::create_symlink("data/blob.bin", bundle / "Contents/Resources/current");
}

// Every entry below `root`: kind, mode and bytes (or link target).
std::map<std::string, std::string> tree_of(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    struct stat st {};
    ::lstat(it->path().c_str(), &st);
    std::ostringstream line;
    line << std::oct << (st.st_mode & 0170777) << " ";
    if (S_ISLNK(st.st_mode)) {
      line << fs::read_symlink(it->path()).string();
    } else if (S_ISREG(st.st_mode)) {
      std::ifstream in(it->path(), std::ios::binary);
      line << in.rdbuf();
    }
    out[fs::relative(it->path(), root).string()] = line.str();
  }
  return out;
}

TEST(MakeRelease, PacksSignsAndPublishes) {
  updater::testing::TempRoot root;
  const fs::path bundle = fs::path(root.path()) / "in/Velmorant.app";
  make_bundle(bundle, "0.1.0.38\n");
  const auto keys = testing::generate_pem_key_pair();
  const std::string key_file = root.path() + "/key.pem";
  testing::write_private_file(key_file, keys.private_pem);

  auto release = make_release({bundle.string(), key_file, root.path() + "/release", ""});
  ASSERT_TRUE(release.ok()) << release.error();
  EXPECT_EQ(release.value().version, "0.1.0.38");
  EXPECT_EQ(release.value().archive_path, root.path() + "/release/Velmorant-0.1.0.38.app.zip");

  std::ifstream latest(root.path() + "/release/latest.json");
  std::stringstream json;
  json << latest.rdbuf();
  auto metadata = updater::parse_metadata(json.str());
  ASSERT_TRUE(metadata.ok()) << json.str();
  EXPECT_EQ(metadata.value().version.text(), "0.1.0.38");
  EXPECT_EQ(metadata.value().app_zip_url, "/macos/artifact/Velmorant-0.1.0.38.app.zip");

  // The helper library accepts the signature with the public half, and not with another key.
  EXPECT_TRUE(zarnit::verify_file_signature(release.value().archive_path,
                                            metadata.value().signature_b64,
                                            zarnit::KeySource{keys.public_pem, {}})
                  .ok());
  const auto other = testing::generate_pem_key_pair();
  EXPECT_FALSE(zarnit::verify_file_signature(release.value().archive_path,
                                             metadata.value().signature_b64,
                                             zarnit::KeySource{other.public_pem, {}})
                   .ok());

  // Unpacked, the archive is the bundle again: names, bytes, modes and the link.
  const fs::path out = fs::path(root.path()) / "out";
  fs::create_directories(out);
  ASSERT_TRUE(zarnit::Zarnit().unzip(release.value().archive_path, out.string()).ok());
  EXPECT_EQ(tree_of(out / "Velmorant.app"), tree_of(bundle));
}

TEST(MakeRelease, RefusesWhatItCannotPublish) {
  updater::testing::TempRoot root;
  const auto keys = testing::generate_pem_key_pair();
  const std::string key_file = root.path() + "/key.pem";
  testing::write_private_file(key_file, keys.private_pem);
  const std::string public_file = root.path() + "/public.pem";
  testing::write_private_file(public_file, keys.public_pem);

  struct Case {
    const char* name;
    std::string version;
    bool escaping_link;
    std::string key;
    std::string error_start;
  };
  const Case cases[] = {
      {"bad version", "1.2.3", false, key_file, "the bundle's version is not a version"},
      {"link out of the bundle", "0.1.0.38", true, key_file, "link leaves the bundle"},
      {"public key given", "0.1.0.38", false, public_file, "not a PKCS#8 PEM private key"},
      {"missing key", "0.1.0.38", false, root.path() + "/none.pem", "cannot read"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path bundle = fs::path(root.path()) / ("b" + std::to_string(n++)) / "Velmorant.app";
    make_bundle(bundle, c.version);
    if (c.escaping_link) fs::create_symlink("../../outside", bundle / "Contents/escape");
    auto release = make_release({bundle.string(), c.key, root.path() + "/release", ""});
    ASSERT_FALSE(release.ok()) << c.name;
    EXPECT_TRUE(release.error().starts_with(c.error_start)) << c.name << ": " << release.error();
  }
}

TEST(MakeRelease, PrivateKeyForms) {
  const auto keys = testing::generate_pem_key_pair();
  EXPECT_TRUE(read_private_key_seed(keys.private_pem).ok());
  EXPECT_EQ(read_private_key_seed(keys.private_pem).value().size(), 32u);
  EXPECT_FALSE(read_private_key_seed(keys.public_pem).ok());
  EXPECT_FALSE(read_private_key_seed("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n").ok());
}

}  // namespace
}  // namespace devservice
