// The accounts records: the stored credentials and the login service's request and answer,
// with their JSON forms. Values.
//
// Written forms are compact, members in the order given here. Read forms follow the strict
// rules (lib/strict_json): every member named here present and a string, other members
// ignored, a duplicate key or text after the object makes the whole value unreadable.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace auth {

// The key under which the credentials are stored.
inline constexpr char kAuthSessionKey[] = "auth_session";

// The device's credentials: the account's session identifier and the service's token for it.
struct AuthSession {
  std::string session;
  std::string auth_token;

  bool operator==(const AuthSession&) const = default;
};

struct LoginRequestBody {
  std::string session;

  bool operator==(const LoginRequestBody&) const = default;
};

struct LoginResponseBody {
  std::string auth_token;

  bool operator==(const LoginResponseBody&) const = default;
};

// A session identifier: exactly 64 bytes, each 0-9 or a-f. Nothing is trimmed.
bool is_session_id(std::string_view text);

// A token the service may hand out: non-empty, visible ASCII (0x21-0x7E) only. It goes into
// an "authorization" header and into the store as it stands, so anything else (a space, a
// control or non-ASCII byte) is refused when the answer is read.
bool is_acceptable_token(std::string_view text);

// {"session":…,"auth_token":…}; nullopt only for text that is not UTF-8.
std::optional<std::string> write_auth_session(const AuthSession& session);
std::optional<AuthSession> read_auth_session(std::string_view bytes);

// {"session":…}; nullopt only for text that is not UTF-8.
std::optional<std::string> write_login_request(const LoginRequestBody& body);
// The answer's "auth_token", also refused unless is_acceptable_token holds.
std::optional<LoginResponseBody> read_login_response(std::string_view bytes);

}  // namespace auth
