/*
 * Table tests for reading update metadata and for the texts of fetch errors, plus one test that
 * event values are escaped. Each metadata case becomes a single string: either the parsed version
 * followed by the archive URL resolved against a fixed base, or the error's text. One comparison
 * therefore checks success and failure alike.
 */
#include "updater/metadata.h"

#include <gtest/gtest.h>

#include <string>

#include "updater/events.h"

namespace updater {
namespace {

// The arguments are pasted in raw, so a case that wants a JSON escape such as \n in the URL must
// pass it already escaped.
std::string meta(const std::string& version, const std::string& url) {
  return "{\"version\":\"" + version + "\",\"app_zip_url\":\"" + url +
         "\",\"signature_b64\":\"c2ln\"}";
}

// Each body read as metadata: the archive URL it leads to, or the error's text.
TEST(Metadata, ParseTable) {
  const std::string base = "https://svc.test";
  struct Case {
    std::string body;
    std::string expected;
  };
  // The "extra" case drops the built body's opening brace to splice an unknown member in front,
  // showing that other members are ignored. The duplicate "version" case shows that a repeated
  // member makes the whole object unreadable rather than being reported as a member error. A
  // lowercase "v" prefix is accepted, an uppercase one is not.
  const Case cases[] = {
      {meta("0.1.0.38", "/files/app.zip"), "0.1.0.38 https://svc.test/files/app.zip"},
      {meta("v0.1.0.38", "https://cdn.test/a.zip"), "0.1.0.38 https://cdn.test/a.zip"},
      {meta("0.1.0.38", "http://127.0.0.1:9/a.zip"), "0.1.0.38 http://127.0.0.1:9/a.zip"},
      {"{\"extra\":1," + meta("0.1.0.38", "/a.zip").substr(1), "0.1.0.38 https://svc.test/a.zip"},
      {meta("0.1.0.38", "files/x.zip"),
       "metadata parse error: app_zip_url is neither an http(s) URL nor a path"},
      // The scheme test is case-sensitive: this is neither absolute nor a path.
      {meta("0.1.0.38", "HTTP://cdn.test/a.zip"),
       "metadata parse error: app_zip_url is neither an http(s) URL nor a path"},
      {meta("0.1.0.38", "/a b.zip"),
       "metadata parse error: app_zip_url holds blanks or control characters"},
      {meta("0.1.0.38", "/a\\n.zip"),
       "metadata parse error: app_zip_url holds blanks or control characters"},
      {meta("1.2.3", "/a.zip"), "metadata parse error: expected 4 components, got 3"},
      {meta("1.2.3.256", "/a.zip"),
       "metadata parse error: component parse error: number too large to fit in target type"},
      {meta(" 1.2.3.4", "/a.zip"),
       "metadata parse error: component parse error: invalid digit found in string"},
      {meta("V1.2.3.4", "/a.zip"),
       "metadata parse error: component parse error: invalid digit found in string"},
      {"{\"version\":\"0.1.0.38\",\"app_zip_url\":\"/a.zip\"}",
       "metadata parse error: missing member \"signature_b64\""},
      {"{\"version\":38,\"app_zip_url\":\"/a.zip\",\"signature_b64\":\"x\"}",
       "metadata parse error: member \"version\" has the wrong type"},
      {"{\"version\":\"0.1.0.38\",\"version\":\"0.1.0.38\",\"app_zip_url\":\"/a.zip\","
       "\"signature_b64\":\"x\"}",
       "metadata parse error: not a readable JSON object"},
      {meta("0.1.0.38", "/a.zip") + "x", "metadata parse error: not a readable JSON object"},
      {"[1]", "metadata parse error: not a readable JSON object"},
      {"not json", "metadata parse error: not a readable JSON object"},
  };
  for (const Case& c : cases) {
    auto m = parse_metadata(c.body);
    // The body is streamed after a mismatch so a failing case names itself.
    const std::string got =
        m.ok() ? m.value().version.text() + " " + archive_url(base, m.value()) : m.error().text();
    EXPECT_EQ(got, c.expected) << c.body;
  }
}

TEST(Metadata, FetchErrorTexts) {
  EXPECT_EQ((FetchError{FetchError::Kind::NotFound, {}}).text(), "no update available (404)");
  EXPECT_EQ((FetchError{FetchError::Kind::Unavailable, {}}).text(),
            "update service unavailable (503)");
  EXPECT_EQ((FetchError{FetchError::Kind::Http, "unexpected status 500"}).text(),
            "HTTP error: unexpected status 500");
}

// Line breaks, tabs and other control characters each become an escape, so no event value can end
// its line early. Quotes, backslashes and ordinary characters stay as they are.
TEST(Events, ValuesCannotEndTheLine) {
  EXPECT_EQ(events::escape_controls("a\nb\r\tc\x01\x7f\xc2\x85 \"q\" \\ \xc3\xa9"),
            "a\\nb\\r\\tc\\u{1}\\u{7f}\\u{85} \"q\" \\ \xc3\xa9");
}

}  // namespace
}  // namespace updater
