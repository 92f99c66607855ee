// Update locations: where the installed application is, which file in a bundle is its
// executable, where a staged build lives and where a downloaded archive goes. Computed fresh
// at each use from the text of paths alone (the disk is not consulted, nothing is created).
//
// Paths are bytes as the file system has them: a path that is not UTF-8 is kept as it is.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace updater {

inline constexpr std::string_view kStagingId = "com.kestrune.velmorant.app.staging";
inline constexpr std::string_view kBundleName = "Velmorant.app";
inline constexpr std::string_view kArchiveName = "Velmorant.app.zip";
inline constexpr std::string_view kDefaultExecutableName = "Velmorant";
inline constexpr std::string_view kDefaultInstalledBundle = "/Applications/Velmorant.app";

// What the rules read from the process: the running executable's path (none when it cannot
// be determined), the home folder (none without one), the XDG data and cache homes (none when
// not given) and the temporary folder. A value; from_process() reads them, tests build their
// own.
struct Environment {
  std::optional<std::string> executable;
  std::optional<std::string> home;
  std::optional<std::string> data_home;
  std::optional<std::string> cache_home;
  std::string temp_dir = "/tmp";

  // The executable from /proc/self/exe; home from HOME when it is set, not empty and
  // absolute, else the user database's entry for the real user id; data_home and cache_home
  // from XDG_DATA_HOME and XDG_CACHE_HOME when absolute; the temporary folder from TMPDIR when
  // absolute, else "/tmp".
  static Environment from_process();
};

// Text-only path helpers. parent: the path without its last component (trailing "/" ignored);
// none for "/" and "". stem: the last component without its last extension; none when the
// path ends in "/", ".", ".." or is empty.
std::optional<std::string> text_parent(std::string_view path);
std::optional<std::string> text_stem(std::string_view path);
// `base` and `component` with one "/" between them.
std::string join(std::string_view base, std::string_view component);

// Three parents of the executable, or "/Applications/Velmorant.app" when there is no
// executable or too few parents.
std::string installed_bundle_path(const Environment& env);
// The bundle holding the running executable, only when the executable sits in
// "<name>.app/Contents/MacOS/": otherwise none, and self-update is off for this run (a
// binary in a build folder would otherwise name the checkout as its bundle).
std::optional<std::string> running_bundle(const Environment& env);
// bundle/Contents/MacOS/<stem of the bundle's last component (trailing "/" ignored), when it
// is UTF-8, else "Velmorant">.
std::string bundle_executable(std::string_view bundle);
// The per-user folders the update files live in, as user defaults map to the XDG base
// folders: the data folder is data_home, else home/.local/share; the cache folder cache_home,
// else home/.cache. None when neither is known.
std::optional<std::string> data_folder(const Environment& env);
std::optional<std::string> cache_folder(const Environment& env);
// The base folder of the update files: the data folder (staging) or cache folder (downloads),
// or the temporary folder without one; then the staging identifier.
std::string staging_root(const Environment& env);
std::string cache_root(const Environment& env);
// <data folder>/com.kestrune.velmorant.app.staging/staged/Velmorant.app
std::string staged_bundle_path(const Environment& env);
// <cache folder>/com.kestrune.velmorant.app.staging/updates/<version>/Velmorant.app.zip
std::string download_path(const Environment& env, std::string_view version_text);

}  // namespace updater
