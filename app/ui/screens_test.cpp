// The entry and manual entry screens on the fake shell.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "app/auth/auth.h"
#include "app/testing/app_harness.h"
#include "app/ui/screens/login_input_screen.h"

namespace app {
namespace {

using testing::AppHarness;
using testing::HarnessOptions;
using testing::kCode;
using testing::answer;

std::size_t dialogs_with(const AppHarness& h, const std::string& message) {
  std::size_t n = 0;
  for (const auto& d : h.dialogs()) n += d.message == message ? 1 : 0;
  return n;
}

// The login requests made so far.
std::vector<core::HttpCall> logins_of(AppHarness& h) {
  std::vector<core::HttpCall> found;
  for (const core::HttpCall& r : h.shell().http->requests()) {
    if (r.method == "POST") found.push_back(r);
  }
  return found;
}

// ---- Entry screen ----

TEST(LoginRootScreenTest, ADoubleClickMakesOneNewSessionThenHome) {
  AppHarness h;
  ASSERT_TRUE(h.wait_for_window("Velmorant - Login"));
  EXPECT_EQ(h.label("login-root-start-without-auth"), "Start with new session");
  EXPECT_EQ(h.label("login-root-login"), "Login");
  ASSERT_TRUE(h.click("login-root-start-without-auth"));
  h.click("login-root-start-without-auth");
  ASSERT_TRUE(h.wait_for_window("Velmorant - Home"));
  // The second click lands while the first new session runs (ignored), or after it has gone
  // home but before the entry screen is removed: then the still-live listener logs and starts
  // a task that the screen's removal drops before it runs. Either way one session is made.
  EXPECT_EQ(h.log_lines_starting("auth::signup: entry"), 1u);
  EXPECT_EQ(h.calls_starting("kv_set auth_session"), 1u);
  EXPECT_FALSE(h.state().signup_in_flight);
  EXPECT_EQ(h.calls_starting("http_request POST"), 0u);  // no login (the note is fetched)
  const auto stored = h.shell().kv->contents().at("auth_session");
  const auto session = auth::read_auth_session(std::string(stored.begin(), stored.end()));
  ASSERT_TRUE(session.has_value());
  EXPECT_TRUE(auth::is_session_id(session->session));
  EXPECT_EQ(h.state().route, Route::home(false));
  for (const auto& m : h.log().messages()) {
    EXPECT_EQ(m.find(session->session), std::string::npos) << m;
    EXPECT_EQ(m.find(session->auth_token), std::string::npos) << m;
  }
}

// The store refuses the first write: the new session is not made.
HarnessOptions failing_first_set() {
  HarnessOptions options;
  options.prepare = [](core::FakeShell& shell) { shell.kv->set_ok.push(false); };
  return options;
}

TEST(LoginRootScreenTest, AFailingStoreShowsOneAlertAndLoadingUntilItIsAnswered) {
  AppHarness h(failing_first_set());
  ASSERT_TRUE(h.wait_for_window("Velmorant - Login"));
  ASSERT_TRUE(h.click("login-root-start-without-auth"));
  ASSERT_TRUE(h.wait_until([&] { return dialogs_with(h, auth::kNotSaved) == 1; }));
  ASSERT_TRUE(h.wait_for_label("login-root-start-without-auth", "loading ..."));
  // Clicks while the alert is open are ignored: the sign-up is still under way.
  ASSERT_TRUE(h.click("login-root-start-without-auth"));
  ASSERT_TRUE(h.click("login-root-start-without-auth"));
  EXPECT_EQ(h.label("login-root-start-without-auth"), "loading ...");
  EXPECT_TRUE(h.state().signup_in_flight);

  h.answer_dialog(0);
  ASSERT_TRUE(h.wait_for_label("login-root-start-without-auth", "Start with new session"));
  EXPECT_FALSE(h.state().signup_in_flight);
  EXPECT_EQ(h.state().route, Route::login(LoginStep::Entry));
  EXPECT_EQ(h.window_titles(), (std::vector<std::string>{"Velmorant - Login"}));
  EXPECT_EQ(h.dialogs().size(), 1u);
  EXPECT_EQ(h.dialogs()[0].title, "Login failed");
  EXPECT_EQ(h.log_lines_starting("auth::signup: entry"), 1u);
  EXPECT_EQ(h.log_lines_starting("auth::signup: KV set failure"), 1u);
  EXPECT_EQ(h.log_lines_starting("on_start_with_new_session"), 1u);
  EXPECT_FALSE(h.shell().kv->contents().contains("auth_session"));

  // The store works again: the next click makes the session.
  ASSERT_TRUE(h.click("login-root-start-without-auth"));
  ASSERT_TRUE(h.wait_for_window("Velmorant - Home"));
  EXPECT_TRUE(h.shell().kv->contents().contains("auth_session"));
}

TEST(LoginRootScreenTest, LoginWorksWhileTheSignupWaitsAndTheEntryScreenComesBackUsable) {
  AppHarness h(failing_first_set());
  ASSERT_TRUE(h.wait_for_window("Velmorant - Login"));
  ASSERT_TRUE(h.click("login-root-start-without-auth"));
  ASSERT_TRUE(h.wait_until([&] { return dialogs_with(h, auth::kNotSaved) == 1; }));
  ASSERT_TRUE(h.wait_for_label("login-root-start-without-auth", "loading ..."));

  // "Login" leaves while the alert is still open; the sign-up ends with the screen.
  ASSERT_TRUE(h.click("login-root-login"));
  ASSERT_TRUE(h.wait_for_window("Velmorant - Scan"));
  EXPECT_FALSE(h.state().signup_in_flight);
  ASSERT_TRUE(h.click("login-scan-back"));
  ASSERT_TRUE(h.wait_for_window("Velmorant - Login"));
  EXPECT_EQ(h.label("login-root-start-without-auth"), "Start with new session");

  // An answer to the old alert now changes nothing.
  h.answer_dialog(0);
  ASSERT_TRUE(h.click("login-root-start-without-auth"));
  ASSERT_TRUE(h.wait_for_window("Velmorant - Home"));
  EXPECT_EQ(h.log_lines_starting("auth::signup: entry"), 2u);
  EXPECT_EQ(h.log_lines_starting("auth::signup: success"), 1u);
  EXPECT_TRUE(h.shell().kv->contents().contains("auth_session"));
}

// ---- Manual entry screen ----

void go_to_input(AppHarness& h) {
  ASSERT_TRUE(h.wait_for_window("Velmorant - Login"));
  ASSERT_TRUE(h.click("login-root-login"));
  ASSERT_TRUE(h.wait_for_window("Velmorant - Scan"));
  ASSERT_TRUE(h.click("login-scan-manual"));
  ASSERT_TRUE(h.wait_for_window("Velmorant - Input"));
}

TEST(LoginInputScreenTest, A64DigitCodeLogsInOnceThenHomeAndTheCodeIsCleared) {
  AppHarness h;
  go_to_input(h);
  h.shell().http->answer_inline(answer(200, R"({"auth_token":"tok"})"));
  ASSERT_TRUE(h.input("login-input-code", kCode));
  ASSERT_TRUE(h.wait_until([&] { return h.value("login-input-code") == kCode; }));
  ASSERT_TRUE(h.click("login-input-login"));
  h.click("login-input-login");
  ASSERT_TRUE(h.wait_for_window("Velmorant - Home"));
  const auto requests = h.shell().http->requests();
  // One login (the home screen then fetches the note).
  ASSERT_GE(requests.size(), 1u);
  EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                          [](const core::HttpCall& r) { return r.method == "POST"; }),
            1);
  EXPECT_EQ(requests[0].url, "https://service.example.test/macos/auth/login");
  EXPECT_EQ(std::string(requests[0].body.begin(), requests[0].body.end()),
            R"({"session":")" + kCode + R"("})");
  EXPECT_EQ(h.state().code_input, "") << "a secret does not outlive its login";
  EXPECT_FALSE(h.state().input_login_in_flight);
  for (const auto& m : h.log().messages()) EXPECT_EQ(m.find(kCode), std::string::npos) << m;
}

// Spaces, tabs and line breaks around the code (a code pasted from a terminal or a chat) are
// dropped and the code alone is sent; any other text is refused without a request. Every login
// here is rejected by the service, so the screen stays for the next row.
TEST(LoginInputScreenTest, OnlyExactly64LowercaseDigitsWithBlanksAroundThemLogIn) {
  struct Case {
    const char* name;
    std::string typed;
    bool accepted;
  };
  const Case cases[] = {
      {"an upper-case digit", "A" + kCode.substr(1), false},
      {"63 digits after a space", " " + kCode.substr(1), false},
      {"63 digits before a line break", kCode.substr(1) + "\n", false},
      {"empty", "", false},
      {"only blanks", " \t\r\n", false},
      {"63 digits", kCode.substr(1), false},
      {"65 digits", kCode + "0", false},
      {"a space inside", kCode.substr(0, 32) + " " + kCode.substr(32), false},
      {"a no-break space before", "\u00a0" + kCode, false},
      {"a vertical tab after", kCode + "\v", false},
      {"a form feed before", "\f" + kCode, false},
      {"the code", kCode, true},
      {"a trailing line break", kCode + "\n", true},
      {"a leading space", " " + kCode, true},
      {"a trailing carriage return and line break", kCode + "\r\n", true},
      {"tabs and spaces around", "\t " + kCode + " \t", true},
      {"line breaks and spaces around", "\n \n" + kCode + "\n\n ", true},
  };
  AppHarness h;
  go_to_input(h);
  std::size_t invalid = 0;
  std::size_t rejected = 0;
  std::size_t logins = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(h.input("login-input-code", c.typed));
    if (c.accepted) h.shell().http->answer_inline(answer(401, "{}"));
    ASSERT_TRUE(h.click("login-input-login"));
    if (c.accepted) {
      ++rejected;
      ++logins;
      ASSERT_TRUE(h.wait_until([&] { return dialogs_with(h, auth::kRejected) == rejected; }));
      h.answer_dialog(h.dialogs().size() - 1);
      ASSERT_TRUE(h.wait_for_label("login-input-login", "Login"));
      const auto requests = logins_of(h);
      ASSERT_EQ(requests.size(), logins);
      EXPECT_EQ(std::string(requests.back().body.begin(), requests.back().body.end()),
                R"({"session":")" + kCode + R"("})");
    } else {
      ++invalid;
      ASSERT_TRUE(h.wait_until([&] { return dialogs_with(h, kInvalidCodeMessage) == invalid; }));
      EXPECT_EQ(logins_of(h).size(), logins) << "a request for a refused text";
    }
    EXPECT_FALSE(h.state().input_login_in_flight);
  }
  const auto shown = h.dialogs();
  EXPECT_EQ(shown[0].message, kInvalidCodeMessage);
  EXPECT_EQ(shown[0].title, "Login failed");
  EXPECT_EQ(shown[0].group, core::PresentationGroup::auth);
  EXPECT_EQ(shown[0].buttons,
            (std::vector<core::DialogButton>{{core::DialogButtonId::ok, "OK"}}));
  EXPECT_EQ(h.label("login-input-login"), "Login");
}

TEST(LoginInputScreenTest, ARejectedLoginKeepsLoadingUntilAnsweredAndKeepsTheText) {
  AppHarness h;
  go_to_input(h);
  h.shell().http->answer_inline(answer(401, "{}"));
  h.input("login-input-code", kCode);
  ASSERT_TRUE(h.click("login-input-login"));
  ASSERT_TRUE(h.wait_until([&] { return dialogs_with(h, auth::kRejected) == 1; }));
  ASSERT_TRUE(h.wait_for_label("login-input-login", "loading ..."));
  h.click("login-input-login");  // ignored while the login runs
  h.answer_dialog(0);
  ASSERT_TRUE(h.wait_for_label("login-input-login", "Login"));
  EXPECT_EQ(h.value("login-input-code"), kCode);
  EXPECT_EQ(h.window_titles(), (std::vector<std::string>{"Velmorant - Input"}));
  EXPECT_EQ(h.shell().http->requests().size(), 1u);
  EXPECT_EQ(h.log_lines_starting("auth::login: non-2xx status: 401"), 1u);
}

TEST(LoginInputScreenTest, BackKeepsTheTextAndLeavingMidLoginLeavesNoStuckFlag) {
  AppHarness h;
  go_to_input(h);
  h.input("login-input-code", kCode);
  // The service never answers this request.
  ASSERT_TRUE(h.click("login-input-login"));
  ASSERT_TRUE(h.wait_for_label("login-input-login", "loading ..."));
  ASSERT_TRUE(h.wait_until([&] { return h.calls_starting("http_request") == 1; }));
  ASSERT_TRUE(h.click("login-input-back"));
  ASSERT_TRUE(h.wait_for_window("Velmorant - Scan"));
  EXPECT_FALSE(h.state().input_login_in_flight);
  ASSERT_TRUE(h.click("login-scan-manual"));
  ASSERT_TRUE(h.wait_for_window("Velmorant - Input"));
  EXPECT_EQ(h.label("login-input-login"), "Login");
  EXPECT_EQ(h.value("login-input-code"), kCode);
  // Clicks work again: a second request goes out (the first stays unanswered).
  h.shell().http->answer_inline(answer(200, R"({"auth_token":"tok"})"));
  ASSERT_TRUE(h.click("login-input-login"));
  ASSERT_TRUE(h.wait_for_window("Velmorant - Home"));
  // Two logins (the home screen then fetches the note).
  const auto requests = h.shell().http->requests();
  EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                          [](const core::HttpCall& r) { return r.method == "POST"; }),
            2);
}

}  // namespace
}  // namespace app
