#include "shell/services/instance_claim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>
#include <utility>

#include "shell/services/file_tree.h"
#include "shell/services/kv_store_callback_impl.h"
#include "shell/services/owner_only.h"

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

// The first copy's socket, bound in place of whatever was left at its path; -1 and `error`
// when it cannot be had.
int bindSocket(const std::string& folder, std::string& error) {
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
  // Only the lock's holder binds, so what is there is a socket of an ended copy.
  if (::unlink(address.path().c_str()) != 0 && errno != ENOENT) {
    error = describe(errno, address.path());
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

enum class Sent { delivered, noListener, failed };

// One activation to the lock holder's socket. A full queue counts as delivered: the holder has
// activations waiting that it has not read yet.
Sent sendActivation(const std::string& folder, std::string& error) {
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
  const ssize_t sent = ::sendto(fd, kActivationMessage.data(), kActivationMessage.size(),
                                MSG_DONTWAIT | MSG_NOSIGNAL, address.addr(), address.length());
  const int err = errno;
  ::close(fd);
  if (sent >= 0 || err == EAGAIN || err == EWOULDBLOCK) return Sent::delivered;
  error = describe(err, address.path());
  // Not bound yet by a holder that is starting, or left by one that ended.
  return (err == ENOENT || err == ECONNREFUSED) ? Sent::noListener : Sent::failed;
}

}  // namespace

InstanceClaim::~InstanceClaim() { release(); }

InstanceClaim::InstanceClaim(InstanceClaim&& other) noexcept
    : m_role(other.m_role),
      m_detail(std::move(other.m_detail)),
      m_lock(std::exchange(other.m_lock, -1)),
      m_socket(std::exchange(other.m_socket, -1)) {}

InstanceClaim& InstanceClaim::operator=(InstanceClaim&& other) noexcept {
  if (this != &other) {
    release();
    m_role = other.m_role;
    m_detail = std::move(other.m_detail);
    m_lock = std::exchange(other.m_lock, -1);
    m_socket = std::exchange(other.m_socket, -1);
  }
  return *this;
}

void InstanceClaim::release() {
  if (m_socket >= 0) ::close(m_socket);
  if (m_lock >= 0) ::close(m_lock);
  m_socket = m_lock = -1;
}

InstanceClaim InstanceClaim::claim(const std::string& folder,
                                   std::chrono::milliseconds reachBound) {
  InstanceClaim claim;
  if (folder.empty()) {
    claim.m_detail = "no home folder";
    return claim;
  }
  if (!secureFolder(folder)) {
    claim.m_detail = "not a folder of this user's: " + folder;
    return claim;
  }
  const std::string lockPath = folder + "/" + kLockName;
  claim.m_lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (claim.m_lock < 0) {
    claim.m_detail = describe(errno, lockPath);
    return claim;
  }
  if (!ownAndTighten(claim.m_lock, false, 0600)) {
    claim.release();
    claim.m_detail = "not a file of this user's: " + lockPath;
    return claim;
  }

  const auto deadline = std::chrono::steady_clock::now() + reachBound;
  for (;;) {
    if (::flock(claim.m_lock, LOCK_EX | LOCK_NB) == 0) {
      claim.m_role = InstanceRole::first;
      claim.m_socket = bindSocket(folder, claim.m_detail);
      return claim;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      claim.m_detail = describe(errno, lockPath);
      claim.release();
      return claim;
    }
    std::string error;
    const Sent sent = sendActivation(folder, error);
    if (sent == Sent::delivered || sent == Sent::failed ||
        std::chrono::steady_clock::now() >= deadline) {
      claim.m_role = sent == Sent::delivered ? InstanceRole::second : InstanceRole::unreachable;
      claim.m_detail = sent == Sent::delivered ? std::string() : error;
      claim.release();
      return claim;
    }
    std::this_thread::sleep_for(kRetryStep);
  }
}

std::string defaultInstanceFolder() {
  const std::string store = defaultKvStorePath();
  return store.empty() ? std::string() : parentOf(store);
}

int readActivations(int socket) {
  int activations = 0;
  char buffer[64];
  for (;;) {
    const ssize_t got = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT | MSG_TRUNC);
    if (got < 0) {
      if (errno == EINTR) continue;
      return activations;
    }
    const auto size = std::min(static_cast<std::size_t>(got), sizeof buffer);
    if (std::string_view(buffer, size) == kActivationMessage) ++activations;
  }
}

}  // namespace shell
