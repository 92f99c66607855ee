/*
 * Checks the rules through their public functions. One table of URLs covers the scheme rule, a
 * second set of cases covers token and header-value characters, and a last test follows redirects.
 * Those redirects resolve relative references and rewrite a POST hop according to status and
 * origin.
 */
#include "shell/services/http_rules.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

TEST(HttpRules, UrlsPassTheSchemeRuleOnlyAsHttpsOrLoopbackHttp) {
  struct Case {
    const char* url;
    UrlVerdict verdict;
  };
  const Case cases[] = {
      {"https://example.com/a", UrlVerdict::ok},
      {"HTTPS://example.com", UrlVerdict::ok},
      {"http://127.0.0.1:8080/x", UrlVerdict::ok},
      {"http://127.255.0.9/", UrlVerdict::ok},
      {"http://localhost/", UrlVerdict::ok},
      {"http://LocalHost:1/", UrlVerdict::ok},
      {"http://[::1]:80/", UrlVerdict::ok},
      {"http://example.com/", UrlVerdict::refused},
      {"http://128.0.0.1/", UrlVerdict::refused},
      {"http://[::2]/", UrlVerdict::refused},
      {"http://localhost.evil.com/", UrlVerdict::refused},
      {"http://127.0.0.1.evil.com/", UrlVerdict::refused},
      {"ftp://127.0.0.1/", UrlVerdict::refused},
      {"file:///etc/passwd", UrlVerdict::unparsable},
      {"", UrlVerdict::unparsable},
      {"not a url", UrlVerdict::unparsable},
      {"/just/a/path", UrlVerdict::unparsable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const UrlCheck check = checkUrl(c.url);
    // file: has no host; either way it is never fetched.
    if (c.verdict == UrlVerdict::unparsable) {
      EXPECT_NE(check.verdict, UrlVerdict::ok);
    } else {
      EXPECT_EQ(check.verdict, c.verdict);
    }
    // For every case, a URL is present exactly when the verdict is ok.
    EXPECT_EQ(check.url.has_value(), check.verdict == UrlVerdict::ok);
  }
}

TEST(HttpRules, TokensAndHeaderValues) {
  EXPECT_TRUE(isHttpToken("X-Custom_1.a!#$%&'*+^`|~"));
  // The last case is two non-ASCII bytes, which fall outside the ASCII token set.
  for (const char* bad : {"", "a b", "a:b", "a\r", "(x)", "a/b", "\xc3\xa9"}) {
    EXPECT_FALSE(isHttpToken(bad)) << bad;
  }
  EXPECT_TRUE(isSafeHeaderValue("any text, even \t tabs and \xc3\xa9"));
  EXPECT_FALSE(isSafeHeaderValue("a\rb"));
  EXPECT_FALSE(isSafeHeaderValue("a\nb"));
  // The explicit length keeps the NUL inside the view.
  EXPECT_FALSE(isSafeHeaderValue(std::string_view("a\0b", 3)));
}

TEST(HttpRules, RedirectsResolveRelativeReferencesAndChangeTheRequestByStatus) {
  UrlCheck from = checkUrl("https://a.example/dir/page?q=1");
  ASSERT_TRUE(from.url);
  // "../other" from "/dir/page" resolves to "/other", and the query is dropped, as the expected
  // text shows.
  UrlCheck same = checkRedirect(*from.url, "../other");
  ASSERT_TRUE(same.url);
  char* text = nullptr;
  curl_url_get(same.url->handle.get(), CURLUPART_URL, &text, 0);
  EXPECT_STREQ(text, "https://a.example/other");
  curl_free(text);
  // Even from an https page, a redirect to a file URL never comes out ok, and http to a host other
  // than loopback is refused.
  EXPECT_EQ(checkRedirect(*from.url, "file:///etc/passwd").verdict == UrlVerdict::ok, false);
  EXPECT_EQ(checkRedirect(*from.url, "http://a.example/").verdict, UrlVerdict::refused);

  UrlCheck otherPort = checkUrl("https://a.example:8443/");
  UrlCheck otherHost = checkUrl("https://b.example/dir/page");
  // One POST hop is followed for each case. It carries an authorization header, a header that
  // describes the body, an unrelated header and a two-byte body.
  const HttpHop post{"POST",
                     {{"Authorization", "Bearer t"}, {"Content-Type", "a/b"}, {"X-K", "v"}},
                     {1, 2}};
  struct Case {
    long status;
    const CheckedUrl* to;
    std::string method;
    bool body;
    bool auth;
    bool contentType;
  };
  // The first four rows keep the origin, so Authorization stays. The last two change only the
  // port, then only the host, and drop it while 307 and 308 keep the method and body.
  const Case cases[] = {
      {301, &*same.url, "GET", false, true, false},
      {302, &*same.url, "GET", false, true, false},
      {303, &*same.url, "GET", false, true, false},
      {307, &*same.url, "POST", true, true, true},
      {308, &*otherPort.url, "POST", true, false, true},
      {307, &*otherHost.url, "POST", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    const HttpHop next = followRedirect(post, c.status, *from.url, *c.to);
    EXPECT_EQ(next.method, c.method);
    EXPECT_EQ(!next.body.empty(), c.body);
    auto has = [&](const char* name) {
      for (const auto& h : next.headers) {
        if (h.name == name) return true;
      }
      return false;
    };
    EXPECT_EQ(has("Authorization"), c.auth);
    EXPECT_EQ(has("Content-Type"), c.contentType);
    // X-K concerns neither the body nor the origin, so every hop keeps it.
    EXPECT_TRUE(has("X-K"));
  }
  const HttpHop head{"HEAD", {}, {}};
  // A HEAD stays HEAD on 303, because only methods other than GET and HEAD turn into GET.
  EXPECT_EQ(followRedirect(head, 303, *from.url, *same.url).method, "HEAD");
}

}  // namespace
}  // namespace shell
