// The updater's event lines: "[updater] event=updater.<name> key=value ...", written through
// core::log_raw_line exactly as the formats below, one line each. Values that may carry
// outside bytes (an error's text, a service's answer) have their control characters escaped
// as core::debug_text escapes them, so no value can end the line or forge another.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/boundary/capability_error.h"
#include "updater/version.h"

namespace updater::events {

// `text` with every control character (C0, DEL, C1) in its debug_text escape; all else as is.
std::string escape_controls(std::string_view text);

void state_load_error(std::string_view error);
void quarantined(const Version& version);
void observed_newer(const Version& installed, const Version& advertised);
// The check ends with nothing to do: the advertised version, or the version the metadata
// names, is not newer than the installed one.
void not_newer(const Version& installed, const Version& advertised);
void metadata_not_newer(const Version& installed, const Version& version);
void fetch_error(std::string_view error);
void download_error(const core::CapabilityError& error);
void download_complete(const Version& version);
void refused(const Version& version, std::string_view reason);
void stage_error(const core::CapabilityError& error);
void state_save_error(std::string_view error);
void staged(const Version& version);
// The folder that holds the installed bundle, which this process may not write: no release is
// downloaded, staged or handed over in this run.
void install_folder_not_writable(std::string_view folder);

void health_probe_pass(const Version& version);
// `exit_form`: "Ok(3)" or "Err(CapabilityError(...))".
void health_probe_fail(const Version& version, std::string_view exit_form);
void handoff_complete(const Version& version);
void handoff_error(const core::CapabilityError& error);
void startup_probe_error(std::string_view error);

void wait_pid_error(const core::CapabilityError& error);
void replace_error(const core::CapabilityError& error);

}  // namespace updater::events
