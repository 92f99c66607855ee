#include "updater/events.h"

#include "core/boundary/debug_form.h"
#include "core/boundary/log.h"

namespace updater::events {
namespace {

void emit(std::string_view name, std::string_view rest) {
  std::string line = "[updater] event=updater.";
  line += name;
  line += ' ';
  line += escape_controls(rest);
  core::log_raw_line(line);
}

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

}  // namespace

std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    // C1 controls are U+0080..U+009F, encoded as 0xC2 0x80..0x9F.
    const bool c1 = c == 0xc2 && i + 1 < text.size() &&
                    static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9f;
    if (is_control(c) || c1) {
      const std::size_t n = c1 ? 2 : 1;
      const std::string quoted = core::debug_text(text.substr(i, n));
      out.append(quoted, 1, quoted.size() - 2);  // without the quotes
      i += n;
    } else {
      out += text[i];
      ++i;
    }
  }
  return out;
}

void state_load_error(std::string_view error) {
  emit("state_load_error", "error=" + std::string(error));
}
void quarantined(const Version& version) { emit("quarantined", "version=" + version.text()); }
void observed_newer(const Version& installed, const Version& advertised) {
  emit("observed_newer", "installed=" + installed.text() + " advertised=" + advertised.text());
}
void not_newer(const Version& installed, const Version& advertised) {
  emit("not_newer", "installed=" + installed.text() + " advertised=" + advertised.text());
}
void metadata_not_newer(const Version& installed, const Version& version) {
  emit("not_newer", "installed=" + installed.text() + " version=" + version.text());
}
void fetch_error(std::string_view error) { emit("fetch_error", "error=" + std::string(error)); }
void download_error(const core::CapabilityError& error) {
  emit("download_error", "error=" + core::debug_form(error));
}
void download_complete(const Version& version) {
  emit("download_complete", "version=" + version.text());
}
void refused(const Version& version, std::string_view reason) {
  emit("refused", "version=" + version.text() + " reason=" + std::string(reason));
}
void stage_error(const core::CapabilityError& error) {
  emit("stage_error", "error=" + core::debug_form(error));
}
void state_save_error(std::string_view error) {
  emit("state_save_error", "error=" + std::string(error));
}
void staged(const Version& version) { emit("staged", "version=" + version.text()); }
void install_folder_not_writable(std::string_view folder) {
  emit("install_folder_not_writable", "folder=" + std::string(folder));
}

void health_probe_pass(const Version& version) {
  emit("health_probe_pass", "version=" + version.text());
}
void health_probe_fail(const Version& version, std::string_view exit_form) {
  emit("health_probe_fail", "version=" + version.text() + " exit=" + std::string(exit_form));
}
void handoff_complete(const Version& version) {
  emit("handoff_complete", "version=" + version.text());
}
void handoff_error(const core::CapabilityError& error) {
  emit("handoff_error", "error=" + core::debug_form(error));
}
void startup_probe_error(std::string_view error) {
  emit("startup_probe_error", "error=" + std::string(error));
}

void wait_pid_error(const core::CapabilityError& error) {
  emit("wait_pid_error", "error=" + core::debug_form(error));
}
void replace_error(const core::CapabilityError& error) {
  emit("replace_error", "error=" + core::debug_form(error));
}

}  // namespace updater::events
