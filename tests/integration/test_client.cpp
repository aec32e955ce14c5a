// The Web API client against the in-process fake server.

#include "slack/client.hpp"

#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/files.hpp"
#include "fake_slack/fake_slack.hpp"
#include "support/support.hpp"

namespace {

using namespace std::chrono_literals;

// Runs the client over real HTTP connections against a fake server living in the same process. A
// Server is built from a JSON fixture, faults are injected into it by API method name (or
// "download" for file fetches), and the tests compare the returned value or error text with what
// the fake recorded of the requests. Downloads go through a Sink, whose file shows which bytes got
// through. The cancellation tests cancel the shared context from a second thread, which they join
// before any fatal assertion, since leaving the test with a joinable thread would end the process.
constexpr const char* kToken = "xoxp-test";

// The cap of 2 splits the five users into pages of 2, 2 and 1, which the paging test counts on.
// The token has to equal kToken, or the fake treats the client as signed out. One redirect leads
// to a real file and the other to itself, for the redirect limit. A later test searches this text
// for the a.txt entry, so its spacing matters too.
const char* const kWorkspace = R"({
  "token": "xoxp-test",
  "auth": {"user": "ada", "team": "Example Co", "user_id": "U01"},
  "page_size_cap": 2,
  "users": [
    {"id": "U01", "name": "ada", "profile": {"display_name": "Ada"}},
    {"id": "U02", "name": "bob", "profile": {"display_name": ""}},
    {"id": "U03", "name": "cy", "profile": {}},
    {"id": "U04", "name": "dee", "profile": {}},
    {"id": "U05", "name": "eve", "profile": {}}
  ],
  "conversations": [
    {"id": "D01", "is_im": true, "user": "U02", "messages": []}
  ],
  "files": {
    "/files-pri/T1-F1/a.txt": {"content": "hello file", "content_type": "text/plain"},
    "/files-pri/T1-F2/page.html": {"content": "<p>an html file</p>", "content_type": "text/html"},
    "/files-pri/T1-F3/gone.txt": {"status": 404},
    "/files-pri/T1-F4/moved.txt": {"redirect": "/files-pri/T1-F1/a.txt"},
    "/files-pri/T1-F5/loop.txt": {"redirect": "/files-pri/T1-F5/loop.txt"}
  }
})";

// A fake that is already running once constructed, so apiUrl() and rootUrl() can be used on the
// next line. Each test makes its own, so faults and recorded requests do not carry over from one
// test to another.
struct Server {
  explicit Server(const std::string& fixture = kWorkspace) : fake(fixture) { fake.start(); }
  fake::FakeSlack fake;
};

// An open file to download into, and what it holds afterwards.
struct Sink {
  // O_TRUNC matters where a loop makes a new Sink in the same directory: the file of the case
  // before is emptied, so contents() shows only what the current download wrote.
  explicit Sink(const qmtest::TempDir& dir)
      : path(dir / "out"), fd(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644)) {}
  std::string contents() const { return qmtest::readFile(path); }
  // Has to stay declared before fd: members are initialised in declaration order, and opening fd
  // reads path.
  std::filesystem::path path;
  qm::Fd fd;
};

// One client goes through all the faults in turn, so the last call also shows that no error state
// sticks to it. Only a 429 whose Retry-After is a whole number becomes rateLimited; with "soon" or
// no header there is no wait to act on, and the kind is other. An "ok": false answer is refused,
// with the service's error code as its whole text.
TEST(Client, AnswersThatAreNotOkBecomeTheirErrorTexts) {
  struct Case {
    const char* name;
    fake::Fault fault;
    std::string text;
    qm::ErrorKind kind;
  } cases[] = {
      {"429 with a wait", fake::Fault::rateLimited("1"),
       "slack rate limit exceeded, retry after 1s", qm::ErrorKind::rateLimited},
      {"429 with an odd wait", fake::Fault::rateLimited("soon"),
       "slack rate limit exceeded, with a Retry-After of \"soon\" that is no whole number of "
       "seconds",
       qm::ErrorKind::other},
      {"429 without a wait", fake::Fault::rateLimited(std::nullopt),
       "slack server error: 429 Too Many Requests", qm::ErrorKind::other},
      {"500", fake::Fault::httpStatus(500), "slack server error: 500 Internal Server Error",
       qm::ErrorKind::other},
      {"503", fake::Fault::httpStatus(503), "slack server error: 503 Service Unavailable",
       qm::ErrorKind::other},
      {"ok false", fake::Fault::slackError("invalid_auth"), "invalid_auth", qm::ErrorKind::refused},
  };
  Server server;
  qm::slack::Client client(kToken, server.fake.apiUrl());
  qm::Context ctx;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fault added with addFaultAlways stays until cleared, so the one of the previous case has
    // to go first.
    server.fake.clearFaults();
    server.fake.addFaultAlways("auth.test", c.fault);
    auto auth = client.authTest(ctx);
    ASSERT_FALSE(auth);
    EXPECT_EQ(auth.error().message(), c.text);
    EXPECT_EQ(auth.error().kind(), c.kind);
  }
  // The client is still usable after all of these.
  server.fake.clearFaults();
  auto auth = client.authTest(ctx);
  ASSERT_TRUE(auth) << auth.error().message();
  EXPECT_EQ(auth->user, "ada");
  EXPECT_EQ(auth->team, "Example Co");
}

// Each body breaks at a different stage: not JSON at all, HTML, only whitespace, JSON that ends
// inside a string, and a connection closed before the body is complete. All of them end as kind
// other, so a caller does not mistake them for a refusal by the service.
TEST(Client, BrokenBodiesFailCleanly) {
  struct Case {
    fake::Fault fault;
    std::string text; // the whole text, or its start when it ends in "..."
  } cases[] = {
      {fake::Fault::raw("this is not json", "text/plain"),
       "slack answered with something that is not JSON: \"this is not json\""},
      {fake::Fault::raw("<html><body>Service down</body></html>", "text/html"),
       "slack answered with an HTML page instead of JSON"},
      {fake::Fault::raw(" \n"), "slack answered with an empty body"},
      {fake::Fault::raw(R"({"ok":true,"user":"ad)"), "json: ..."},
      {fake::Fault::cutOff(), "transfer closed with ..."},
  };
  Server server;
  qm::slack::Client client(kToken, server.fake.apiUrl());
  qm::Context ctx;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    server.fake.clearFaults();
    server.fake.addFaultAlways("auth.test", c.fault);
    auto auth = client.authTest(ctx);
    ASSERT_FALSE(auth);
    if (c.text.ends_with("...")) {
      // rfind with position 0 can match only at the start, which makes this a prefix test. For
      // "json: ..." the three dots are cut off and the message must begin with "json: "; the rest
      // of the wording is left open.
      EXPECT_EQ(auth.error().message().rfind(c.text.substr(0, c.text.size() - 3), 0), 0u)
          << auth.error().message();
    } else {
      EXPECT_EQ(auth.error().message(), c.text);
    }
    EXPECT_EQ(auth.error().kind(), qm::ErrorKind::other);
  }
}

// An answer that inflates beyond the bound fails its call instead of the process running out
// of memory; so does a plain one that large.
TEST(Client, AnswersLargerThanTheBoundFail) {
  Server server;
  // 1 << 20 is 1048576 bytes, the 1 MiB named in the expected message.
  qm::slack::Client client(kToken, server.fake.apiUrl(), {.maxAnswerBytes = 1 << 20});
  qm::Context ctx;
  // The 2 << 20 spaces (2 MiB) are legal JSON whitespace before the closing brace, so the answer
  // is valid and only its size can fail it. They also compress to very little: the gzipped form is
  // far below the bound on the wire, and fails only if the inflated bytes are counted.
  std::string huge = "{\"ok\":true,\"user\":\"ada\"" + std::string(2 << 20, ' ') + "}";
  for (const auto& fault : {fake::Fault::gzipped(huge), fake::Fault::raw(huge)}) {
    server.fake.addFaultAlways("auth.test", fault);
    auto auth = client.authTest(ctx);
    ASSERT_FALSE(auth);
    EXPECT_EQ(auth.error().message(), "slack's answer is larger than 1 MiB; refusing it");
    server.fake.clearFaults();
    EXPECT_TRUE(client.authTest(ctx)); // the next call is not hurt
  }
}

// A server that takes the connection and then sends nothing fails the call or download once
// nothing came for the stall time, instead of holding the run for ever.
TEST(Client, AStalledCallOrDownloadFails) {
  Server server;
  // The stall time is far below the fake's 10s delay, so the client must give up long before any
  // answer comes.
  qm::slack::Client client(kToken, server.fake.apiUrl(), {.stallTimeout = 1s});
  qm::Context ctx;
  qmtest::TempDir dir;
  server.fake.addFaultAlways("auth.test", fake::Fault::slow(10s));
  server.fake.addFaultAlways("download", fake::Fault::slow(10s));

  auto start = std::chrono::steady_clock::now();
  auto auth = client.authTest(ctx);
  ASSERT_FALSE(auth);
  EXPECT_EQ(auth.error().message(), "the server sent nothing for 1s; giving up on this call");
  Sink sink(dir);
  auto got = client.download(ctx, server.fake.rootUrl() + "/files-pri/T1-F1/a.txt", sink.fd.get(),
                             qm::slack::HtmlAllowed::no);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "the server sent nothing for 1s; giving up on this call");
  // Covers the call and the download together. Two stalls of 1s fit easily, while waiting out even
  // one of the 10s delays would exceed it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
}

TEST(Client, TransportFailureIsCurlsMessage) {
  // A port that nothing listens on: bind one, learn its number, close it.
  int port = 0;
  {
    // The port in addr is zero, so bind lets the kernel choose a free one and getsockname reads it
    // back, in network byte order. The socket never listens and is closed at the end of this
    // block, so the connection below is refused.
    qm::Fd sock(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(sock.get(), reinterpret_cast<sockaddr*>(&addr), len), 0);
    ASSERT_EQ(::getsockname(sock.get(), reinterpret_cast<sockaddr*>(&addr), &len), 0);
    port = ntohs(addr.sin_port);
  }
  qm::slack::Client client(kToken, "http://127.0.0.1:" + std::to_string(port) + "/api/");
  qm::Context ctx;
  auto auth = client.authTest(ctx);
  ASSERT_FALSE(auth);
  EXPECT_NE(auth.error().message().find("127.0.0.1 port " + std::to_string(port)),
            std::string::npos)
      << auth.error().message();
  // Error texts end up in front of users and in logs, so the token must not appear in them.
  EXPECT_EQ(auth.error().message().find(kToken), std::string::npos);
}

// Makes five calls and then checks what arrived. The whole parameter maps are compared, so an
// extra parameter also fails the test: an empty cursor has to be left out rather than sent as "".
TEST(Client, SendsTheTokenOnlyAsBearerAndFormParameters) {
  Server server;
  qm::slack::Client client(kToken, server.fake.apiUrl());
  qm::Context ctx;
  ASSERT_TRUE(client.usersConversations(ctx, ""));
  std::ignore = client.usersConversations(ctx, "next page"); // an unknown cursor: refused
  ASSERT_TRUE(client.conversationsHistory(ctx, "D01", ""));
  // The cursor holds the form separators & and =. Only if the client escapes them does it arrive
  // as the one value "c&d=e" instead of being split into further parameters. The answer itself is
  // ignored, as just the request matters.
  std::ignore = client.conversationsReplies(ctx, "D01", "1.5", "c&d=e");
  ASSERT_TRUE(client.usersInfo(ctx, "U02"));

  auto requests = server.fake.requests();
  ASSERT_EQ(requests.size(), 5u);
  using Params = std::map<std::string, std::string>;
  EXPECT_EQ(requests[0].params, (Params{{"types", "im,mpim,private_channel"}, {"limit", "200"}}));
  EXPECT_EQ(
      requests[1].params,
      (Params{{"types", "im,mpim,private_channel"}, {"limit", "200"}, {"cursor", "next page"}}));
  EXPECT_EQ(requests[2].params, (Params{{"channel", "D01"}, {"limit", "200"}}));
  EXPECT_EQ(requests[3].params,
            (Params{{"channel", "D01"}, {"ts", "1.5"}, {"limit", "200"}, {"cursor", "c&d=e"}}));
  EXPECT_EQ(requests[4].params, (Params{{"user", "U02"}}));
  // The token belongs in the Authorization header alone; in a path or a parameter it could end up
  // in server logs.
  for (const auto& r : requests) {
    SCOPED_TRACE(r.method);
    EXPECT_EQ(r.authorization, std::string("Bearer ") + kToken);
    EXPECT_EQ(r.path.find(kToken), std::string::npos);
    for (const auto& [key, value] : r.params) {
      EXPECT_EQ(value.find(kToken), std::string::npos);
    }
  }
}

TEST(Client, UsersListPagesAndWaitsOutRateLimitsSilently) {
  Server server;
  // Hits the second call only. The calls are then page one, the limited one, page two again and
  // page three, which makes the four counted below.
  server.fake.addFault("users.list", 2, fake::Fault::rateLimited("1"));
  qm::slack::Client client(kToken, server.fake.apiUrl());
  qm::Context ctx;
  testing::internal::CaptureStdout();
  auto users = client.usersList(ctx);
  // Ends the capture before the first ASSERT, which would otherwise leave the test with stdout
  // still redirected.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_TRUE(users) << users.error().message();
  std::vector<std::string> ids;
  for (const auto& u : *users) {
    ids.push_back(u.id);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"U01", "U02", "U03", "U04", "U05"}));
  EXPECT_EQ(server.fake.count("users.list"), 4); // three pages and the rate-limited call
  auto requests = server.fake.requests();
  // Requests count from 0: index 1 is the limited call and index 2 its repeat. Equal parameters
  // mean the same cursor was sent, so no page is skipped and none is fetched twice.
  EXPECT_EQ(requests[1].params, requests[2].params); // the limited page is asked for again
}

TEST(Client, UsersListRateLimitWaitEndsWithTheContext) {
  Server server;
  // Asks for a wait of 30s on every call, so a result within the 5s allowed below can only come
  // from the cancelled context cutting the wait short.
  server.fake.addFaultAlways("users.list", fake::Fault::rateLimited("30"));
  qm::slack::Client client(kToken, server.fake.apiUrl());
  qm::Context ctx;
  std::thread interrupter([&] {
    std::this_thread::sleep_for(300ms);
    ctx.cancel();
  });
  auto started = std::chrono::steady_clock::now();
  auto users = client.usersList(ctx);
  auto elapsed = std::chrono::steady_clock::now() - started;
  // Joined before the assertions: a failing ASSERT returns at once, and destroying a thread that
  // is still joinable calls std::terminate.
  interrupter.join();
  ASSERT_FALSE(users);
  EXPECT_EQ(users.error().message(), "context canceled");
  EXPECT_LT(elapsed, 5s);
}

// Unlike the rate-limit wait above, the request is already under way here while the server holds
// back its answer for 20s. The limit of 2500ms counts from the start of the call, so it includes
// the 300ms before the cancel.
TEST(Client, CancellingEndsACallInFlightWithinASecond) {
  Server server;
  server.fake.addFaultAlways("conversations.history", fake::Fault::slow(20s));
  qm::slack::Client client(kToken, server.fake.apiUrl());
  qm::Context ctx;
  std::thread interrupter([&] {
    std::this_thread::sleep_for(300ms);
    ctx.cancel();
  });
  auto started = std::chrono::steady_clock::now();
  auto page = client.conversationsHistory(ctx, "D01", "");
  auto elapsed = std::chrono::steady_clock::now() - started;
  interrupter.join();
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().message(), "context canceled");
  EXPECT_EQ(page.error().kind(), qm::ErrorKind::cancelled);
  EXPECT_LT(elapsed, 2500ms);
  // A cancelled context makes no further requests.
  int before = server.fake.count("auth.test");
  // The context stays cancelled, so this call has to fail before it reaches the network; the
  // unchanged count shows that it does.
  EXPECT_FALSE(client.authTest(ctx));
  EXPECT_EQ(server.fake.count("auth.test"), before);
}

// The file behind a redirect takes two requests, both to the fake's own host, and the token has to
// go with each. The HTML file is fetched with HtmlAllowed::yes because its content really is a
// page.
TEST(Download, WritesTheBodyOfAnAllowedHost) {
  Server server;
  qmtest::TempDir dir;
  qm::slack::Client client(kToken, server.fake.apiUrl());
  qm::Context ctx;
  struct Case {
    std::string path;
    qm::slack::HtmlAllowed html;
    std::string want;
  } cases[] = {
      {"/files-pri/T1-F1/a.txt", qm::slack::HtmlAllowed::no, "hello file"},
      {"/files-pri/T1-F4/moved.txt", qm::slack::HtmlAllowed::no, "hello file"},
      {"/files-pri/T1-F2/page.html", qm::slack::HtmlAllowed::yes, "<p>an html file</p>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Leaves only this case's requests for the loop below.
    server.fake.clearRequests();
    Sink sink(dir);
    auto done = client.download(ctx, server.fake.rootUrl() + c.path, sink.fd.get(), c.html);
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(sink.contents(), c.want);
    for (const auto& r : server.fake.requests()) {
      EXPECT_EQ(r.authorization, std::string("Bearer ") + kToken); // every hop on our host
    }
  }
}

// The requests column tells where a case fails: 0 means the URL was turned down before anything
// was sent, so the token never left the process. Plain http is refused even for Slack's own file
// host. The redirect loop makes 11 requests, the first one and the 10 redirects followed.
TEST(Download, FailuresWriteNothing) {
  Server server;
  qmtest::TempDir dir;
  qm::slack::Client client(kToken, server.fake.apiUrl());
  // Differs from the fixture's token, which makes the fake answer with a sign-in page instead of
  // the file.
  qm::slack::Client wrongToken("xoxp-wrong", server.fake.apiUrl());
  qm::Context ctx;
  const std::string root = server.fake.rootUrl();
  struct Case {
    const char* name;
    qm::slack::Client* client;
    std::string url;
    std::string text;
    int requests;
  } cases[] = {
      {"empty URL", &client, "", "received empty download URL", 0},
      {"another host", &client, "http://127.0.0.1:1/files-pri/T1-F1/a.txt",
       "refusing to send the token to http://127.0.0.1: not a Slack host", 0},
      {"plain http to Slack", &client, "http://files.slack.com/files-pri/T1-F1/a.txt",
       "refusing to send the token to http://files.slack.com: not a Slack host", 0},
      {"no URL at all", &client, "files-pri/a.txt", "invalid URL: bad scheme", 0},
      {"sign-in page", &wrongToken, root + "/files-pri/T1-F1/a.txt",
       "slack answered with its sign-in page instead of the file (does the token have the "
       "files:read scope?)",
       1},
      {"404", &client, root + "/files-pri/T1-F3/gone.txt", "slack server error: 404 Not Found", 1},
      {"redirect loop", &client, root + "/files-pri/T1-F5/loop.txt", "stopped after 10 redirects",
       11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.fake.clearRequests();
    Sink sink(dir);
    auto done = c.client->download(ctx, c.url, sink.fd.get(), qm::slack::HtmlAllowed::no);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message(), c.text);
    // The body of an error answer, a redirect or a sign-in page must not reach the descriptor, or
    // it would be kept as the file's content.
    EXPECT_EQ(sink.contents(), "");
    EXPECT_EQ(static_cast<int>(server.fake.requests().size()), c.requests);
  }
}

// A download does not wait out the limit itself, as usersList does. It returns the error with kind
// rateLimited, so the caller can decide whether to wait and try again.
TEST(Download, RateLimitedDownloadIsARateLimitError) {
  Server server;
  server.fake.addFaultAlways("download", fake::Fault::rateLimited("1"));
  qmtest::TempDir dir;
  qm::slack::Client client(kToken, server.fake.apiUrl());
  qm::Context ctx;
  Sink sink(dir);
  auto done = client.download(ctx, server.fake.rootUrl() + "/files-pri/T1-F1/a.txt", sink.fd.get(),
                              qm::slack::HtmlAllowed::no);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message(), "slack rate limit exceeded, retry after 1s");
  EXPECT_EQ(done.error().kind(), qm::ErrorKind::rateLimited);
  EXPECT_EQ(sink.contents(), "");
}

// A file host outside Slack (a pre-signed link) gets the redirect without the token.
TEST(Download, RedirectToAnotherHostCarriesNoToken) {
  // Started first, because its address is known only at run time and has to go into the other
  // server's fixture.
  Server elsewhere(R"({"public": {"/signed/a.txt": {"content": "signed body"}}})");
  std::string fixture = kWorkspace;
  const std::string marker = R"("/files-pri/T1-F1/a.txt": )";
  // Puts the new entry just before that of a.txt, with its own trailing comma, so the JSON stays
  // valid. If the marker no longer matched kWorkspace, find would return npos and insert would
  // throw std::out_of_range.
  fixture.insert(fixture.find(marker), R"("/files-pri/T1-F9/away.txt": {"redirect": ")" +
                                           elsewhere.fake.rootUrl() + R"(/signed/a.txt"},
    )");
  Server server(fixture);
  qmtest::TempDir dir;
  qm::slack::Client client(kToken, server.fake.apiUrl());
  qm::Context ctx;
  Sink sink(dir);
  auto done = client.download(ctx, server.fake.rootUrl() + "/files-pri/T1-F9/away.txt",
                              sink.fd.get(), qm::slack::HtmlAllowed::no);
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_EQ(sink.contents(), "signed body");
  // One request on each server: the first carries the token and gets the redirect, the second
  // fetches the body without it.
  ASSERT_EQ(server.fake.requests().size(), 1u);
  EXPECT_EQ(server.fake.requests()[0].authorization, std::string("Bearer ") + kToken);
  ASSERT_EQ(elsewhere.fake.requests().size(), 1u);
  EXPECT_EQ(elsewhere.fake.requests()[0].authorization, "");
}

// The download counterpart of cancelling a call in flight: the fault delays the answer by 20s, so
// ending within 2500ms shows that the transfer was aborted and not waited for.
TEST(Download, CancellingEndsAStalledDownload) {
  Server server;
  server.fake.addFaultAlways("download", fake::Fault::slow(20s));
  qmtest::TempDir dir;
  qm::slack::Client client(kToken, server.fake.apiUrl());
  qm::Context ctx;
  Sink sink(dir);
  std::thread interrupter([&] {
    std::this_thread::sleep_for(300ms);
    ctx.cancel();
  });
  auto started = std::chrono::steady_clock::now();
  auto done = client.download(ctx, server.fake.rootUrl() + "/files-pri/T1-F1/a.txt", sink.fd.get(),
                              qm::slack::HtmlAllowed::no);
  auto elapsed = std::chrono::steady_clock::now() - started;
  interrupter.join();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message(), "context canceled");
  EXPECT_LT(elapsed, 2500ms);
}

} // namespace
