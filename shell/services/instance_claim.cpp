#include "shell/services/instance_claim.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <thread>
#include <utility>

#include "shell/services/file_tree.h"
#include "shell/services/kv_store_callback_impl.h"
#include "shell/services/instance_lock_file.h"
#include "shell/services/owner_only.h"
#include "shell/services/proc_locks.h"

namespace shell {

namespace {

constexpr const char* kLockName = "instance.lock";
constexpr const char* kSocketName = "instance.socket";
// Between two tries of a second copy: short against a start's duration.
constexpr std::chrono::milliseconds kRetryStep{20};

// The socket's address. A path too long for sun_path goes through an O_PATH descriptor of the
// folder, which stays open while the address is in use.
class SocketAddress {
 public:
  explicit SocketAddress(const std::string& folder) {
    m_addr.sun_family = AF_UNIX;
    std::string path = folder + "/" + kSocketName;
    if (path.size() >= sizeof m_addr.sun_path) {
      m_dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (m_dir < 0) {
        m_error = describe(errno, folder);
        return;
      }
      path = "/proc/self/fd/" + std::to_string(m_dir) + "/" + kSocketName;
    }
    std::memcpy(m_addr.sun_path, path.c_str(), path.size() + 1);
    m_length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    m_path = folder + "/" + kSocketName;
  }
  ~SocketAddress() {
    if (m_dir >= 0) ::close(m_dir);
  }
  SocketAddress(const SocketAddress&) = delete;
  SocketAddress& operator=(const SocketAddress&) = delete;

  bool ok() const { return m_length > 0; }
  const std::string& error() const { return m_error; }
  const sockaddr* addr() const { return reinterpret_cast<const sockaddr*>(&m_addr); }
  socklen_t length() const { return m_length; }
  // The path as the user knows it, for messages and for removing a stale socket.
  const std::string& path() const { return m_path; }

 private:
  sockaddr_un m_addr{};
  socklen_t m_length = 0;
  int m_dir = -1;
  std::string m_path;
  std::string m_error;
};

// What a stray entry at the socket's path is, for messages.
std::string kindOf(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISREG(st.st_mode)) return "a file";
  if (S_ISLNK(st.st_mode)) return "a link";
  return "not a socket";
}

// Clears the socket's path for the lock's holder: a socket left by an ended copy is removed
// (only the holder binds, so none is in use); anything else is kept aside beside it as
// "instance.socket.stray-<UTC time>", said in `note`. False with `error` when it cannot be.
bool clearSocketPath(const std::string& path, std::string& note, std::string& error) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    error = describe(errno, path);
    return false;
  }
  if (S_ISSOCK(st.st_mode)) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    error = describe(errno, path);
    return false;
  }
  const std::string aside = asideName(path, "stray");
  if (::rename(path.c_str(), aside.c_str()) != 0) {
    error = describe(errno, path) + " (" + kindOf(st) + ", not a socket)";
    return false;
  }
  note = "a stray entry at " + path + " (" + kindOf(st) + ") was kept aside as " + aside;
  return true;
}

// The first copy's socket, bound in place of whatever was left at its path; -1 and `error`
// when it cannot be had.
int bindSocket(const std::string& folder, std::string& note, std::string& error) {
  SocketAddress address(folder);
  if (!address.ok()) {
    error = address.error();
    return -1;
  }
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = describe(errno, address.path());
    return -1;
  }
  if (!clearSocketPath(address.path(), note, error)) {
    ::close(fd);
    return -1;
  }
  if (::bind(fd, address.addr(), address.length()) != 0) {
    error = describe(errno, address.path());
    ::close(fd);
    return -1;
  }
  // Owner-only like every file of the folder (the umask made it wider); the folder's own 0700
  // already keeps others out, so a failure here changes nothing.
  (void)::chmod(address.path().c_str(), 0600);
  return fd;
}

enum class Sent { delivered, noListener, full, failed };

// What is at the socket's path, when it is not a socket: for the message of a start that
// cannot reach it.
std::string strayNote(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || S_ISSOCK(st.st_mode)) return {};
  return " (" + kindOf(st) + " is there, not a socket)";
}

// One activation to the lock holder's socket, carrying `channel` (the far end of the
// sender's pair). A full queue is a holder that does not read: failed.
Sent sendActivation(const std::string& folder, int channel, std::string& error) {
  SocketAddress address(folder);
  if (!address.ok()) {
    error = address.error();
    return Sent::failed;
  }
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = describe(errno, address.path());
    return Sent::failed;
  }
  iovec data{const_cast<char*>(kActivationMessage.data()), kActivationMessage.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_name = const_cast<sockaddr*>(address.addr());
  message.msg_namelen = address.length();
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &channel, sizeof channel);
  const ssize_t sent = ::sendmsg(fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
  const int err = errno;
  ::close(fd);
  if (sent >= 0) return Sent::delivered;
  if (err == EAGAIN || err == EWOULDBLOCK) {
    error = "its activation queue is full: " + address.path();
    return Sent::full;
  }
  error = describe(err, address.path()) + strayNote(address.path());
  // Not bound yet by a holder that is starting, removed by one that is quitting, or left by
  // one that ended.
  return (err == ENOENT || err == ECONNREFUSED) && strayNote(address.path()).empty()
             ? Sent::noListener
             : Sent::failed;
}

// The process holding the lock on the file open at `lockFd`, from /proc/locks; 0 when none is
// found. Needs no access to the file beyond the open descriptor.
pid_t flockHolder(int lockFd) {
  struct stat st {};
  if (::fstat(lockFd, &st) != 0) return 0;
  const auto holders =
      lockHoldersIn(readProcLocks().value_or(""), lockedFileOf(st.st_dev, st.st_ino));
  return holders.empty() || holders.front() < 0 ? 0 : holders.front();
}

// What the user can do about a configuration folder that cannot be used, as it is now.
std::string folderRemedy(const std::string& folder) {
  struct stat st {};
  const std::string again = ", then start Velmorant again";
  const bool linked = ::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  if (char* real = linked ? ::realpath(folder.c_str(), nullptr) : nullptr; real != nullptr) {
    const SwappableFolder swappable = swappableFolderOn(real);
    ::free(real);
    if (!swappable.folder.empty()) {
      return "Move the folder that " + folder + " links to out of " + swappable.folder +
             ", or make " + swappable.folder + " a folder that only you (or root) can change" +
             again;
    }
  }
  if (::stat(folder.c_str(), &st) != 0) {
    return "Make " + folder + " a folder of yours (mkdir -p -m 700 " + folder + ")" + again;
  }
  if (!S_ISDIR(st.st_mode)) return "Move " + folder + " away (Velmorant makes the folder)" + again;
  if (st.st_uid != ::geteuid()) {
    std::string me = accountOfProcess(::getpid());
    if (me.starts_with("uid ")) me = me.substr(4);  // chown takes the number
    return "Give " + folder + " to your account (sudo chown -R " + me + " " + folder + ")" + again;
  }
  if (const std::string readOnly = readOnlyReason(folder); !readOnly.empty()) {
    return writableFolderRemedy(folder, readOnly);
  }
  return "Make " + folder + " a folder of yours that only you can write (chmod 700 " + folder +
         ")" + again;
}

}  // namespace

InstanceClaim::~InstanceClaim() { release(); }

InstanceClaim::InstanceClaim(InstanceClaim&& other) noexcept
    : m_role(other.m_role),
      m_detail(std::move(other.m_detail)),
      m_lock(std::exchange(other.m_lock, -1)),
      m_socket(std::exchange(other.m_socket, -1)),
      m_answer(std::exchange(other.m_answer, -1)),
      m_holder(other.m_holder),
      m_folder(std::move(other.m_folder)),
      m_remedy(std::move(other.m_remedy)),
      m_readOnlyFolder(other.m_readOnlyFolder) {}

InstanceClaim& InstanceClaim::operator=(InstanceClaim&& other) noexcept {
  if (this != &other) {
    release();
    m_role = other.m_role;
    m_detail = std::move(other.m_detail);
    m_lock = std::exchange(other.m_lock, -1);
    m_socket = std::exchange(other.m_socket, -1);
    m_answer = std::exchange(other.m_answer, -1);
    m_holder = other.m_holder;
    m_folder = std::move(other.m_folder);
    m_remedy = std::move(other.m_remedy);
    m_readOnlyFolder = other.m_readOnlyFolder;
  }
  return *this;
}

void InstanceClaim::release() {
  if (m_socket >= 0) ::close(m_socket);
  if (m_lock >= 0) ::close(m_lock);
  if (m_answer >= 0) ::close(m_answer);
  m_socket = m_lock = m_answer = -1;
}

void InstanceClaim::closeSocket() {
  if (m_socket < 0) return;
  ::close(m_socket);
  m_socket = -1;
  // Only the lock's holder binds there, and this claim still holds the lock.
  SocketAddress address(m_folder);
  struct stat st {};
  if (::lstat(address.path().c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
    (void)::unlink(address.path().c_str());
  }
}

ActivationAnswer InstanceClaim::awaitAnswer(std::chrono::milliseconds bound) {
  if (m_answer < 0) return ActivationAnswer::none;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd waiting{m_answer, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(std::max<long>(0, left.count())));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return ActivationAnswer::none;
    char buffer[16];
    const ssize_t got = ::recv(m_answer, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got > 0 && std::string_view(buffer, static_cast<std::size_t>(got)) == kRaisedAnswer) {
      return ActivationAnswer::raised;
    }
    return ActivationAnswer::dropped;  // closed unanswered, or answered with anything else
  }
}

InstanceClaim InstanceClaim::claim(const std::string& folder,
                                   std::chrono::milliseconds reachBound) {
  InstanceClaim claim;
  if (folder.empty()) {
    claim.m_detail = "no home folder";
    return claim;
  }
  claim.m_role = InstanceRole::refused;
  // A read-only folder whose lock file exists can still be locked.
  if (std::string why; !secureFolder(folder, FolderUse::read, why)) {
    claim.m_detail = "the configuration folder cannot be used: " + why;
    claim.m_remedy = folderRemedy(folder);
    return claim;
  }
  claim.m_folder = folder;
  const std::string lockPath = folder + "/" + kLockName;
  InstanceLockFile lock = openInstanceLockFile(folder, lockPath);
  claim.m_lock = lock.fd;
  if (claim.m_lock < 0) {
    claim.m_detail = lock.error;
    claim.m_remedy = lock.remedy;
    return claim;
  }

  const auto deadline = std::chrono::steady_clock::now() + reachBound;
  for (;;) {
    const bool locked = ::flock(claim.m_lock, LOCK_EX | LOCK_NB) == 0;
    if (!locked && errno == EINTR) continue;
    if (!locked && errno != EWOULDBLOCK) {
      claim.m_detail = "the lock cannot be taken: " + describe(errno, lockPath);
      claim.m_remedy = "Set XDG_CONFIG_HOME to a folder on a file system that takes locks (a " +
                       std::string("local disk), then start Velmorant again");
      claim.release();
      return claim;
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
      claim.m_detail = describe(errno, "socketpair");
      claim.m_role = InstanceRole::unreachable;
      claim.m_holder = locked ? 0 : flockHolder(claim.m_lock);
      claim.release();
      return claim;
    }
    // Holding the lock, a start still asks the socket: a running copy whose lock file was
    // removed or replaced (a cleaning user, a restore) holds a lock on a file that is gone
    // from the folder, and answers there.
    std::string error;
    const Sent sent = sendActivation(folder, pair[1], error);
    ::close(pair[1]);  // the copy in flight keeps that end open until the holder reads it
    if (locked && (sent == Sent::noListener || sent == Sent::failed)) {
      ::close(pair[0]);
      claim.m_role = InstanceRole::first;
      std::string socketNote;
      std::string socketError;
      claim.m_socket = bindSocket(folder, socketNote, socketError);
      const std::string& socketDetail = claim.m_socket >= 0 ? socketNote : socketError;
      claim.m_detail = lock.note.empty() || socketDetail.empty() ? lock.note + socketDetail
                                                                 : lock.note + "; " + socketDetail;
      return claim;
    }
    const std::string readOnly = sent == Sent::noListener ? readOnlyReason(folder) : "";
    if (sent == Sent::delivered || sent == Sent::failed || sent == Sent::full ||
        !readOnly.empty() || std::chrono::steady_clock::now() >= deadline) {
      claim.m_holder = locked ? 0 : flockHolder(claim.m_lock);
      claim.release();
      if (sent == Sent::delivered) {
        claim.m_role = InstanceRole::second;
        claim.m_detail.clear();
        claim.m_answer = pair[0];
        return claim;
      }
      ::close(pair[0]);
      claim.m_role = InstanceRole::unreachable;
      if (!readOnly.empty()) {
        // Its holder could bind no socket in the folder, and will not: no wait helps.
        claim.m_readOnlyFolder = true;
        claim.m_detail = "its configuration folder " + folder + " is " + readOnly +
                         ", so no copy can be reached there to bring its window to the front";
        std::string then = writableFolderRemedy(folder, readOnly);
        then[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(then[0])));
        claim.m_remedy = "Use the window of the copy that runs, or quit it and " + then;
      } else {
        claim.m_detail = error;
      }
      return claim;
    }
    ::close(pair[0]);
    std::this_thread::sleep_for(kRetryStep);
  }
}

std::string defaultInstanceFolder() {
  const std::string store = defaultKvStorePath();
  return store.empty() ? std::string() : parentOf(store);
}

Activation::~Activation() {
  if (m_channel >= 0) ::close(m_channel);
}

Activation::Activation(Activation&& other) noexcept
    : m_channel(std::exchange(other.m_channel, -1)) {}

Activation& Activation::operator=(Activation&& other) noexcept {
  if (this != &other) {
    if (m_channel >= 0) ::close(m_channel);
    m_channel = std::exchange(other.m_channel, -1);
  }
  return *this;
}

void Activation::answerRaised() {
  if (m_channel < 0) return;
  (void)::send(m_channel, kRaisedAnswer.data(), kRaisedAnswer.size(),
               MSG_DONTWAIT | MSG_NOSIGNAL);
  ::close(m_channel);
  m_channel = -1;
}

std::vector<Activation> receiveActivations(int socket) {
  std::vector<Activation> activations;
  for (;;) {
    char buffer[64];
    iovec data{buffer, sizeof buffer};
    alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t got = ::recvmsg(socket, &message, MSG_DONTWAIT | MSG_TRUNC | MSG_CMSG_CLOEXEC);
    if (got < 0) {
      if (errno == EINTR) continue;
      return activations;
    }
    // Every descriptor that came along is taken (and closed unless it is the channel).
    std::vector<int> received;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
      if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
      const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (std::size_t i = 0; i < count; ++i) {
        int fd = -1;
        std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
        received.push_back(fd);
      }
    }
    const auto size = std::min(static_cast<std::size_t>(got), sizeof buffer);
    const bool activation = std::string_view(buffer, size) == kActivationMessage;
    const bool oneChannel = received.size() == 1 && (message.msg_flags & MSG_CTRUNC) == 0;
    if (activation) activations.emplace_back(oneChannel ? received.front() : -1);
    for (const int fd : received) {
      if (!(activation && oneChannel)) ::close(fd);
    }
  }
}

int readActivations(int socket) { return static_cast<int>(receiveActivations(socket).size()); }

}  // namespace shell
