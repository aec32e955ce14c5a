// The fake server must answer in Slack's shapes, or every test built on it proves nothing.
#include "fake_slack/fake_slack.hpp"

#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <simdjson.h>

#include "support/support.hpp"

namespace {

// The page cap of 2 splits the five messages of D1 into pages of 2, 2 and 1, and the three replies
// under 2.0 into 2 and 1. Message 3.0 holds an escaped slash and an escaped letter on purpose: the
// raw string keeps the backslashes, so a test can tell whether the server passes them on
// untouched.
const char* const kFixture = R"({
  "token": "xoxp-test",
  "page_size_cap": 2,
  "auth": {"user": "ada", "team": "Example Co", "user_id": "U1"},
  "users": [{"id": "U1", "name": "ada"}, {"id": "U2", "name": "bob"}, {"id": "U3", "name": "cy"}],
  "conversations": [
    {"id": "C0", "name": "general", "is_channel": true},
    {"id": "D1", "is_im": true, "user": "U2",
     "messages": [{"ts": "1.0"}, {"ts": "2.0", "thread_ts": "2.0", "reply_count": 3},
                  {"ts": "3.0", "text": "see {{ROOT}}/x \/ \u00e9"}, {"ts": "4.0"}, {"ts": "5.0"}],
     "replies": {"2.0": [{"ts": "2.0"}, {"ts": "2.1"}, {"ts": "2.2"}, {"ts": "2.3"}]}},
    {"id": "G1", "name": "secret", "is_private": true, "pins": [{"type": "message"}]}
  ],
  "files": {"/files-pri/T1-F1/a.txt": {"content": "hello", "content_type": "text/plain"},
            "/files-pri/T1-F2/moved.txt": {"redirect": "{{ROOT}}/files-pri/T1-F1/a.txt"},
            "/files-pri/T1-F3/gone.txt": {"status": 403}},
  "public": {"/emoji/x.png": {"content_base64": "iVBORw==", "content_type": "image/png"}}
})";

// Googletest builds a new fixture object for each test, so every test gets its own server with an
// empty request log and no faults left from another test.
class FakeSlackTest : public ::testing::Test {
protected:
  void SetUp() override { server.start(); }

  httplib::Result post(const std::string& method, const httplib::Params& params,
                       const std::string& token = "xoxp-test") {
    httplib::Client client(server.rootUrl());
    httplib::Headers headers;
    // An empty token leaves the header out altogether, which the server answers differently from a
    // header with a wrong token.
    if (!token.empty()) {
      headers.emplace("Authorization", "Bearer " + token);
    }
    return client.Post(("/api/" + method).c_str(), headers, params);
  }

  // The body of a successful call, parsed.
  simdjson::dom::element call(const std::string& method, const httplib::Params& params) {
    auto res = post(method, params);
    EXPECT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // The body is stored before it is parsed so that a test can also look at the raw text;
    // bodies[i] belongs to the i-th call.
    bodies.push_back(res->body);
    // A simdjson element points into its parser, and parsing again with the same parser
    // invalidates it. Each call therefore gets its own parser, so an earlier answer stays readable
    // after a later call.
    return parser.emplace_back().parse(bodies.back());
  }

  std::vector<std::string> timestamps(simdjson::dom::element answer) {
    std::vector<std::string> out;
    for (auto m : answer["messages"].get_array()) {
      // The view points into the parser's memory, so the text is copied out.
      out.emplace_back(std::string_view(m["ts"]));
    }
    return out;
  }

  fake::FakeSlack server{kFixture};
  std::deque<std::string> bodies;
  // A deque does not move its elements when it grows at the end, so answers already handed out
  // stay valid.
  std::deque<simdjson::dom::parser> parser;
};

TEST_F(FakeSlackTest, ChecksTheBearerToken) {
  struct Case {
    std::string token;
    std::string want;
  } cases[] = {{"", R"({"ok":false,"error":"not_authed"})"},
               {"xoxp-wrong", R"({"ok":false,"error":"invalid_auth"})"},
               {"xoxp-test", R"({"ok":true,"user":"ada","team":"Example Co","user_id":"U1"})"}};
  // All three answers come with status 200, even the refusals: success or failure is told by "ok"
  // in the body. The bodies are compared as text, so key order and spacing count too.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    auto res = post("auth.test", {}, c.token);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, c.want);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8");
  }
}

TEST_F(FakeSlackTest, HistoryComesNewestFirstInPagesWithCursors) {
  std::vector<std::vector<std::string>> pages;
  std::string cursor;
  // Three pages are expected, and the loop leaves by the break on the third. The bound of five
  // keeps a server that hands out cursors without end from hanging the test.
  for (int i = 0; i < 5; ++i) {
    // The limit asks for 200, but the fixture's cap of 2 wins.
    httplib::Params params{{"channel", "D1"}, {"limit", "200"}};
    if (!cursor.empty()) {
      params.emplace("cursor", cursor);
    }
    auto answer = call("conversations.history", params);
    pages.push_back(timestamps(answer));
    bool more = answer["has_more"];
    std::string_view next;
    // A missing key anywhere in the chain comes back as an error code here instead of an
    // exception. On the last page the cursor is missing, and has_more must then be false.
    if (answer["response_metadata"]["next_cursor"].get(next) != simdjson::SUCCESS) {
      EXPECT_FALSE(more);
      break;
    }
    EXPECT_TRUE(more);
    cursor = std::string(next);
  }
  std::vector<std::vector<std::string>> want{{"5.0", "4.0"}, {"3.0", "2.0"}, {"1.0"}};
  EXPECT_EQ(pages, want);
  // Items go out as the fixture spells them, with {{ROOT}} pointing at the server.
  EXPECT_NE(bodies[1].find(R"("text":"see )" + server.rootUrl() + R"(/x \/ \u00e9")"),
            std::string::npos)
      << bodies[1];
}

TEST_F(FakeSlackTest, RepliesRepeatTheParentOnEveryPage) {
  auto first = call("conversations.replies", {{"channel", "D1"}, {"ts", "2.0"}});
  // The parent does not count against the cap: two replies fit beside it, so the three replies
  // come as 2.1 and 2.2, then 2.3, with 2.0 leading both pages.
  EXPECT_EQ(timestamps(first), (std::vector<std::string>{"2.0", "2.1", "2.2"}));
  std::string cursor{std::string_view(first["response_metadata"]["next_cursor"])};
  auto second =
      call("conversations.replies", {{"channel", "D1"}, {"ts", "2.0"}, {"cursor", cursor}});
  EXPECT_EQ(timestamps(second), (std::vector<std::string>{"2.0", "2.3"}));
  EXPECT_FALSE(bool(second["has_more"]));
}

TEST_F(FakeSlackTest, RefusesWhatTheWorkspaceDoesNotHave) {
  // Message 1.0 is in D1 but has no entry under "replies", so asking for its thread fails although
  // the channel and the message exist. The other cases name an unknown channel, user or method, or
  // a cursor the server did not issue.
  struct Case {
    std::string method;
    httplib::Params params;
    std::string error;
  } cases[] = {
      {"conversations.history", {{"channel", "D9"}}, "channel_not_found"},
      {"conversations.replies", {{"channel", "D1"}, {"ts", "1.0"}}, "thread_not_found"},
      {"users.info", {{"user", "U9"}}, "user_not_found"},
      {"pins.list", {{"channel", "D9"}}, "channel_not_found"},
      {"conversations.history", {{"channel", "D1"}, {"cursor", "garbage!"}}, "invalid_cursor"},
      {"chat.postMessage", {}, "unknown_method"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    // call() also expects status 200, so each refusal has to arrive as an ordinary answer with
    // "ok" false.
    auto answer = call(c.method, c.params);
    EXPECT_FALSE(bool(answer["ok"]));
    EXPECT_EQ(std::string_view(answer["error"]), c.error);
  }
}

TEST_F(FakeSlackTest, ListsConversationsOfTheAskedTypesOnly) {
  // Public channels are not among the asked types, so C0 drops out. D1 matches as im and G1 as
  // private_channel, while nothing in the fixture is an mpim.
  auto answer =
      call("users.conversations", {{"types", "im,mpim,private_channel"}, {"limit", "200"}});
  std::vector<std::string> ids;
  for (auto c : answer["channels"].get_array()) {
    ids.emplace_back(std::string_view(c["id"]));
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"D1", "G1"}));
  // The conversation object carries no fixture-only keys.
  EXPECT_EQ(answer["channels"].at(0)["messages"].error(), simdjson::NO_SUCH_FIELD);
  // The two matches just fill one page of 2, so there is no further page. Here the cursor is
  // present but empty, unlike the last history page, which has none.
  EXPECT_EQ(std::string_view(answer["response_metadata"]["next_cursor"]), "");
}

TEST_F(FakeSlackTest, InjectsFaultsOnTheNamedCall) {
  // The cases pair a fault with what the client must see. A rate limit can be a 429 with or
  // without Retry-After, or a plain 200 whose body says "ratelimited".
  struct Case {
    fake::Fault fault;
    int status;
    std::string retryAfter;
    std::string body;
  } cases[] = {
      {fake::Fault::rateLimited("1"), 429, "1", R"({"ok":false,"error":"ratelimited"})"},
      {fake::Fault::rateLimited(std::nullopt), 429, "", R"({"ok":false,"error":"ratelimited"})"},
      {fake::Fault::httpStatus(503), 503, "", "server error\n"},
      {fake::Fault::slackError("ratelimited"), 200, "", R"({"ok":false,"error":"ratelimited"})"},
      {fake::Fault::raw("<html>", "text/html"), 200, "", "<html>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // The log is emptied for each case, otherwise the count of 3 below would hold for the first
    // case only and grow to 6 for the next.
    server.clearRequests();
    // The number picks one call by position: with 2, the first and third calls get the normal
    // answer and only the second is spoiled.
    server.addFault("auth.test", 2, c.fault);
    auto first = post("auth.test", {});
    auto second = post("auth.test", {});
    auto third = post("auth.test", {});
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(second->status, c.status);
    // httplib gives an empty string for a header that is not there, so "" in a case means that no
    // Retry-After was sent.
    EXPECT_EQ(second->get_header_value("Retry-After"), c.retryAfter);
    EXPECT_EQ(second->body, c.body);
    EXPECT_EQ(third->body, first->body);
    EXPECT_EQ(server.count("auth.test"), 3);
    server.clearFaults();
  }
}

TEST_F(FakeSlackTest, CutAnswerIsATransportFailure) {
  server.addFaultAlways("users.list", fake::Fault::cutOff());
  auto res = post("users.list", {});
  // The result itself is false: the client has no status or body to look at, in contrast to an
  // HTTP error, which is still an answer.
  EXPECT_FALSE(res);
  // A fault added with addFaultAlways stays until it is cleared, so the second call succeeds only
  // after this.
  server.clearFaults();
  EXPECT_TRUE(post("users.list", {}));
}

TEST_F(FakeSlackTest, DownloadsNeedTheTokenAndPublicFilesDoNot) {
  httplib::Client client(server.rootUrl());
  // Without a token a private file is not refused by status. The answer is a 200 with an HTML
  // page, so only the content type tells it from the file.
  auto signIn = client.Get("/files-pri/T1-F1/a.txt");
  ASSERT_TRUE(signIn);
  EXPECT_EQ(signIn->status, 200);
  EXPECT_EQ(signIn->get_header_value("Content-Type"), "text/html; charset=utf-8");

  auto file = client.Get("/files-pri/T1-F1/a.txt", {{"Authorization", "Bearer xoxp-test"}});
  ASSERT_TRUE(file);
  EXPECT_EQ(file->body, "hello");
  EXPECT_EQ(file->get_header_value("Content-Type"), "text/plain");

  // Public files are fetched without any Authorization header. The fixture keeps this one in
  // base64, and the server must send the decoded bytes.
  auto image = client.Get("/emoji/x.png");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->body, std::string("\x89PNG", 4));

  auto missing = client.Get("/files-pri/T1-F9/b.txt", {{"Authorization", "Bearer xoxp-test"}});
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);

  // httplib does not follow redirects unless told to, so the 302 and its Location can be checked
  // here. The {{ROOT}} in the fixture's target must have become the server's own URL.
  auto moved =
      client.Get("/files-pri/T1-F2/moved.txt?t=x", {{"Authorization", "Bearer xoxp-test"}});
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->status, 302);
  EXPECT_EQ(moved->get_header_value("Location"), server.rootUrl() + "/files-pri/T1-F1/a.txt");

  auto gone = client.Get("/files-pri/T1-F3/gone.txt", {{"Authorization", "Bearer xoxp-test"}});
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->status, 403);

  // Of the six requests, the sign-in answer, a.txt, moved.txt and gone.txt count as downloads,
  // whatever their status. The image is the one public request, and the missing path is logged as
  // "unknown".
  EXPECT_EQ(server.count("download"), 4);
  EXPECT_EQ(server.count("public"), 1);
  auto log = server.requests();
  ASSERT_EQ(log.size(), 6U);
  EXPECT_EQ(log[1].authorization, "Bearer xoxp-test");
  EXPECT_EQ(log[3].method, "unknown");
  // The log keeps the path without its query string, which is split into params.
  EXPECT_EQ(log[4].path, "/files-pri/T1-F2/moved.txt");
  EXPECT_EQ(log[4].params.at("t"), "x");
}

TEST_F(FakeSlackTest, LogsFormParameters) {
  // Plus, slash and equals signs have a meaning of their own in form data, so this cursor shows
  // that the log holds values after decoding, with the plus not turned into a space.
  post("conversations.history", {{"channel", "D1"}, {"cursor", "a+b/c=="}});
  auto log = server.requests();
  ASSERT_EQ(log.size(), 1U);
  EXPECT_EQ(log[0].method, "conversations.history");
  EXPECT_EQ(log[0].path, "/api/conversations.history");
  EXPECT_EQ(log[0].params.at("channel"), "D1");
  EXPECT_EQ(log[0].params.at("cursor"), "a+b/c==");
}

TEST(FakeSlackFixture, GeneratesAWorkspaceOfTheAskedSize) {
  // This fixture sets no token, and the server then accepts "xoxp-test".
  fake::FakeSlack server(R"({"generate": {"conversations": 2, "messages": 5, "thread_every": 2,
                                          "replies": 2, "file_every": 3, "file_size": 50}})");
  server.start();
  httplib::Client client(server.rootUrl());
  httplib::Headers auth{{"Authorization", "Bearer xoxp-test"}};
  // A request that gets no response counts as 0, so it shows up as a wrong size in the
  // expectation. The size is taken while the local parser is still alive.
  auto count = [&](const std::string& method, httplib::Params params, const char* key) {
    auto res = client.Post(("/api/" + method).c_str(), auth, params);
    simdjson::dom::parser parser;
    return res ? simdjson::dom::array(parser.parse(res->body)[key]).size() : size_t(0);
  };
  EXPECT_EQ(count("users.conversations", {{"types", "private_channel"}}, "channels"), 2U);
  EXPECT_EQ(count("users.list", {}, "members"), 5U);
  EXPECT_EQ(count("conversations.history", {{"channel", "C0GEN000001"}}, "messages"), 5U);
  // Message 5 (the first of the second channel) starts a thread and carries a file.
  EXPECT_EQ(count("conversations.replies",
                  {{"channel", "C0GEN000001"}, {"ts", "1600000500.000000"}}, "messages"),
            3U);
  auto file = client.Get("/files-pri/T0GEN-F0GEN00000005/download/file-5.txt", auth);
  ASSERT_TRUE(file);
  // The length comes from "file_size" in the fixture.
  EXPECT_EQ(file->body.size(), 50U);
}

TEST(FakeSlackFixture, RejectsBadFixtures) {
  // In order: no text, cut-off JSON, a conversation without an id, an unknown key, a file path
  // without a leading slash, and too many replies to generate. All must fail in the constructor,
  // before a server could start with half a workspace.
  for (const char* bad :
       {"", "[", R"({"conversations": [{"name": "no id"}]})", R"({"bogus": 1})",
        R"({"files": {"relative/path": {"content": ""}}})", R"({"generate": {"replies": 100}})"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(fake::FakeSlack server(bad), std::runtime_error);
  }
}

TEST(FakeSlackFaults, ParsesRandomFaultSettings) {
  auto r = fake::parseRandomFaults(
      "seed=7,rate429=0.05,rate500=0.1,ratecut=0.02,rateslow=0.5,slowms=300,downloads=1");
  EXPECT_EQ(r.seed, 7U);
  EXPECT_DOUBLE_EQ(r.rate429, 0.05);
  EXPECT_DOUBLE_EQ(r.rate500, 0.1);
  EXPECT_DOUBLE_EQ(r.rateCut, 0.02);
  EXPECT_DOUBLE_EQ(r.rateSlow, 0.5);
  EXPECT_EQ(r.slowMs.count(), 300);
  EXPECT_TRUE(r.downloads);
  // A setting needs a value, the value must be a number to its last character (0.1x fails), the
  // key must be known, and a rate must not be negative.
  for (const char* bad : {"rate429", "rate429=x", "rate429=0.1x", "nope=1", "rate500=-1"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(fake::parseRandomFaults(bad), std::invalid_argument);
  }
}

TEST(FakeSlackProgram, ServesTheSampleWorkspaceUntilTerminated) {
  // A rate of 1 hits every call, so the result does not hang on the random sequence.
  qmtest::FakeSlackProcess process(qmtest::sampleFixture(), {"--faults", "seed=1,rate429=1"});
  // The URL stays empty when the program did not start properly, and there is then nothing to
  // call.
  ASSERT_FALSE(process.apiUrl().empty());
  httplib::Client client(process.rootUrl());
  auto res = client.Post("/api/auth.test", {{"Authorization", "Bearer xoxp-test"}}, "",
                         "application/x-www-form-urlencoded");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 429);
  EXPECT_EQ(res->get_header_value("Retry-After"), "1");
}

} // namespace
