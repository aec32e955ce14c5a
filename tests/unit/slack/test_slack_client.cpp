/*
 * Pins down the small decisions around Slack HTTP requests: which URLs may get the token, how a
 * failed status becomes an error, how a URL path is decoded, when a content type counts as HTML
 * and where the API base URL comes from. The table tests loop over their rows under SCOPED_TRACE,
 * so a failure names its row. The base URL test changes shared state, the process environment, and
 * clears it at the end.
 */
#include "slack/client.hpp"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "slack/http.hpp"

namespace {

TEST(MayCarryToken, OnlySlackHostsOverHttpsAndTheApiOrigin) {
  struct Case {
    std::string base;
    std::string url;
    bool want;
  } cases[] = {
      {"http://127.0.0.1:8080/api/", "https://files.slack.com/files-pri/T1-F1/a.txt", true},
      {"http://127.0.0.1:8080/api/", "https://slack.com/x", true},
      {"http://127.0.0.1:8080/api/", "https://FILES.Slack.COM/x", true},
      {"http://127.0.0.1:8080/api/", "https://files.slack.com:8443/x", true},
      {"http://127.0.0.1:8080/api/", "http://files.slack.com/x", false}, // plain http
      {"http://127.0.0.1:8080/api/", "https://evilslack.com/x", false},
      {"http://127.0.0.1:8080/api/", "https://slack.com.evil.example/x", false},
      {"http://127.0.0.1:8080/api/", "https://slack.com@evil.example/x", false},
      {"http://127.0.0.1:8080/api/", "https://.slack.com/x", false},
      {"http://127.0.0.1:8080/api/", "ftp://files.slack.com/x", false},
      {"http://127.0.0.1:8080/api/", "http://127.0.0.1:8080/files/a.txt", true},
      {"http://127.0.0.1:8080/api/", "HTTP://127.0.0.1:8080/files/a.txt", true},
      {"http://127.0.0.1:8080/api/", "http://127.0.0.1:8081/files/a.txt", false},
      {"http://127.0.0.1:8080/api/", "https://127.0.0.1:8080/files/a.txt", false},
      {"http://127.0.0.1:8080/api/", "http://localhost:8080/files/a.txt", false},
      {"https://slack.example.com/api/", "https://slack.example.com:443/f", true},
      {"https://slack.example.com/api/", "https://Slack.Example.com/f", true},
      {"https://slack.example.com/api/", "https://slack.example.com:444/f", false},
      {"https://slack.example.com/api/", "http://slack.example.com/f", false},
      {"http://127.0.0.1:8080/api/", "", false},
      {"http://127.0.0.1:8080/api/", "not a url", false},
      {"http://127.0.0.1:8080/api/", "/files/a.txt", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base + " " + c.url);
    qm::slack::Client client("xoxp-1", c.base);
    EXPECT_EQ(client.mayCarryToken(c.url), c.want);
  }
}

// A wait needs both a 429 and a Retry-After that is a whole number; 0 is one. A 503 with a
// Retry-After of 5 stays an ordinary server error with no wait, and a 429 without the header is
// worded like other statuses. 599 has no reason phrase, so its text ends after the number.
TEST(StatusError, TextKindAndWait) {
  struct Case {
    long status;
    std::optional<std::string> retryAfter;
    std::string text;
    qm::ErrorKind kind;
    long wait;
  } cases[] = {
      {429, "1", "slack rate limit exceeded, retry after 1s", qm::ErrorKind::rateLimited, 1},
      {429, "0", "slack rate limit exceeded, retry after 0s", qm::ErrorKind::rateLimited, 0},
      {429, "120", "slack rate limit exceeded, retry after 2m0s", qm::ErrorKind::rateLimited, 120},
      {429, "abc",
       "slack rate limit exceeded, with a Retry-After of \"abc\" that is no whole number of "
       "seconds",
       qm::ErrorKind::other, 0},
      {429, "1.5",
       "slack rate limit exceeded, with a Retry-After of \"1.5\" that is no whole number of "
       "seconds",
       qm::ErrorKind::other, 0},
      {429, "",
       "slack rate limit exceeded, with a Retry-After of \"\" that is no whole number of "
       "seconds",
       qm::ErrorKind::other, 0},
      {429, std::nullopt, "slack server error: 429 Too Many Requests", qm::ErrorKind::other, 0},
      {503, "5", "slack server error: 503 Service Unavailable", qm::ErrorKind::other, 0},
      {500, std::nullopt, "slack server error: 500 Internal Server Error", qm::ErrorKind::other, 0},
      {404, std::nullopt, "slack server error: 404 Not Found", qm::ErrorKind::other, 0},
      {302, std::nullopt, "slack server error: 302 Found", qm::ErrorKind::other, 0},
      {599, std::nullopt, "slack server error: 599", qm::ErrorKind::other, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    qm::Error e = qm::slack::http::statusError(c.status, c.retryAfter);
    EXPECT_EQ(e.message(), c.text);
    EXPECT_EQ(e.kind(), c.kind);
    // For the header "120" the text says 2m0s while the count stays 120, so the wait is counted in
    // seconds.
    EXPECT_EQ(e.retryAfter().count(), c.wait);
  }
}

TEST(DecodedUrlPath, NamesTheBadEscape) {
  auto path = qm::slack::http::decodedUrlPath("https://e.example/a%zz.gif");
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().message(),
            "invalid URL \"https://e.example/a%zz.gif\": invalid URL escape \"%zz\"");
  // The query is cut off before decoding, so its %zz is no error here, while the %20 of the path
  // becomes a space.
  EXPECT_EQ(qm::slack::http::decodedUrlPath("https://e.example/a%20b.gif?q=%zz").value(),
            "/a b.gif");
}

// Parameters, surrounding blanks and letter case do not matter; what remains must equal text/html,
// so XHTML does not count.
TEST(IsHtml, MediaTypeWithoutParameters) {
  EXPECT_TRUE(qm::slack::http::isHtml("text/html"));
  EXPECT_TRUE(qm::slack::http::isHtml("text/html; charset=utf-8"));
  EXPECT_TRUE(qm::slack::http::isHtml(" TEXT/HTML ;charset=UTF-8"));
  EXPECT_FALSE(qm::slack::http::isHtml(""));
  EXPECT_FALSE(qm::slack::http::isHtml("text/plain"));
  EXPECT_FALSE(qm::slack::http::isHtml("application/xhtml+xml"));
}

// An empty variable counts as unset, and a slash is added just when the value lacks one.
TEST(BaseUrlFromEnvironment, DefaultOrTheVariableWithATrailingSlash) {
  struct Case {
    const char* env; // nullptr: unset
    std::string want;
  } cases[] = {
      {nullptr, "https://slack.com/api/"},
      {"", "https://slack.com/api/"},
      {"http://127.0.0.1:9/api", "http://127.0.0.1:9/api/"},
      {"http://127.0.0.1:9/api/", "http://127.0.0.1:9/api/"},
  };
  for (const auto& c : cases) {
    // A std::string cannot be built from a null pointer, so the unset row gets a label of its own.
    SCOPED_TRACE(c.env ? c.env : "(unset)");
    if (c.env) {
      ::setenv("SLACK_API_URL", c.env, 1);
    } else {
      ::unsetenv("SLACK_API_URL");
    }
    EXPECT_EQ(qm::slack::Client::baseUrlFromEnvironment(), c.want);
  }
  ::unsetenv("SLACK_API_URL");
}

} // namespace
