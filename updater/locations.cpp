#include "updater/locations.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "core/boundary/utf8.h"

namespace updater {
namespace {

std::string_view without_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

std::optional<std::string> user_database_home() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

std::optional<std::string> self_executable() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    if (static_cast<std::size_t>(n) < buffer.size()) {
      return std::string(buffer.data(), static_cast<std::size_t>(n));
    }
    if (buffer.size() >= (1u << 20)) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

// The variable's value when it is an absolute path.
std::optional<std::string> absolute_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::string(value);
}

}  // namespace

Environment Environment::from_process() {
  Environment env;
  env.executable = self_executable();
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') {
    env.home = std::string(home);
  } else {
    env.home = user_database_home();
  }
  env.data_home = absolute_variable("XDG_DATA_HOME");
  env.cache_home = absolute_variable("XDG_CACHE_HOME");
  const char* tmp = std::getenv("TMPDIR");
  env.temp_dir = (tmp != nullptr && tmp[0] == '/') ? std::string(tmp) : std::string("/tmp");
  return env;
}

std::optional<std::string> text_parent(std::string_view path) {
  path = without_trailing_slashes(path);
  if (path.empty() || path == "/") return std::nullopt;
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::string();
  std::string_view parent = without_trailing_slashes(path.substr(0, slash));
  if (parent.empty()) return std::string("/");
  return std::string(parent);
}

std::optional<std::string> text_stem(std::string_view path) {
  if (path.empty() || path.back() == '/') return std::nullopt;
  const std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

std::string join(std::string_view base, std::string_view component) {
  std::string out(base);
  if (!out.empty() && out.back() != '/') out += '/';
  out += component;
  return out;
}

std::string installed_bundle_path(const Environment& env) {
  if (!env.executable) return std::string(kDefaultInstalledBundle);
  std::optional<std::string> path = *env.executable;
  for (int i = 0; i < 3 && path; ++i) path = text_parent(*path);
  if (!path) return std::string(kDefaultInstalledBundle);
  return *path;
}

std::optional<std::string> running_bundle(const Environment& env) {
  if (!env.executable || env.executable->empty() || env.executable->front() != '/') {
    return std::nullopt;
  }
  const std::string& exe = *env.executable;
  if (exe.back() == '/') return std::nullopt;
  auto macos = text_parent(exe);
  if (!macos || !macos->ends_with("/Contents/MacOS")) return std::nullopt;
  auto contents = text_parent(*macos);
  if (!contents) return std::nullopt;
  auto bundle = text_parent(*contents);
  if (!bundle || *bundle == "/") return std::nullopt;
  const std::size_t slash = bundle->rfind('/');
  const std::string_view name = std::string_view(*bundle).substr(slash + 1);
  if (name.size() <= 4 || !name.ends_with(".app")) return std::nullopt;
  return bundle;
}

std::string bundle_executable(std::string_view bundle) {
  std::optional<std::string> stem = text_stem(without_trailing_slashes(bundle));
  std::string name = (stem && !stem->empty() && core::is_valid_utf8(*stem))
                         ? *stem
                         : std::string(kDefaultExecutableName);
  return join(join(bundle, "Contents/MacOS"), name);
}

std::optional<std::string> data_folder(const Environment& env) {
  if (env.data_home) return env.data_home;
  if (env.home) return join(*env.home, ".local/share");
  return std::nullopt;
}

std::optional<std::string> cache_folder(const Environment& env) {
  if (env.cache_home) return env.cache_home;
  if (env.home) return join(*env.home, ".cache");
  return std::nullopt;
}

std::string staging_root(const Environment& env) {
  return join(data_folder(env).value_or(env.temp_dir), kStagingId);
}

std::string cache_root(const Environment& env) {
  return join(cache_folder(env).value_or(env.temp_dir), kStagingId);
}

std::string staged_bundle_path(const Environment& env) {
  return join(join(staging_root(env), "staged"), kBundleName);
}

std::string download_path(const Environment& env, std::string_view version_text) {
  return join(join(join(cache_root(env), "updates"), version_text), kArchiveName);
}

}  // namespace updater
