// A fake Slack Web API server for tests, the demo and the benchmarks.
//
// It serves one workspace described by a JSON fixture on 127.0.0.1 (any free port) and records
// every request. Faults (rate limits, server errors, ok:false answers, slow or cut answers, odd
// bodies) can be injected per method and call. Test code: the constructor throws on a bad fixture.
//
// Fixture shape (every string may contain "{{ROOT}}", replaced by rootUrl() when the server
// starts):
//   { "token": "xoxp-test",                   // the accepted bearer token (default xoxp-test)
//     "auth": {"user": "ada", "team": "Example Co", "user_id": "U01ADA", "team_id": "T01"},
//     "page_size_cap": 2,                       // optional: no page is larger than this
//     "users": [ <user objects as users.info / users.list return them> ],
//     "conversations": [ { <the users.conversations object: id, is_im, user, name, ...>,
//                          "messages": [ <messages, OLDEST first> ],
//                          "replies": { "<parent ts>": [ <parent first, then replies oldest first>
//                          ] }, "pins": [ <pins.list items> ],
//                          "members": [ <conversations.members: user ids> ] } ],
//     "emoji": { "name": "{{ROOT}}/emoji/name.png", "alias1": "alias:name" },
//     "stars": [ <stars.list items> ],
//     "files":  { "/files-pri/T1-F1/a.txt": { "content": "...", "content_type": "text/plain" } },
//     "public": { "/emoji/name.png": { "content_base64": "...", "content_type": "image/png" } },
//     "generate": { "conversations": 10, "messages": 100000, "thread_every": 50, "replies": 3,
//                   "file_every": 0, "file_size": 1024 } }   // optional, for benchmarks
// Keys starting with "_" are comments. Items are served exactly as the fixture spells them
// (escapes included), minus white space.
//
// How it answers, as Slack does:
// - Every /api/ call needs "Authorization: Bearer <token>": none gives "not_authed", another
//   token "invalid_auth" (status 200, ok:false). Unknown methods give "unknown_method".
// - users.conversations lists the conversations whose kind is among "types" (default
//   public_channel): is_im -> im, is_mpim -> mpim, is_private -> private_channel, else
//   public_channel. So a private channel in a fixture needs "is_private": true.
// - Pages follow "limit" (default 100, at most 1000, and at most page_size_cap); cursors are
//   opaque base64 texts; a bad one gives "invalid_cursor". Lists (users.conversations,
//   users.list, stars.list) always carry response_metadata.next_cursor, "" on the last page.
//   conversations.history pages go newest first with "has_more"; response_metadata only when
//   there is more. conversations.replies repeats the parent at the top of every page.
// - conversations.members pages a conversation's "members"; without them it lists the person
//   (auth's "user_id") and a DM's partner.
// - Unknown ids: "channel_not_found", "thread_not_found", "user_not_found".
// - "files" are authorised downloads (GET with the bearer token; without it, or with another
//   token, the answer is Slack's sign-in page: status 200, text/html). A file entry may give
//   "status" (answer that status) or "redirect" (answer 302 to that URL). "public" files need
//   no token. Any other path: 404. Query strings are ignored when matching paths.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fake {

// One request as the server saw it. `method` is the Web API method name ("conversations.history")
// for calls under /api/, "download" for authorised file downloads, "public" for plain downloads and
// "unknown" for anything else.
struct Request {
  std::string method{};
  std::map<std::string, std::string> params{}; // form body and query parameters together
  std::string authorization{};                 // the Authorization header as sent ("" when absent)
  std::string path{};                          // the request path, without the query
};

// What to do instead of (or before) the normal answer. Designated initializers work
// (`fake::Fault{.status = 429, .retryAfter = "1"}`), and so do the shorthands below.
struct Fault {
  int status = 0;                           // answer this status (429, 500, 503, ...); 0 = normal
  std::optional<std::string> retryAfter{};  // Retry-After header value ("1", "0", "abc")
  std::string okFalse{};                    // answer {"ok":false,"error":okFalse}
  std::chrono::milliseconds delay{0};       // sleep before answering (a slow call)
  bool cut = false;                         // send part of the body, then drop the connection
  std::optional<std::string> body{};        // raw body to send (status 200 unless `status` is set)
  std::optional<std::string> contentType{}; // Content-Type of `body` (default text/plain)
  bool gzip = false;                        // send the answer gzip-compressed (Content-Encoding)

  // 429 with the given Retry-After header (none when nullopt).
  static Fault rateLimited(std::optional<std::string> retryAfter = "1") {
    return Fault{.status = 429, .retryAfter = std::move(retryAfter)};
  }
  static Fault httpStatus(int status) { return Fault{.status = status}; }
  // {"ok":false,"error":`error`} with status 200.
  static Fault slackError(std::string error) { return Fault{.okFalse = std::move(error)}; }
  // The normal answer, after `d`.
  static Fault slow(std::chrono::milliseconds d) { return Fault{.delay = d}; }
  // Half of the normal answer, then the connection drops.
  static Fault cutOff() { return Fault{.cut = true}; }
  // Status 200 with this body instead of the normal answer.
  static Fault raw(std::string body, std::string contentType = "application/json") {
    return Fault{.body = std::move(body), .contentType = std::move(contentType)};
  }
  // Status 200 with this body, sent gzip-compressed: a small answer that inflates to `body`.
  static Fault gzipped(std::string body) {
    return Fault{.body = std::move(body), .contentType = "application/json", .gzip = true};
  }
};

// Random faults for soak runs: each answer is, with the given probability, a 429 with
// Retry-After: 1, a 500, a cut connection or a slow answer (`slowMs`).
struct RandomFaults {
  unsigned seed = 1;
  double rate429 = 0;
  double rate500 = 0;
  double rateCut = 0;
  double rateSlow = 0;
  std::chrono::milliseconds slowMs{2000};
  bool downloads = false; // also fault file downloads, not only Web API calls
};

// Parses "seed=1,rate429=0.05,rate500=0.05,ratecut=0.02,rateslow=0.02,slowms=500,downloads=1".
// Throws std::invalid_argument on an unknown key or a bad number.
RandomFaults parseRandomFaults(const std::string& text);

class FakeSlack {
public:
  // Throws std::runtime_error when the fixture is not valid JSON or has the wrong shape.
  explicit FakeSlack(std::string fixtureJson);
  static std::unique_ptr<FakeSlack> fromFile(const std::filesystem::path& path);
  ~FakeSlack();
  FakeSlack(const FakeSlack&) = delete;
  FakeSlack& operator=(const FakeSlack&) = delete;

  // Bind to a free port on 127.0.0.1 (or `port` when non-zero) and serve on a background thread.
  // A server starts once; after stop() make a new one.
  void start(int port = 0);
  // Stop serving and join the thread; also done by the destructor.
  void stop();

  int port() const;
  std::string apiUrl() const;  // "http://127.0.0.1:PORT/api/"  (use as SLACK_API_URL)
  std::string rootUrl() const; // "http://127.0.0.1:PORT"

  // Serve the workspace of `fixtureJson` from now on (a started server keeps its port): what
  // Slack would send after people wrote, edited and deleted messages. Throws on a bad fixture.
  void setFixture(const std::string& fixtureJson);

  // Fault on the n-th call (1-based) of `method`; "download" = authorised file downloads,
  // "public" = plain downloads. Several faults per method are allowed; a later one for the same
  // call replaces the earlier.
  void addFault(const std::string& method, int call, Fault f);
  // Fault on every call of `method` from now on.
  void addFaultAlways(const std::string& method, Fault f);
  void clearFaults();
  void setRandomFaults(const RandomFaults& r);
  // Every answer waits this long first (0 = none).
  void setSlow(std::chrono::milliseconds d);

  std::vector<Request> requests() const; // a copy of the log, in arrival order
  int count(const std::string& method) const;
  void clearRequests();

private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

} // namespace fake
