// A fresh temporary folder for one test, removed with everything in it afterwards. With
// `asHome`, HOME and XDG_CONFIG_HOME point into it for the test's duration (the store and the
// updater's refusal rule read them), and are restored after.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace shell::testing {

class TempFolder {
 public:
  explicit TempFolder(bool asHome = false) {
    std::string templ = (std::filesystem::temp_directory_path() / "velmorant-services-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) std::abort();
    m_path = templ;
    if (asHome) {
      std::filesystem::create_directories(m_path + "/home/.config");
      save("HOME", m_oldHome);
      save("XDG_CONFIG_HOME", m_oldXdg);
      ::setenv("HOME", (m_path + "/home").c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", (m_path + "/home/.config").c_str(), 1);
      m_home = true;
    }
  }
  ~TempFolder() {
    if (m_home) {
      restore("HOME", m_oldHome);
      restore("XDG_CONFIG_HOME", m_oldXdg);
    }
    std::error_code ignored;
    // Folders a test made read-only must be writable again to be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
      }
    }
    std::filesystem::remove_all(m_path, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return m_path; }
  std::string operator/(std::string_view name) const { return m_path + "/" + std::string(name); }

  // Writes a file below the folder, making its folders.
  std::string write(std::string_view name, std::string_view content) const {
    const std::string file = *this / name;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
    return file;
  }

  static std::string read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  static void save(const char* name, std::optional<std::string>& slot) {
    if (const char* v = std::getenv(name)) slot = v;
  }
  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }

  std::string m_path;
  bool m_home = false;
  std::optional<std::string> m_oldHome;
  std::optional<std::string> m_oldXdg;
};

}  // namespace shell::testing
