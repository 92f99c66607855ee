// UpdaterCallbackImpl: the updater's files and processes, on POSIX and libcurl.
//
// download_file: libcurl on the calling thread into a mkstemp sibling of the destination,
// fsync-ed and renamed into place; only a 2xx final answer counts, redirects are followed by our
// code under the same scheme rule as the HTTP service; on any failure the sibling is removed and
// the destination stays as it was. fs_move / fs_copy_dir: the source is moved or copied into a
// sibling of the destination, which is swapped into place only once complete (renameat2
// exchange); on failure the destination is intact. fs_remove removes without following links.
// Destructive operations refuse empty and relative paths, ".." components, "/", and the home
// folder and every folder above it. Processes: posix_spawn with absolute paths, pidfd waits;
// wait_for_pid_exit takes a process it may not signal for gone, as kill(pid, 0) says.
// can_replace asks what fs_copy_dir onto that bundle needs, for this process's effective ids:
// a new entry and a rename in the folder that holds it (where the sibling is made and
// swapped), tried with a trial folder that is removed again (renamed plainly where the file
// system takes no rename flags, as the swap then renames; no trial in an append-only or
// immutable folder, where it could not be removed); and in a sticky folder, that the folder
// or the bundle is this user's (or that it may act on others' files), as only then may the
// bundle be renamed.
//
// Failure lines go to `out`: "[updater] download failed: ", "[updater] move failed: ",
// "[updater] copy_dir failed: ", "[updater] spawn_detached failed: " and the description.
// The object keeps no state between calls; calls may overlap.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/boundary/callbacks.h"
#include "shell/services/curl_hop.h"
#include "shell/services/file_tree.h"
#include "shell/services/output_lines.h"

namespace shell {

struct UpdaterOptions {
  HttpLimits http;
  LineWriter out = standardOutputLines();
  // After SIGTERM, how long a timed-out child gets before SIGKILL.
  std::chrono::milliseconds killGrace{2000};
  // wait_for_pid_exit's test interval where the kernel has no pidfds.
  std::chrono::milliseconds pidPollInterval{100};
  // Folders never removed or replaced, with everything above them; empty: the user's home
  // folders (HOME and the user database's entry), read at each call.
  std::vector<std::string> protectedHomes;
  // The renames of the copy's swap and of can_replace's trial.
  RenameCall rename = systemRename;
};

class UpdaterCallbackImpl final : public core::UpdaterCallback {
 public:
  explicit UpdaterCallbackImpl(UpdaterOptions options = {});

  bool download_file(const std::string& url, const std::string& dest_path) override;
  bool fs_move(const std::string& from, const std::string& to) override;
  bool fs_copy_dir(const std::string& from, const std::string& to) override;
  bool fs_remove(const std::string& path) override;
  bool spawn_detached(const std::string& path, const std::vector<std::string>& args) override;
  std::int32_t spawn_and_wait(const std::string& path, const std::vector<std::string>& args,
                              std::uint32_t timeout_ms) override;
  bool wait_for_pid_exit(std::uint32_t pid) override;
  bool can_replace(const std::string& bundle_path) override;

 private:
  bool refused(const std::string& path) const;
  bool fail(const char* prefix, const std::string& description) const;

  const UpdaterOptions m_options;
  const std::string m_noProxy;
};

}  // namespace shell
