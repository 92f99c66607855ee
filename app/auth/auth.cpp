/*
 * Runs the accounts operations as coroutines over the capabilities passed in. login writes the
 * request body with the records writers, posts it through the HTTP capability, reads the token
 * from the answer and stores identifier and token under kAuthSessionKey. signup makes a random
 * identifier with libsodium and derives its token locally before storing both. logout deletes the
 * key. At each failing step the operation logs a fixed line, awaits show_login_failed with one of
 * the header's messages and returns nullopt. The store is written only as the last step, so an
 * earlier failure leaves the stored session untouched.
 */
#include "app/auth/auth.h"

#include <sodium.h>

#include <utility>
#include <vector>

#include "core/boundary/log.h"
#include "core/capabilities/fatal.h"

namespace auth {
namespace {

// Copies the characters byte for byte with no change of encoding, so the bytes sent and stored are
// exactly the JSON text.
core::Bytes to_bytes(const std::string& text) { return core::Bytes(text.begin(), text.end()); }

// Called at the top of each function here that uses libsodium, so callers never have to set it up
// first.
void ensure_sodium() {
  // Thread-safe and idempotent; a failure means no secure random source.
  if (sodium_init() < 0) core::fatal("sodium_init failed");
}

}  // namespace

std::string token_for_session(std::string_view session) {
  ensure_sodium();
  // 32 bytes, the SHA-256 output size.
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(session.data()),
                     session.size());
  constexpr int kVariant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  // For 32 bytes without padding the macro gives 44: the 43 Base64 characters plus the terminating
  // NUL that sodium_bin2base64 writes. The returned string is built up to that NUL.
  char encoded[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, kVariant)];
  sodium_bin2base64(encoded, sizeof encoded, digest, sizeof digest, kVariant);
  return std::string(encoded);
}

std::string new_session_id() {
  ensure_sodium();
  // 32 random bytes give 64 hex digits, the length is_session_id demands.
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  // 65 bytes: two digits per byte plus the NUL that sodium_bin2hex appends. Only the 64 digits go
  // into the result.
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  // Wipes the raw random bytes from the stack once their hex form exists; after this, only their
  // size is used.
  sodium_memzero(bytes, sizeof bytes);
  return std::string(hex, sizeof bytes * 2);
}

async::Task<void> show_login_failed(std::shared_ptr<core::PresentationDispatcher> presentation,
                                    std::string message) {
  std::vector<core::DialogButton> buttons;
  buttons.push_back(core::DialogButton{core::DialogButtonId::ok, "OK"});
  std::string title = "Login failed";
  (void)co_await presentation->present_dialog(core::PresentationGroup::auth, std::move(title),
                                              std::move(message), std::move(buttons));
}

async::Task<std::optional<AuthSession>> login(
    std::string base_url, std::string session, std::shared_ptr<core::HttpCapability> http,
    std::shared_ptr<core::KvStoreCapability> kv,
    std::shared_ptr<core::PresentationDispatcher> presentation) {
  core::log_line("auth::login: entry");
  const std::optional<std::string> body = write_login_request(LoginRequestBody{session});
  if (!body) {
    // Unreachable for a checked identifier (it is ASCII); nothing is sent.
    core::log_line("auth::login: HTTP transport failure");
    co_await show_login_failed(presentation, kUnreachable);
    co_return std::nullopt;
  }
  core::HttpRequest request;
  request.method = core::HttpMethod::Post;
  request.url = base_url + kLoginPath;
  request.headers = {{"content-type", "application/json"}};
  request.body = to_bytes(*body);

  core::log_line("auth::login: posting to server");
  // An error result means no response came back at all. This is kept apart from a response that
  // arrived with a bad status.
  core::CapabilityResult<core::HttpResponse> answered = co_await http->request(std::move(request));
  if (!answered) {
    core::log_line("auth::login: HTTP transport failure");
    co_await show_login_failed(presentation, kUnreachable);
    co_return std::nullopt;
  }
  const core::HttpResponse& response = answered.value();
  // Any status outside 200-299 ends here before the body is read, even when the body would parse.
  // Status 0 counts as no answer from the server and gets kUnreachable; every other status, such
  // as 401 or 300, gets kRejected.
  if (response.status < 200 || response.status > 299) {
    core::log_line("auth::login: non-2xx status: " + std::to_string(response.status));
    co_await show_login_failed(presentation, response.status == 0 ? kUnreachable : kRejected);
    co_return std::nullopt;
  }
  // A view into the response held by `answered`, which stays in the coroutine frame until the
  // function returns, so the body is not copied.
  const std::string_view text(reinterpret_cast<const char*>(response.body.data()),
                              response.body.size());
  // Fails on a duplicate key, text after the object, a missing or non-string auth_token, or a
  // token with anything other than visible ASCII.
  std::optional<LoginResponseBody> parsed = read_login_response(text);
  if (!parsed) {
    core::log_line("auth::login: response parse failure");
    co_await show_login_failed(presentation, kUnreadable);
    co_return std::nullopt;
  }

  // `session` is moved in here and not read again.
  AuthSession stored{std::move(session), std::move(parsed->auth_token)};
  // Both members are ASCII here (a checked token, a checked identifier), so writing succeeds.
  const std::optional<std::string> blob = write_auth_session(stored);
  bool saved = false;
  // The store is tried only when the record could be written. A failed write and a failed set both
  // lead to the kNotSaved alert, and the earlier stored value stays.
  if (blob) saved = (co_await kv->set(kAuthSessionKey, to_bytes(*blob))).ok();
  if (!saved) {
    core::log_line("auth::login: KV set failure");
    co_await show_login_failed(presentation, kNotSaved);
    co_return std::nullopt;
  }
  core::log_line("auth::login: success");
  co_return stored;
}

async::Task<std::optional<AuthSession>> signup(
    std::shared_ptr<core::KvStoreCapability> kv,
    std::shared_ptr<core::PresentationDispatcher> presentation) {
  std::string session = new_session_id();
  core::log_line("auth::signup: entry");
  // `session` is copied, not moved, because the token is derived from it in the same braced
  // initializer. That initializer runs after the first member has already been built from it.
  AuthSession stored{session, token_for_session(session)};
  const std::optional<std::string> blob = write_auth_session(stored);
  core::CapabilityResult<void> set = co_await kv->set(kAuthSessionKey, to_bytes(*blob));
  if (!set) {
    core::log_line("auth::signup: KV set failure");
    co_await show_login_failed(presentation, kNotSaved);
    co_return std::nullopt;
  }
  core::log_line("auth::signup: success");
  co_return stored;
}

async::Task<void> logout(std::shared_ptr<core::KvStoreCapability> kv,
                         std::shared_ptr<core::PresentationDispatcher> presentation) {
  core::log_line("auth::logout: entry");
  // A failed delete is only reported to the user. The function returns normally either way, so its
  // caller cannot learn from it whether the key is gone.
  core::CapabilityResult<void> deleted = co_await kv->delete_(kAuthSessionKey);
  if (!deleted) {
    core::log_line("auth::logout: KV delete failure");
    co_await show_login_failed(presentation, kNotCleared);
  }
}

}  // namespace auth
