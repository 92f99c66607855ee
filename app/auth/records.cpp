/*
 * Checks and JSON forms for the accounts records, built on strict_json's Writer and Object. Each
 * writer adds string members in a fixed order and returns nullopt when finish fails. Each reader
 * parses one object and fetches named string members, failing as a whole if the parse or any
 * lookup fails. Only the login answer's token passes through is_acceptable_token.
 */
#include "app/auth/records.h"

#include "lib/strict_json/strict_json.h"

namespace auth {

bool is_session_id(std::string_view text) {
  // Length is checked first, so 63 or 65 characters fail without a scan. Uppercase letters, spaces
  // and a trailing newline then fail the range test.
  if (text.size() != 64) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool is_acceptable_token(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    // Compared as unsigned, so bytes of multibyte UTF-8 such as 0xC3 (0x80 and above) fall outside
    // the range rather than turning negative.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x21 || byte > 0x7e) return false;
  }
  return true;
}

std::optional<std::string> write_auth_session(const AuthSession& session) {
  strict_json::Writer w;
  w.string("session", session.session).string("auth_token", session.auth_token);
  auto text = w.finish();
  if (!text) return std::nullopt;
  return std::move(text).value();
}

std::optional<AuthSession> read_auth_session(std::string_view bytes) {
  auto object = strict_json::Object::parse(bytes);
  if (!object) return std::nullopt;
  auto session = object.value().string("session");
  // Both members are fetched before either is checked; a failure of either drops the whole record.
  auto token = object.value().string("auth_token");
  if (!session || !token) return std::nullopt;
  return AuthSession{std::move(session).value(), std::move(token).value()};
}

std::optional<std::string> write_login_request(const LoginRequestBody& body) {
  strict_json::Writer w;
  w.string("session", body.session);
  auto text = w.finish();
  if (!text) return std::nullopt;
  return std::move(text).value();
}

std::optional<LoginResponseBody> read_login_response(std::string_view bytes) {
  auto object = strict_json::Object::parse(bytes);
  if (!object) return std::nullopt;
  auto token = object.value().string("auth_token");
  if (!token || !is_acceptable_token(token.value())) return std::nullopt;
  return LoginResponseBody{std::move(token).value()};
}

}  // namespace auth
