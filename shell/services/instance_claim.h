// One running copy of the application per user configuration folder, as desktop applications
// keep one instance per user: two copies on one store would each overwrite the other's edits.
//
// A normal start claims the folder before it touches anything stored there. It takes an
// exclusive flock on "instance.lock" in the folder: the kernel drops that lock when the
// process ends, however it ends, so a crashed copy never blocks the next start. flock needs no
// write access, so a lock file this user may only read (made read-only, or another account's
// after a restore) is locked all the same; a start that can take no lock at all is refused,
// never run unguarded beside a copy it cannot see. Holding the lock, it binds the datagram
// socket "instance.socket" beside it (a socket left by an ended copy is replaced, any other
// entry there is kept aside; only the lock's holder ever binds), on which later starts send
// their activation.
//
// An activation carries the sender's end of a fresh socket pair (SCM_RIGHTS). The running
// copy answers on it (kRaisedAnswer) once it has raised its window; a copy that closes its
// socket (a quitting one) drops the activations still queued there, which closes their pairs
// unanswered; a copy that does not read (stopped, hung) never answers. So a second start knows
// which of the three it met, and never takes a queued datagram for a raised window.
//
// A start that takes the lock still asks the socket first: a copy that answers there runs on
// a lock file that was removed or replaced under it, and the start activates it as a second
// start does. A lock file that cannot be used (a folder, a link, another account's that this
// user cannot open) is kept aside when no process holds it (instance_lock_file.h).
//
// A start that finds the lock held but no socket to reach (a holder that has not bound it
// yet, or one that is quitting and has removed it) keeps trying the lock and the socket in
// turn within a bound, so that two copies started at once find each other, and a holder that
// ends meanwhile hands the claim to this start. The command-line modes claim nothing.
//
// Everything is owner-only (the folder 0700, the lock file 0600 when ours, the socket 0600).
// A socket path longer than an AF_UNIX address holds is reached through the folder's
// descriptor (/proc/self/fd).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

enum class InstanceRole {
  first,        // holds the lock; socket() receives activations (or is -1, see detail())
  second,       // another copy runs and has been sent an activation: awaitAnswer
  unreachable,  // another copy runs and its socket cannot be reached (detail(), remedy())
  unguarded,    // no home folder: nothing is stored, the start runs alone
  refused,      // no lock can be taken (detail() says why, remedy() what to do): do not run
};

// What a second start learns of its activation.
enum class ActivationAnswer {
  raised,   // the running copy raised its window
  dropped,  // the running copy closed its socket without answering: it is quitting
  none,     // no answer within the bound: the running copy does not read its socket
};

// The activation datagram a second copy sends, and the answer of a copy that raised its window.
inline constexpr std::string_view kActivationMessage = "activate";
inline constexpr std::string_view kRaisedAnswer = "raised";

// A handle: the lock and the socket of the first copy, or the answer channel of a second,
// released when it goes (the application keeps it for the life of the process). One thread.
class InstanceClaim {
 public:
  InstanceClaim() = default;
  ~InstanceClaim();
  InstanceClaim(InstanceClaim&& other) noexcept;
  InstanceClaim& operator=(InstanceClaim&& other) noexcept;

  // Claims `folder` (made 0700 when missing; a link is followed to a folder of this user's).
  // While the lock is held and its holder's socket cannot be reached, tries again until
  // `reachBound` has passed.
  static InstanceClaim claim(const std::string& folder, std::chrono::milliseconds reachBound);

  InstanceRole role() const { return m_role; }
  // Why the claim is not a plain first or second: the system's description with the path; for
  // a first copy without a socket, why it has none; a first copy that kept a stray entry aside
  // says where.
  const std::string& detail() const { return m_detail; }
  // For a refused or unreachable claim, what the user can do about it: a sentence that ends
  // "then start Velmorant again"; empty where the caller knows better (a holder that does not
  // answer).
  const std::string& remedy() const { return m_remedy; }
  // An unreachable claim whose folder is read-only: its holder could bind no socket there.
  bool readOnlyFolder() const { return m_readOnlyFolder; }
  // The first copy's bound socket, non-blocking, close-on-exec; -1 otherwise.
  int socket() const { return m_socket; }
  // The process that holds the lock, for a second or unreachable claim; 0 when unknown.
  pid_t holder() const { return m_holder; }

  // A second claim: waits up to `bound` for the running copy's answer. Any other role: none.
  ActivationAnswer awaitAnswer(std::chrono::milliseconds bound);

  // A first claim: closes the socket and removes it from the folder, so that no later start
  // is told its window was raised; the lock stays held until the claim goes.
  void closeSocket();

 private:
  void release();

  InstanceRole m_role = InstanceRole::unguarded;
  std::string m_detail;
  int m_lock = -1;
  int m_socket = -1;
  int m_answer = -1;  // a second claim's end of the pair it sent
  pid_t m_holder = 0;
  std::string m_folder;
  std::string m_remedy;
  bool m_readOnlyFolder = false;
};

// An activation the first copy received: its sender's answer channel. Answer it once the
// window is raised; one dropped unanswered tells the sender the copy is quitting. Move-only.
class Activation {
 public:
  explicit Activation(int channel) : m_channel(channel) {}
  ~Activation();
  Activation(Activation&& other) noexcept;
  Activation& operator=(Activation&& other) noexcept;

  // Sends kRaisedAnswer (a sender that has gone is no error) and closes the channel.
  void answerRaised();

 private:
  int m_channel = -1;
};

// The folder that the key-value store lives in (its default location's folder); empty when no
// home folder is known.
std::string defaultInstanceFolder();

// Reads every datagram queued on `socket` without blocking: the activations among them, each
// with its answer channel (-1 for one sent without; other datagrams are dropped).
std::vector<Activation> receiveActivations(int socket);

// receiveActivations, dropping every channel unanswered: the number of activations.
int readActivations(int socket);

}  // namespace shell
