// The accounts operations: a new session made on this device, a login with an existing
// session at the service, and forgetting the stored credentials.
//
// Each runs as a component task (under the application lock, on the thread that polls it)
// and takes its capabilities by value. Every failure is logged, shown as the one failure alert
// (show_login_failed) and ends the operation without a result; the operation completes only
// once the user has answered that alert, so a caller's busy state lasts until then. A failed
// login or signup leaves an earlier stored session as it was.
//
// Log lines name the step, never the session identifier or the token.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/auth/records.h"
#include "core/capabilities/capabilities.h"
#include "core/capabilities/http.h"
#include "core/capabilities/presentation.h"
#include "lib/async/task.h"

namespace auth {

// Alert messages.
inline constexpr char kUnreachable[] = "Could not reach the auth server.";
inline constexpr char kRejected[] = "The server rejected the login.";
inline constexpr char kUnreadable[] = "The server response could not be read.";
inline constexpr char kNotSaved[] = "Could not save the session locally.";
inline constexpr char kNotCleared[] = "Could not clear the local session.";

// The login path under the service's base URL.
inline constexpr char kLoginPath[] = "/macos/auth/login";

// POSTs the identifier to `base_url` + kLoginPath and stores the answer's token with it.
// `session` is not checked here: the callers accept only a session identifier.
async::Task<std::optional<AuthSession>> login(
    std::string base_url, std::string session, std::shared_ptr<core::HttpCapability> http,
    std::shared_ptr<core::KvStoreCapability> kv,
    std::shared_ptr<core::PresentationDispatcher> presentation);

// A new random session and its derived token, stored; no network request.
async::Task<std::optional<AuthSession>> signup(
    std::shared_ptr<core::KvStoreCapability> kv,
    std::shared_ptr<core::PresentationDispatcher> presentation);

// Deletes the stored credentials; always completes.
async::Task<void> logout(std::shared_ptr<core::KvStoreCapability> kv,
                         std::shared_ptr<core::PresentationDispatcher> presentation);

// Presents the failure alert (group auth, title "Login failed", one "OK" button) and waits for
// its answer; the answer and a failure of the dialog are both ignored.
async::Task<void> show_login_failed(std::shared_ptr<core::PresentationDispatcher> presentation,
                                    std::string message);

// The token a session identifier is given: SHA-256 of its bytes in URL-safe Base64 without
// padding (43 characters).
std::string token_for_session(std::string_view session);

// 32 random bytes from the system's secure source as 64 lowercase hex digits. A random source
// that cannot be set up ends the process.
std::string new_session_id();

}  // namespace auth
