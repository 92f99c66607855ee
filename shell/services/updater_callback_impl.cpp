#include "shell/services/updater_callback_impl.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <thread>

#include "core/boundary/crash_point.h"
#include "shell/services/child_process.h"
#include "shell/services/file_tree.h"

namespace shell {

namespace {

bool isSuccessStatus(long status) { return status >= 200 && status < 300; }

// Receives one hop's body: discarded for a redirect, refused for any other answer than 2xx,
// written to the file for a 2xx answer up to the size limit.
struct DownloadSink {
  CURL* easy = nullptr;
  int fd = -1;
  std::uint64_t written = 0;
  std::uint64_t limit = 0;
  long status = 0;       // of the hop, read at its first body bytes
  bool overflowed = false;
  int writeErrno = 0;
};

std::size_t writeDownload(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<DownloadSink*>(user);
  const std::size_t n = size * count;
  if (sink->status == 0) curl_easy_getinfo(sink->easy, CURLINFO_RESPONSE_CODE, &sink->status);
  if (isRedirectStatus(sink->status)) return n;
  if (!isSuccessStatus(sink->status)) return 0;  // not a download: stop receiving
  if (sink->written + n > sink->limit) {
    sink->overflowed = true;
    return 0;
  }
  for (std::size_t done = 0; done < n;) {
    const ssize_t w = ::write(sink->fd, data + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      sink->writeErrno = errno;
      return 0;
    }
    done += static_cast<std::size_t>(w);
  }
  sink->written += n;
  return n;
}

void syncFolderOf(const std::string& path) {
  const int dir = ::open(parentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  (void)::fsync(dir);
  ::close(dir);
}

// Whether this thread may rename entries it does not own in a sticky folder: CAP_FOWNER in
// its effective set (root's, unless a container or a test took it away).
bool overridesOwnership() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  return (data[CAP_TO_INDEX(CAP_FOWNER)].effective & CAP_TO_MASK(CAP_FOWNER)) != 0;
}

// The sticky rule of the swap, which renames the existing `path` in its folder: in a sticky
// folder (mode 1777, as /tmp), only the owner of the folder or of the entry may rename it.
// The file-system user id is this process's effective one (it never sets them apart). A path
// with nothing there yet is made by the copy, and is its own.
bool mayRenameInItsFolder(const std::string& path) {
  struct stat folder {};
  if (::stat(parentOf(path).c_str(), &folder) != 0) return false;
  if ((folder.st_mode & S_ISVTX) == 0) return true;
  struct stat entry {};
  if (::lstat(path.c_str(), &entry) != 0) return errno == ENOENT;
  const uid_t self = ::geteuid();
  return self == folder.st_uid || self == entry.st_uid || overridesOwnership();
}

// Whether `folder` carries the append-only or the immutable inode flag (chattr +a, +i): in
// such a folder an entry can never be renamed or removed, so a trial entry made there would
// stay for good. A file system without inode flags (the ioctl is not supported) has neither.
bool appendOnlyOrImmutable(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;  // the trial's mkdir then fails on its own
  int flags = 0;
  const bool read = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  ::close(fd);
  return read && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

// The kernel's own answer to whether the copy may be made beside `path` and swapped in: a
// trial folder under a random name of its own is made there, renamed to another such name
// (never replacing anything) and removed. It counts what an access test does not: a
// read-only mount, access lists, security modules. The rename asks as the swap does: where
// the file system takes no rename flags (EINVAL, ENOSYS: NFS, many FUSE file systems) the swap
// falls back to plain renames, and so does the trial, to a second fresh name, which nothing
// can be at. An append-only or immutable folder is answered no without a trial, which could
// not be removed there. Starts that ask at once never meet, each with names of its own.
bool folderTakesANewEntryAndARename(const std::string& path, const RenameCall& rename) {
  if (appendOnlyOrImmutable(parentOf(path))) return false;
  const std::string trial = siblingPath(path, "probe");
  if (::mkdir(trial.c_str(), 0700) != 0) return false;
  const std::string renamed = siblingPath(path, "probe");
  bool moved = rename(trial, renamed, RENAME_NOREPLACE) == 0;
  if (!moved && (errno == EINVAL || errno == ENOSYS)) moved = rename(trial, renamed, 0) == 0;
  (void)::rmdir(moved ? renamed.c_str() : trial.c_str());
  return moved;
}

}  // namespace

UpdaterCallbackImpl::UpdaterCallbackImpl(UpdaterOptions options)
    : m_options(std::move(options)), m_noProxy(noProxyHosts()) {
  prepareCurl();
}

bool UpdaterCallbackImpl::refused(const std::string& path) const {
  return isRefusedPath(path,
                       m_options.protectedHomes.empty() ? userHomes() : m_options.protectedHomes);
}

bool UpdaterCallbackImpl::fail(const char* prefix, const std::string& description) const {
  if (m_options.out) m_options.out(std::string("[updater] ") + prefix + description + "\n");
  return false;
}

bool UpdaterCallbackImpl::download_file(const std::string& url, const std::string& dest_path) {
  static constexpr const char* kPrefix = "download failed: ";
  UrlCheck check = checkUrl(url);
  if (check.verdict == UrlVerdict::unparsable) return false;  // silently, like the platform
  if (check.verdict == UrlVerdict::refused) {
    return fail(kPrefix, "only https, or http to this computer, may be downloaded: " + url);
  }
  if (dest_path.empty() || dest_path.back() == '/') {
    return fail(kPrefix, describe(EISDIR, dest_path));
  }

  std::string temp = parentOf(dest_path) + "/." + baseOf(dest_path) + ".download-XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return fail(kPrefix, describe(errno, dest_path));
  auto abandon = [&](const std::string& description) {
    ::close(fd);
    ::unlink(temp.c_str());
    return fail(kPrefix, description);
  };

  CurlEasy easy(curl_easy_init());
  if (!easy) return abandon(describe(ENOMEM, dest_path));
  CheckedUrl current = std::move(*check.url);
  HttpHop hop{"GET", {}, {}};
  for (int redirects = 0;; ++redirects) {
    DownloadSink sink;
    sink.easy = easy.get();
    sink.fd = fd;
    sink.limit = m_options.http.maxDownloadBytes;
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_reset(easy.get());
    CurlList headers = configureHop(easy.get(), current, hop, m_options.http, m_noProxy,
                                    std::chrono::milliseconds(0));
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &writeDownload);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(easy.get(), CURLOPT_ERRORBUFFER, errorText);
    const CURLcode rc = performWithIdleLimit(easy.get(), m_options.http);
    const long status = responseStatus(easy.get());

    if (sink.overflowed) {
      return abandon("larger than " + std::to_string(sink.limit) + " bytes: " + dest_path);
    }
    if (sink.writeErrno != 0) return abandon(describe(sink.writeErrno, dest_path));
    if (status != 0 && !isSuccessStatus(status) && !isRedirectStatus(status)) {
      return abandon("HTTP status " + std::to_string(status));
    }
    if (rc != CURLE_OK) {
      return abandon(std::string(errorText[0] != '\0' ? errorText : curl_easy_strerror(rc)) +
                     ": " + dest_path);
    }
    if (isRedirectStatus(status)) {
      auto location = locationHeader(easy.get());
      if (!location) return abandon("HTTP status " + std::to_string(status));
      if (redirects >= m_options.http.maxRedirects) {
        return abandon("too many redirects: " + url);
      }
      UrlCheck next = checkRedirect(current, *location);
      if (next.verdict != UrlVerdict::ok) {
        return abandon("refused redirect from " + url);
      }
      hop = followRedirect(hop, status, current, *next.url);
      current = std::move(*next.url);
      continue;
    }
    break;
  }

  if (::fsync(fd) != 0) return abandon(describe(errno, dest_path));
  ::close(fd);
  if (::rename(temp.c_str(), dest_path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return fail(kPrefix, describe(err, dest_path));
  }
  syncFolderOf(dest_path);
  return true;
}

bool UpdaterCallbackImpl::fs_move(const std::string& from, const std::string& to) {
  static constexpr const char* kPrefix = "move failed: ";
  for (const auto* path : {&from, &to}) {
    if (refused(*path)) return fail(kPrefix, "refused path: " + *path);
  }
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return fail(kPrefix, describe(errno, from));

  // Into a sibling of the destination first: a rename on one file system, a complete copy
  // across file systems. The destination is untouched until then.
  const std::string staging = siblingPath(to, "moving");
  bool copied = false;
  if (::rename(from.c_str(), staging.c_str()) != 0) {
    if (errno != EXDEV) return fail(kPrefix, describe(errno, to));
    std::string error;
    if (!copyTree(from, staging, error)) return fail(kPrefix, error);
    copied = true;
  }
  bool replaced = false;
  std::string error;
  if (!swapIntoPlace(staging, to, replaced, error, m_options.rename)) {
    if (copied) {
      removeTree(staging);
    } else {
      (void)::rename(staging.c_str(), from.c_str());
    }
    return fail(kPrefix, error);
  }
  if (replaced) removeTree(staging);  // the old destination
  if (copied) removeTree(from);
  return true;
}

bool UpdaterCallbackImpl::fs_copy_dir(const std::string& from, const std::string& to) {
  static constexpr const char* kPrefix = "copy_dir failed: ";
  for (const auto* path : {&from, &to}) {
    if (refused(*path)) return fail(kPrefix, "refused path: " + *path);
  }
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return fail(kPrefix, describe(errno, from));

  // Phase 1: copy into a sibling of the destination. The destination is untouched. The crash
  // points (test builds only) let a test kill the process in each phase and find the
  // destination whole.
  const std::string staging = siblingPath(to, "copying");
  std::string error;
  const auto afterFirstFile = [] { core::crash_point("copy.after_first_file"); };
  if (!copyTree(from, staging, error, afterFirstFile)) return fail(kPrefix, error);

  // Phase 2: the copy is complete; before the swap.
  core::crash_point("copy.before_swap");
  bool replaced = false;
  if (!swapIntoPlace(staging, to, replaced, error, m_options.rename)) {
    removeTree(staging);
    return fail(kPrefix, error);
  }

  // Phase 3: after the swap; the old destination, now at the sibling, goes.
  core::crash_point("copy.after_swap");
  if (replaced) removeTree(staging);
  return true;
}

bool UpdaterCallbackImpl::fs_remove(const std::string& path) {
  if (refused(path)) return false;
  return removeTree(path);
}

bool UpdaterCallbackImpl::spawn_detached(const std::string& path,
                                         const std::vector<std::string>& args) {
  const pid_t pid = spawnChild(path, args, ChildGrouping::ownSession);
  if (pid < 0) return fail("spawn_detached failed: ", describe(-pid, path));
  // Reaped in the background, so it leaves no zombie behind once it ends.
  try {
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  } catch (...) {
    // Without a thread it stays a zombie until we exit; it has started all the same.
  }
  return true;
}

std::int32_t UpdaterCallbackImpl::spawn_and_wait(const std::string& path,
                                                 const std::vector<std::string>& args,
                                                 std::uint32_t timeout_ms) {
  const pid_t pid = spawnChild(path, args, ChildGrouping::ownProcessGroup);
  if (pid < 0) return -1;
  const ChildOutcome outcome =
      waitForChild(pid, std::chrono::milliseconds(timeout_ms), m_options.killGrace);
  return outcome.exited ? outcome.status : -1;
}

bool UpdaterCallbackImpl::can_replace(const std::string& bundle_path) {
  if (refused(bundle_path)) return false;  // fs_copy_dir refuses it
  std::string trimmed = bundle_path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  return mayRenameInItsFolder(trimmed) && folderTakesANewEntryAndARename(trimmed, m_options.rename);
}

bool UpdaterCallbackImpl::wait_for_pid_exit(std::uint32_t pid) {
  // 0 would test our process group, and our own pid never ends while we wait.
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT32_MAX) ||
      static_cast<pid_t>(pid) == ::getpid()) {
    return false;
  }
  waitForProcessGone(static_cast<pid_t>(pid), m_options.pidPollInterval);
  return true;
}

}  // namespace shell
