// The ways a HOME that names an existing folder can be written other than as its resolved
// path: through a link to it, with "//" or "/./" before its last component, with a trailing
// "/". Each spelling takes the resolved HOME and returns the other text; the link one makes
// "<home>-link" beside it.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace updater::testing {

struct HomeSpelling {
  const char* name;
  std::function<std::string(const std::string& home)> spell;
};

inline std::vector<HomeSpelling> home_spellings() {
  const auto before_last = [](const std::string& home, const char* separator) {
    const std::size_t slash = home.rfind('/');
    return home.substr(0, slash) + separator + home.substr(slash + 1);
  };
  return {
      {"through a link",
       [](const std::string& home) {
         std::filesystem::create_directory_symlink(home, home + "-link");
         return home + "-link";
       }},
      {"with //", [before_last](const std::string& home) { return before_last(home, "//"); }},
      {"with /./", [before_last](const std::string& home) { return before_last(home, "/./"); }},
      {"with a trailing /", [](const std::string& home) { return home + "/"; }},
  };
}

}  // namespace updater::testing
