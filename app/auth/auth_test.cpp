/*
 * Drives each accounts operation to completion with block_on against the doubles, then checks the
 * returned value, the exact request and stored bytes, the alerts shown and the captured log lines.
 * The fixture gives each test fresh doubles plus a log capture, and do_login logs in at kBase
 * through them. The failure table builds its own doubles for every row, so rows share no store,
 * script or alert list. The dialog double answers at once, so every awaited alert finishes inside
 * block_on.
 */
#include "app/auth/auth.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "app/auth/testing/fake_capabilities.h"
#include "core/boundary/testing/log_capture.h"
#include "lib/async/block_on.h"

namespace auth {
namespace {

using testing::AnsweringDialogs;
using testing::MemoryKv;
using testing::ScriptedHttp;

const std::string kBase = "https://api.example.test";
// Sixty-four '0' characters have the shape of a session identifier (64 lowercase hex digits). It
// serves as the fixed identifier for logins and as the input of the fixed-token check.
const std::string kZeros(64, '0');

class AuthTest : public ::testing::Test {
 protected:
  // Defaults to kZeros, so most tests log in with the same identifier and can predict the request
  // body.
  std::optional<AuthSession> do_login(const std::string& session = kZeros) {
    return async::block_on(login(kBase, session, http, kv, dialogs));
  }
  // The alert messages in the order they were shown, for comparing the whole sequence at once.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& d : dialogs->shown) out.push_back(d.message);
    return out;
  }

  // Collects the log lines the operations write during the test, read back through messages().
  core::LogCapture log;
  std::shared_ptr<ScriptedHttp> http = std::make_shared<ScriptedHttp>();
  std::shared_ptr<MemoryKv> kv = std::make_shared<MemoryKv>();
  std::shared_ptr<AnsweringDialogs> dialogs = std::make_shared<AnsweringDialogs>();
};

// Two signups in a row both succeed with no HTTP request and no alert. The second overwrites the
// stored record, and the identifiers differ because each comes from fresh random bytes.
TEST_F(AuthTest, SignupStoresANewRandomSessionWithItsDerivedToken) {
  const auto first = async::block_on(signup(kv, dialogs));
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(std::regex_match(first->session, std::regex("^[0-9a-f]{64}$")));
  EXPECT_TRUE(std::regex_match(first->auth_token, std::regex("^[A-Za-z0-9_-]{43}$")));
  EXPECT_EQ(first->auth_token, token_for_session(first->session));
  // The stored record is compact JSON with session first and auth_token second.
  EXPECT_EQ(kv->text(kAuthSessionKey), R"({"session":")" + first->session +
                                           R"(","auth_token":")" + first->auth_token + R"("})");
  const auto second = async::block_on(signup(kv, dialogs));
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(first->session, second->session);
  EXPECT_TRUE(http->requests.empty());
  EXPECT_TRUE(dialogs->shown.empty());
  // Pins the derivation for one known input, so any change of hash, alphabet or padding fails
  // here.
  EXPECT_EQ(token_for_session(kZeros), "YOBb0bGVry-UES-nGXpciCiQWIQM58bflpN1a8YlD1U");
}

// A planted "old" value must survive a failing set. Exactly one alert must appear, with the fixed
// title and a single OK button.
TEST_F(AuthTest, AFailedSignupAlertsAndKeepsTheEarlierSession) {
  kv->values[kAuthSessionKey] = {'o', 'l', 'd'};
  kv->fail_set = true;
  EXPECT_EQ(async::block_on(signup(kv, dialogs)), std::nullopt);
  EXPECT_EQ(kv->text(kAuthSessionKey), "old");
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].group, core::PresentationGroup::auth);
  EXPECT_EQ(dialogs->shown[0].title, "Login failed");
  EXPECT_EQ(dialogs->shown[0].message, "Could not save the session locally.");
  EXPECT_EQ(dialogs->shown[0].buttons,
            (std::vector<core::DialogButton>{{core::DialogButtonId::ok, "OK"}}));
  // Exactly two lines are logged: entry and the failure, with no success line after it.
  EXPECT_EQ(log.messages(),
            (std::vector<std::string>{"auth::signup: entry", "auth::signup: KV set failure"}));
}

TEST_F(AuthTest, LoginPostsOneJsonHeaderAndTheSessionThenStoresTheToken) {
  // The one queued answer is consumed by the single request login sends.
  http->answer(200, R"({"auth_token":"tok-1"})");
  const auto stored = do_login();
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(*stored, (AuthSession{kZeros, "tok-1"}));
  ASSERT_EQ(http->requests.size(), 1u);
  const core::HttpRequest& request = http->requests[0];
  EXPECT_EQ(request.method, core::HttpMethod::Post);
  EXPECT_EQ(request.url, kBase + "/macos/auth/login");
  EXPECT_EQ(request.headers,
            (std::vector<core::HttpHeaderPair>{{"content-type", "application/json"}}));
  EXPECT_EQ(std::string(request.body.begin(), request.body.end()),
            R"({"session":")" + kZeros + R"("})");
  EXPECT_EQ(kv->text(kAuthSessionKey),
            R"({"session":")" + kZeros + R"(","auth_token":"tok-1"})");
  EXPECT_EQ(log.messages(),
            (std::vector<std::string>{"auth::login: entry", "auth::login: posting to server",
                                      "auth::login: success"}));
}

// Each row scripts one server answer and checks the alert message and the last log line it must
// produce.
TEST_F(AuthTest, LoginFailuresAlertLogAndStoreNothing) {
  struct Case {
    std::optional<std::uint16_t> status;  // none: the request yields an error
    std::string body;
    std::string log_line;
    std::string message;
  };
  // Bodies with status 200 that fail strict parsing or the token rule give kUnreadable. A status
  // of 0 and a missing response both give kUnreachable. Every other status outside 200-299 gives
  // kRejected.
  const Case cases[] = {
      {200, R"({"other":"x"})", "auth::login: response parse failure", kUnreadable},
      {200, R"({"auth_token":7})", "auth::login: response parse failure", kUnreadable},
      {200, R"({"auth_token":"t"} trailing)", "auth::login: response parse failure", kUnreadable},
      {200, R"({"auth_token":"t","auth_token":"u"})", "auth::login: response parse failure",
       kUnreadable},
      {200, R"({"auth_token":""})", "auth::login: response parse failure", kUnreadable},
      {200, R"({"auth_token":"a b"})", "auth::login: response parse failure", kUnreadable},
      // The body of a rejection is never read, even when it would parse.
      {401, R"({"auth_token":"t"})", "auth::login: non-2xx status: 401", kRejected},
      {500, "", "auth::login: non-2xx status: 500", kRejected},
      {199, "", "auth::login: non-2xx status: 199", kRejected},
      {300, "", "auth::login: non-2xx status: 300", kRejected},
      {0, "", "auth::login: non-2xx status: 0", kUnreachable},
      {std::nullopt, "", "auth::login: HTTP transport failure", kUnreachable},
  };
  for (const Case& c : cases) {
    core::LogCapture case_log;
    auto case_http = std::make_shared<ScriptedHttp>();
    auto case_kv = std::make_shared<MemoryKv>();
    // Plants "old" under the key so each row can check that the failure stored nothing over it.
    case_kv->values[kAuthSessionKey] = {'o', 'l', 'd'};
    auto case_dialogs = std::make_shared<AnsweringDialogs>();
    if (c.status) {
      case_http->answer(*c.status, c.body);
    } else {
      // An error result in place of a response. Its detail text contains "secret", so the loop
      // below proves that transport details never reach the log.
      case_http->answers.push_back(core::capability_error("secret transport detail"));
    }
    const auto result =
        async::block_on(login(kBase, kZeros, case_http, case_kv, case_dialogs));
    EXPECT_EQ(result, std::nullopt) << c.log_line;
    EXPECT_EQ(case_kv->text(kAuthSessionKey), "old") << c.log_line;
    ASSERT_EQ(case_dialogs->shown.size(), 1u) << c.log_line;
    EXPECT_EQ(case_dialogs->shown[0].title, "Login failed");
    EXPECT_EQ(case_dialogs->shown[0].message, c.message) << c.log_line;
    EXPECT_EQ(case_log.messages().back(), c.log_line);
    for (const auto& m : case_log.messages()) {
      EXPECT_EQ(m.find("secret"), std::string::npos) << m;
    }
  }
}

// 201 counts as success and the unknown member is ignored, so the only failure left is the
// store's.
TEST_F(AuthTest, ALoginThatCannotBeSavedAlertsAndKeepsTheEarlierSession) {
  http->answer(201, R"({"auth_token":"t","unknown":true})");
  kv->values[kAuthSessionKey] = {'o', 'l', 'd'};
  kv->fail_set = true;
  EXPECT_EQ(do_login(), std::nullopt);
  EXPECT_EQ(kv->text(kAuthSessionKey), "old");
  EXPECT_EQ(messages(), (std::vector<std::string>{kNotSaved}));
  EXPECT_EQ(log.messages().back(), "auth::login: KV set failure");
}

// First a clean delete with no alert, then a delete failing together with its alert; logout must
// still return.
TEST_F(AuthTest, LogoutDeletesAndAFailureAlertsButStillEnds) {
  kv->values[kAuthSessionKey] = {'x'};
  async::block_on(logout(kv, dialogs));
  EXPECT_FALSE(kv->text(kAuthSessionKey).has_value());
  EXPECT_TRUE(dialogs->shown.empty());

  kv->values[kAuthSessionKey] = {'x'};
  kv->fail_delete = true;
  dialogs->fail = true;  // a failing dialog is ignored too
  async::block_on(logout(kv, dialogs));
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].title, "Login failed");
  EXPECT_EQ(dialogs->shown[0].message, "Could not clear the local session.");
  EXPECT_EQ(log.messages().back(), "auth::logout: KV delete failure");
}

// Runs a login and then a signup on the same store. No captured line may hold either identifier or
// either token.
TEST_F(AuthTest, NoLogLineHoldsTheSessionOrTheToken) {
  http->answer(200, R"({"auth_token":"secret-token"})");
  ASSERT_TRUE(do_login().has_value());
  const auto made = async::block_on(signup(kv, dialogs));
  ASSERT_TRUE(made.has_value());
  for (const auto& m : log.messages()) {
    EXPECT_EQ(m.find(kZeros), std::string::npos) << m;
    EXPECT_EQ(m.find("secret-token"), std::string::npos) << m;
    EXPECT_EQ(m.find(made->session), std::string::npos) << m;
    EXPECT_EQ(m.find(made->auth_token), std::string::npos) << m;
  }
}

}  // namespace
}  // namespace auth
