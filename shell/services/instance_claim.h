// One running copy of the application per user configuration folder, as desktop applications
// keep one instance per user: two copies on one store would each overwrite the other's edits.
//
// A normal start claims the folder before it touches anything stored there. It takes an
// exclusive flock on "instance.lock" in the folder: the kernel drops that lock when the
// process ends, however it ends, so a crashed copy never blocks the next start. Holding the
// lock, it binds the datagram socket "instance.socket" beside it (a socket left by an ended
// copy is replaced; only the lock's holder ever binds), on which later starts send their
// activation. A start that finds the lock held sends one activation there and is a second
// copy; until the holder's socket answers it keeps trying the lock and the socket in turn
// within a bound, so that two copies started at once find each other, and a holder that ends
// meanwhile hands the claim to this start. The command-line modes claim nothing.
//
// Everything is owner-only (the folder 0700, the lock file and the socket 0600). A socket path
// longer than an AF_UNIX address holds is reached through the folder's descriptor
// (/proc/self/fd).
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace shell {

enum class InstanceRole {
  first,        // holds the lock; socket() receives activations (or is -1, see detail())
  second,       // another copy holds the lock and has been sent an activation
  unreachable,  // another copy holds the lock and did not take an activation within the bound
  unguarded,    // no lock could be taken at all (no folder, no lock file, no flock): run alone
};

// The activation datagram a second copy sends.
inline constexpr std::string_view kActivationMessage = "activate";

// A handle: the lock and the socket of the first copy, released when it goes (the application
// keeps it for the life of the process). One thread.
class InstanceClaim {
 public:
  InstanceClaim() = default;
  ~InstanceClaim();
  InstanceClaim(InstanceClaim&& other) noexcept;
  InstanceClaim& operator=(InstanceClaim&& other) noexcept;

  // Claims `folder` (made 0700 when missing). A second copy's activation is retried until
  // `reachBound` has passed.
  static InstanceClaim claim(const std::string& folder, std::chrono::milliseconds reachBound);

  InstanceRole role() const { return m_role; }
  // Why the claim is not a plain first or second: the system's description with the path; for
  // a first copy without a socket, why it has none.
  const std::string& detail() const { return m_detail; }
  // The first copy's bound socket, non-blocking, close-on-exec; -1 otherwise.
  int socket() const { return m_socket; }

 private:
  void release();

  InstanceRole m_role = InstanceRole::unguarded;
  std::string m_detail;
  int m_lock = -1;
  int m_socket = -1;
};

// The folder that the key-value store lives in (its default location's folder); empty when no
// home folder is known.
std::string defaultInstanceFolder();

// Reads every datagram queued on `socket` without blocking: the number of activations among
// them (other datagrams are dropped).
int readActivations(int socket);

}  // namespace shell
