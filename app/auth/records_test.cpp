/*
 * Table-driven checks of the records: the compact written form, strict reading of stored sessions,
 * the token rule on login answers and the exact shape of a session identifier. Each failing row
 * prints its input, so the failure names its case.
 */
#include "app/auth/records.h"

#include <gtest/gtest.h>

namespace auth {
namespace {

TEST(AuthRecordsTest, StoredSessionIsCompactInOrderAndReadStrictly) {
  // Compact, with members in declaration order.
  EXPECT_EQ(write_auth_session({"abc", "tok"}), R"({"session":"abc","auth_token":"tok"})");
  struct Case {
    const char* stored;
    std::optional<AuthSession> read;
  };
  // Member order, unknown members of any type and whitespace after the object are accepted. A
  // missing member, a non-string token, a duplicate key, trailing text and empty input are all
  // refused.
  const Case cases[] = {
      {R"({"session":"s","auth_token":"t"})", AuthSession{"s", "t"}},
      {R"({"auth_token":"t","session":"s","extra":[1]} )", AuthSession{"s", "t"}},
      {R"({"session":"s"})", std::nullopt},
      {R"({"session":"s","auth_token":1})", std::nullopt},
      {R"({"session":"s","auth_token":"t","session":"s"})", std::nullopt},
      {R"({"session":"s","auth_token":"t"}x)", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(read_auth_session(c.stored), c.read) << c.stored;
}

TEST(AuthRecordsTest, LoginAnswerTokenMustBeVisibleAsciiWithoutSpaces) {
  struct Case {
    const char* body;
    std::optional<std::string> token;
  };
  // Punctuation such as - _ = + / ! ~ is allowed. Escapes that decode to a tab, DEL, CR/LF or a
  // non-ASCII letter are refused, as are a number and a missing member.
  const Case cases[] = {
      {R"({"auth_token":"abc-_=+/!~"})", "abc-_=+/!~"},
      {R"({"auth_token":"t","more":{"x":1}})", "t"},
      {R"({"auth_token":""})", std::nullopt},
      {R"({"auth_token":"a b"})", std::nullopt},
      {R"({"auth_token":"a\tb"})", std::nullopt},
      {R"({"auth_token":"a\u007fb"})", std::nullopt},
      {"{\"auth_token\":\"caf\xc3\xa9\"}", std::nullopt},
      {R"({"auth_token":"a\r\nx-evil: 1"})", std::nullopt},
      {R"({"auth_token":5})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto read = read_login_response(c.body);
    // Reduces the result to the token alone, so a missing answer compares as nullopt.
    EXPECT_EQ(read ? std::optional<std::string>(read->auth_token) : std::nullopt, c.token)
        << c.body;
  }
}

TEST(AuthRecordsTest, SessionIdIsExactly64LowercaseHexDigits) {
  const std::string ok(64, 'a');
  EXPECT_TRUE(is_session_id(ok));
  EXPECT_TRUE(is_session_id("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"));
  EXPECT_FALSE(is_session_id(std::string(63, 'a')));
  EXPECT_FALSE(is_session_id(std::string(65, 'a')));
  // Each refused case differs from a valid identifier by one character or by its length.
  EXPECT_FALSE(is_session_id("A" + std::string(63, 'a')));
  EXPECT_FALSE(is_session_id(" " + std::string(63, 'a')));
  EXPECT_FALSE(is_session_id(std::string(63, 'a') + "\n"));
  EXPECT_FALSE(is_session_id(std::string(63, 'a') + "g"));
  EXPECT_FALSE(is_session_id(""));
}

}  // namespace
}  // namespace auth
