#include "fake_slack/fake_slack.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <random>
#include <shared_mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <zlib.h>

#include "fake_slack/fixture.hpp"

namespace fake {

namespace {

// Used when a request has no usable limit; kMaxLimit cuts larger ones, and the fixture's own cap
// can lower both.
constexpr size_t kDefaultLimit = 100;
constexpr size_t kMaxLimit = 1000;

const char* const kJson = "application/json; charset=utf-8";

// download() sends this with status 200, so a client that looks at the status alone would save it
// as the file.
const char* const kSignInPage =
    "<!DOCTYPE html>\n<html lang=\"en\"><head><title>Slack</title></head>\n"
    "<body><h1>Sign in to your workspace</h1><form action=\"/signin\" method=\"post\">"
    "<input name=\"email\"><button>Continue</button></form></body></html>\n";

// Builds the body only. api() sends it with status 200, so clients must read "ok"; handle() also
// pairs it with 429.
std::string okFalse(const std::string& error) {
  return R"({"ok":false,"error":)" + jsonString(error) + "}";
}

// "a=1&b=x%20y" -> {a: 1, b: x y}; '+' is a space, as in HTML forms.
// `text` as a gzip stream.
std::string gzipText(const std::string& text) {
  // Zeroing the struct leaves the allocator hooks null, which makes zlib use its default ones.
  z_stream z{};
  // 15 + 16: a gzip header and trailer around the deflate stream.
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  // deflateBound gives the worst-case size for this stream, so one deflate call with Z_FINISH can
  // complete it.
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  // total_out has to be read before deflateEnd, and deflateEnd runs before the check so that the
  // zlib state is freed on the throwing path too.
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) {
    throw std::runtime_error("deflate failed");
  }
  return out;
}

// Adds to `into` and overwrites equal keys, so a form field wins over a query parameter of the
// same name and the last duplicate wins.
void parseForm(const std::string& body, std::map<std::string, std::string>& into) {
  auto decode = [](std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '+') {
        out += ' ';
      } else if (s[i] == '%' && i + 2 < s.size() &&
                 std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
                 std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
        // Both digits were checked above, so stoi cannot throw here: "%20" gives 0x20, a space. A
        // malformed escape such as "%zz" falls through to the last branch and stays as written.
        out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
        i += 2;
      } else {
        out += s[i];
      }
    }
    return out;
  };
  std::string_view rest = body;
  while (!rest.empty()) {
    // Pairs are split before decoding, so an encoded %26 stays part of its value.
    size_t amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    if (pair.empty()) {
      continue;
    }
    size_t eq = pair.find('=');
    std::string key = decode(pair.substr(0, eq));
    // A pair without '=' gets an empty value, and just the first '=' splits: "a=b=c" is a ->
    // "b=c".
    std::string value = eq == std::string_view::npos ? "" : decode(pair.substr(eq + 1));
    into[key] = value;
  }
}

// Cursors are opaque to the client; here they are an offset, base64-encoded like Slack's.
std::string makeCursor(size_t offset) {
  return base64Encode("o:" + std::to_string(offset));
}

// An empty cursor means the first page. Nothing comes back for text that makeCursor could not have
// written, and page() turns that into invalid_cursor.
std::optional<size_t> readCursor(const std::string& cursor) {
  if (cursor.empty()) {
    return 0;
  }
  auto text = base64Decode(cursor);
  // Three characters is the shortest valid form, "o:" and one digit.
  if (!text || text->rfind("o:", 0) != 0 || text->size() < 3) {
    return std::nullopt;
  }
  size_t offset = 0;
  for (char c : text->substr(2)) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    offset = offset * 10 + static_cast<size_t>(c - '0');
  }
  return offset;
}

struct Answer {
  Answer() = default;
  // Lets the handlers return {status, body} and get the JSON content type by default.
  Answer(int s, std::string b, std::string type = kJson)
      : status(s), body(std::move(b)), contentType(std::move(type)) {}
  int status = 200;
  std::string body;
  std::string contentType = kJson;
  std::map<std::string, std::string> headers;
};

// A missing parameter and an empty one look the same to the callers.
std::string param(const Request& r, const std::string& key) {
  auto it = r.params.find(key);
  return it == r.params.end() ? "" : it->second;
}

} // namespace

struct FakeSlack::Impl {
  // The workspace; answers read it under a shared lock, setFixture() replaces it.
  mutable std::shared_mutex data;
  Fixture fixture;
  // Points into `fixture`, as usersById does, so both must be rebuilt by index() under the same
  // exclusive lock that replaces the fixture.
  std::map<std::string, const Conversation*> byId;
  std::map<std::string, const User*> usersById;

  httplib::Server server;
  std::thread thread;
  int port = 0;
  bool started = false;

  // Guards the members below it. It is not recursive: admit() and pause() take it themselves, so
  // callers must not hold it.
  mutable std::mutex mutex;
  std::condition_variable stopping;
  bool stopped = false;
  std::vector<Request> log;
  // Calls per method since the last clearRequests(), refused ones included; this number selects
  // the entry in `faults`.
  std::map<std::string, int> counts;
  // Method, then call number starting at 1, then the fault. Entries stay after use.
  std::map<std::string, std::map<int, Fault>> faults;
  std::map<std::string, Fault> alwaysFaults;
  std::optional<RandomFaults> random;
  std::mt19937_64 rng;
  std::chrono::milliseconds slow{0};

  // Point the fixture's "{{ROOT}}" at `root` and index its conversations and users.
  void index(const std::string& root) {
    // Needs the final port inside `root`, which is why start() calls this after binding.
    substituteRoot(fixture, root);
    byId.clear();
    usersById.clear();
    for (const auto& c : fixture.conversations) {
      byId[c.id] = &c;
    }
    for (const auto& u : fixture.users) {
      usersById[u.id] = &u;
    }
  }

  // Examples: "250" gives 250, or 3 under a cap of 3; "5000" gives 1000; "", "0" and "abc" give
  // 100 before the cap.
  size_t pageSize(const Request& r) const {
    size_t limit = 0;
    std::string text = param(r, "limit");
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // At most eight digits pass, so stoul cannot overflow.
    if (!text.empty() && text.size() < 9 && std::all_of(text.begin(), text.end(), digit)) {
      limit = std::stoul(text);
    }
    if (limit == 0) {
      limit = kDefaultLimit;
    }
    limit = std::min(limit, kMaxLimit);
    if (fixture.pageSizeCap > 0) {
      limit = std::min(limit, fixture.pageSizeCap);
    }
    return limit;
  }

  // One page of `items` (in the order given) as "key":[...] plus the cursor of the next page.
  // `metaAlways` writes response_metadata also on the last page (lists do, history does not).
  Answer page(const Request& r, const std::vector<std::string>& items, const std::string& key,
              bool newestFirst, bool hasMore, bool metaAlways, std::string prefix = "") const {
    auto offset = readCursor(param(r, "cursor"));
    if (!offset) {
      return {200, okFalse("invalid_cursor")};
    }
    size_t limit = pageSize(r);
    size_t n = items.size();
    // An offset past the end is clamped and yields an empty last page. With 8 items and a limit of
    // 3 the pages are 0-2, 3-5 and 6-7, with cursors for offsets 3 and 6 in between.
    size_t from = std::min(*offset, n);
    size_t to = std::min(n, from + limit);
    // `prefix` is one ready JSON item put at the top of each page, outside the limit and the
    // offsets.
    std::string body = R"({"ok":true,)" + jsonString(key) + ":[" + prefix;
    for (size_t i = from; i < to; ++i) {
      if (i > from || !prefix.empty()) {
        body += ',';
      }
      // Offsets count from the end of the list when newestFirst is set: of 8 items, offset 0 is
      // items[7].
      body += newestFirst ? items[n - 1 - i] : items[i];
    }
    body += ']';
    bool more = to < n;
    if (hasMore) {
      body += more ? R"(,"has_more":true)" : R"(,"has_more":false)";
    }
    if (more) {
      body += R"(,"response_metadata":{"next_cursor":")" + makeCursor(to) + "\"}";
    } else if (metaAlways) {
      body += R"(,"response_metadata":{"next_cursor":""})";
    }
    body += '}';
    return {200, std::move(body)};
  }

  // The token is checked before the method, so a bad token gives invalid_auth even for an unknown
  // method. Errors are answered with status 200 and "ok":false.
  Answer api(const std::string& method, const Request& r) const {
    if (r.authorization.empty()) {
      return {200, okFalse("not_authed")};
    }
    if (r.authorization != "Bearer " + fixture.token) {
      return {200, okFalse("invalid_auth")};
    }
    if (method == "auth.test") {
      // authJson holds bare object members, so the comma is added just when there are some.
      return {200, R"({"ok":true)" + std::string(fixture.authJson.empty() ? "" : ",") +
                       fixture.authJson + "}"};
    }
    if (method == "users.conversations") {
      std::string types = param(r, "types");
      // Without `types` the caller gets public channels and nothing else; private ones and DMs
      // must be asked for.
      if (types.empty()) {
        types = "public_channel";
      }
      std::vector<std::string> wanted;
      std::stringstream ss(types);
      for (std::string t; std::getline(ss, t, ',');) {
        wanted.push_back(t);
      }
      std::vector<std::string> items;
      for (const auto& c : fixture.conversations) {
        if (std::find(wanted.begin(), wanted.end(), c.type) != wanted.end()) {
          items.push_back(c.json);
        }
      }
      return page(r, items, "channels", false, false, true);
    }
    if (method == "conversations.history") {
      const Conversation* c = conversation(param(r, "channel"));
      if (c == nullptr) {
        return {200, okFalse("channel_not_found")};
      }
      return page(r, c->messages, "messages", true, true, false);
    }
    if (method == "conversations.replies") {
      const Conversation* c = conversation(param(r, "channel"));
      if (c == nullptr) {
        return {200, okFalse("channel_not_found")};
      }
      std::string ts = param(r, "ts");
      auto it = c->replies.find(ts);
      if (it == c->replies.end()) {
        return {200, okFalse("thread_not_found")};
      }
      // Slack repeats the parent at the top of every page of a thread.
      if (c->startsWithParent.at(ts)) {
        // The parent is taken out of the paged list and passed as prefix. A parent with 4 replies
        // and a limit of 3 gives parent + 3, then parent + 1.
        std::vector<std::string> rest(it->second.begin() + 1, it->second.end());
        return page(r, rest, "messages", false, true, false, it->second.front());
      }
      return page(r, it->second, "messages", false, true, false);
    }
    if (method == "conversations.members") {
      const Conversation* c = conversation(param(r, "channel"));
      if (c == nullptr) {
        return {200, okFalse("channel_not_found")};
      }
      std::vector<std::string> members;
      // A list given by the fixture is used as it stands, even an empty one. Otherwise the members
      // are the token's user and the conversation's `user`, quoted here because page() splices raw
      // JSON.
      if (c->members) {
        members = *c->members;
      } else {
        if (!fixture.authUserId.empty()) {
          members.push_back(jsonString(fixture.authUserId));
        }
        if (!c->user.empty()) {
          members.push_back(jsonString(c->user));
        }
      }
      return page(r, members, "members", false, false, true);
    }
    if (method == "users.info") {
      auto it = usersById.find(param(r, "user"));
      if (it == usersById.end()) {
        return {200, okFalse("user_not_found")};
      }
      return {200, R"({"ok":true,"user":)" + it->second->json + "}"};
    }
    if (method == "users.list") {
      std::vector<std::string> items;
      items.reserve(fixture.users.size());
      for (const auto& u : fixture.users) {
        items.push_back(u.json);
      }
      Answer a = page(r, items, "members", false, false, true);
      return a;
    }
    if (method == "emoji.list") {
      return {200,
              R"({"ok":true,"emoji":)" + fixture.emojiJson + R"(,"cache_ts":"1700000000.000000"})"};
    }
    if (method == "pins.list") {
      const Conversation* c = conversation(param(r, "channel"));
      if (c == nullptr) {
        return {200, okFalse("channel_not_found")};
      }
      std::string body = R"({"ok":true,"items":[)";
      for (size_t i = 0; i < c->pins.size(); ++i) {
        body += (i > 0 ? "," : "") + c->pins[i];
      }
      return {200, body + "]}"};
    }
    if (method == "stars.list") {
      return page(r, fixture.stars, "items", false, false, true);
    }
    return {200, okFalse("unknown_method")};
  }

  // Null for an unknown id. The pointer is good as long as the caller holds `data`.
  const Conversation* conversation(const std::string& id) const {
    auto it = byId.find(id);
    return it == byId.end() ? nullptr : it->second;
  }

  // A redirect wins over a status, and a status over the content; status 0 means serve the
  // content.
  Answer file(const FileEntry& f) const {
    if (!f.redirect.empty()) {
      Answer a{302, "", "text/plain"};
      a.headers["Location"] = f.redirect;
      return a;
    }
    if (f.status != 0) {
      return {f.status, "status " + std::to_string(f.status) + "\n", "text/plain"};
    }
    return {200, f.content, f.contentType};
  }

  Answer download(const Request& r) const {
    const FileEntry& f = fixture.files.at(r.path);
    // Slack answers a download without a valid credential with its sign-in page, status 200.
    if (r.authorization != "Bearer " + fixture.token) {
      return {200, kSignInPage, "text/html; charset=utf-8"};
    }
    return file(f);
  }

  // Sleep for `d` unless the server stops first.
  void pause(std::chrono::milliseconds d) {
    std::unique_lock lock(mutex);
    // The wait releases the mutex, so other requests go on meanwhile. stop() sets the flag and
    // notifies, which ends even a long delay at once.
    stopping.wait_for(lock, d, [&] { return stopped; });
  }

  // Record the request and pick the fault for it, if any.
  std::optional<Fault> admit(const Request& r) {
    std::lock_guard lock(mutex);
    log.push_back(r);
    // Counting comes before the choice, so the first call is 1 and the retry of a refused call 2
    // is call 3.
    int n = ++counts[r.method];
    auto perCall = faults.find(r.method);
    if (perCall != faults.end()) {
      auto it = perCall->second.find(n);
      if (it != perCall->second.end()) {
        return it->second;
      }
    }
    auto always = alwaysFaults.find(r.method);
    if (always != alwaysFaults.end()) {
      return always->second;
    }
    bool isFile = r.method == "download" || r.method == "public";
    if (random && (!isFile || random->downloads)) {
      std::uniform_real_distribution<double> dist(0.0, 1.0);
      // One draw is cut into consecutive bands. With rate429=0.1 and rate500=0.2, x=0.25 becomes
      // 0.15, then -0.05, and gives a 500; anything beyond the sum of the rates is answered
      // normally.
      double x = dist(rng);
      Fault f;
      if ((x -= random->rate429) < 0) {
        f.status = 429;
        f.retryAfter = "1";
        return f;
      }
      if ((x -= random->rate500) < 0) {
        f.status = 500;
        return f;
      }
      if ((x -= random->rateCut) < 0) {
        f.cut = true;
        return f;
      }
      if ((x -= random->rateSlow) < 0) {
        // Delay alone leaves the real answer in place, just late.
        f.delay = random->slowMs;
        return f;
      }
    }
    return std::nullopt;
  }

  void handle(const httplib::Request& req, httplib::Response& res) {
    Request r;
    r.path = req.path;
    r.authorization = req.get_header_value("Authorization");
    for (const auto& [k, v] : req.params) {
      r.params[k] = v;
    }
    // The prefix test also accepts a content type followed by a charset.
    if (req.method == "POST" &&
        req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0) {
      parseForm(req.body, r.params);
    }
    // More than the five characters of "/api/" are needed, so "/api/users.list" becomes users.list
    // and a bare "/api/" is no API call.
    bool isApi = r.path.rfind("/api/", 0) == 0 && r.path.size() > 5;
    if (isApi) {
      r.method = r.path.substr(5);
    } else if (req.method == "GET" && fixture.files.count(r.path) > 0) {
      r.method = "download";
    } else if (req.method == "GET" && fixture.publicFiles.count(r.path) > 0) {
      r.method = "public";
    } else {
      r.method = "unknown";
    }

    // Logged before the wait, so requests() already shows a request that is still being delayed.
    std::optional<Fault> fault = admit(r);
    std::chrono::milliseconds wait{0};
    {
      // The lock ends with this block because pause() locks the same mutex.
      std::lock_guard lock(mutex);
      wait = slow;
    }
    if (fault) {
      wait += fault->delay;
    }
    if (wait.count() > 0) {
      pause(wait);
    }

    Answer a;
    // Taken after the wait, so a delayed request does not hold up setFixture(); it then answers
    // from the fixture of that moment.
    std::shared_lock reading(data);
    // A raw body beats a status, and a status beats okFalse. A fault with none of them falls
    // through to the real answer, which may still be zipped, cut or given a Retry-After below.
    if (fault && fault->body) {
      a = {fault->status != 0 ? fault->status : 200, *fault->body,
           fault->contentType.value_or("text/plain")};
    } else if (fault && fault->status != 0) {
      a = {fault->status, fault->status == 429 ? okFalse("ratelimited") : "server error\n",
           fault->status == 429 ? kJson : "text/plain"};
    } else if (fault && !fault->okFalse.empty()) {
      a = {200, okFalse(fault->okFalse)};
    } else if (isApi) {
      a = api(r.method, r);
    } else if (r.method == "download") {
      a = download(r);
    } else if (r.method == "public") {
      a = file(fixture.publicFiles.at(r.path));
    } else {
      a = {404, "not found\n", "text/plain"};
    }
    if (fault && fault->retryAfter) {
      a.headers["Retry-After"] = *fault->retryAfter;
    }
    if (fault && fault->gzip) {
      a.body = gzipText(a.body);
      a.headers["Content-Encoding"] = "gzip";
    }

    res.status = a.status;
    for (const auto& [k, v] : a.headers) {
      res.set_header(k, v);
    }
    if (fault && fault->cut) {
      // Promise the whole body, send half of it, then drop the connection.
      auto body = std::make_shared<std::string>(std::move(a.body));
      // A body of 0 or 1 bytes has no half to send, so blanks stand in for it.
      if (body->size() < 2) {
        *body = std::string(64, ' ');
      }
      res.set_content_provider(body->size(), a.contentType,
                               [body](size_t offset, size_t, httplib::DataSink& sink) {
                                 size_t half = body->size() / 2;
                                 if (offset < half) {
                                   sink.write(body->data() + offset, half - offset);
                                 }
                                 // Returning false makes the library give up the response, so the
                                 // client sees fewer bytes than the length it was promised.
                                 return false;
                               });
      return;
    }
    res.set_content(std::move(a.body), a.contentType);
  }
};

// Reads text such as "seed=7,rate429=0.1,downloads=1". Empty items are skipped; an unknown key or
// a bad number throws, so a typing error cannot quietly turn a fault off.
RandomFaults parseRandomFaults(const std::string& text) {
  RandomFaults r;
  std::stringstream ss(text);
  for (std::string item; std::getline(ss, item, ',');) {
    if (item.empty()) {
      continue;
    }
    size_t eq = item.find('=');
    if (eq == std::string::npos) {
      throw std::invalid_argument("faults: expected key=value: " + item);
    }
    std::string key = item.substr(0, eq);
    std::string value = item.substr(eq + 1);
    size_t used = 0;
    double number = 0;
    try {
      number = std::stod(value, &used);
    } catch (const std::exception&) {
      // Makes a failed parse end in the same error as trailing characters, which leave `used`
      // short of the length: "0.1x" uses 3 of 4.
      used = 0;
    }
    if (used != value.size() || value.empty() || number < 0) {
      throw std::invalid_argument("faults: bad number: " + item);
    }
    if (key == "seed") {
      r.seed = static_cast<unsigned>(number);
    } else if (key == "rate429") {
      r.rate429 = number;
    } else if (key == "rate500") {
      r.rate500 = number;
    } else if (key == "ratecut") {
      r.rateCut = number;
    } else if (key == "rateslow") {
      r.rateSlow = number;
    } else if (key == "slowms") {
      r.slowMs = std::chrono::milliseconds(static_cast<long>(number));
    } else if (key == "downloads") {
      r.downloads = number != 0;
    } else {
      throw std::invalid_argument("faults: unknown key: " + key);
    }
  }
  return r;
}

FakeSlack::FakeSlack(std::string fixtureJson) : m_impl(std::make_unique<Impl>()) {
  m_impl->fixture = parseFixture(fixtureJson);
}

std::unique_ptr<FakeSlack> FakeSlack::fromFile(const std::filesystem::path& path) {
  // Binary mode keeps the bytes read equal to file_size, which sizes the buffer.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read fixture " + path.string());
  }
  std::string text(std::filesystem::file_size(path), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  return std::make_unique<FakeSlack>(std::move(text));
}

FakeSlack::~FakeSlack() {
  // Destroying a thread that was not joined would terminate the program.
  stop();
}

// Port 0 lets the system pick a free one, which port() and the URLs then report. The order is
// bind, index, then serve, so no request is answered before the fixture knows its URLs.
void FakeSlack::start(int port) {
  Impl& s = *m_impl;
  if (s.started) {
    return;
  }
  s.server.set_keep_alive_timeout(2);
  // High enough that a long run over one connection is not closed for its number of requests.
  s.server.set_keep_alive_max_count(100000);
  // Headers and body go out in separate writes; without TCP_NODELAY, Nagle's algorithm and the
  // client's delayed ACK add 40 ms to every answer on a kept-alive connection. This library
  // version does not apply set_tcp_nodelay, so set it on the listening socket, whose
  // accepted sockets inherit it.
  s.server.set_socket_options([](socket_t sock) {
    int on = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  });
  // A kept-alive connection occupies a worker while it is open, so this bounds the connections
  // served at once.
  s.server.new_task_queue = [] { return new httplib::ThreadPool(16); };
  auto handler = [&s](const httplib::Request& req, httplib::Response& res) { s.handle(req, res); };
  s.server.Get(".*", handler);
  s.server.Post(".*", handler);
  if (port != 0) {
    if (!s.server.bind_to_port("127.0.0.1", port)) {
      throw std::runtime_error("fake slack: cannot bind port " + std::to_string(port));
    }
    s.port = port;
  } else {
    s.port = s.server.bind_to_any_port("127.0.0.1");
    if (s.port < 0) {
      throw std::runtime_error("fake slack: cannot bind");
    }
  }
  s.index(rootUrl());
  s.started = true;
  s.thread = std::thread([&s] { s.server.listen_after_bind(); });
  // The socket already listens, but stop() only takes effect once the accept loop runs: a
  // stop() before that would leave the thread blocked in accept for good.
  while (!s.server.is_running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The flag is set and the waiters woken before the join, or the join would sit through the delays
// in pause(). The mutex is released first because the handlers need it to finish.
void FakeSlack::stop() {
  Impl& s = *m_impl;
  if (!s.started) {
    return;
  }
  {
    std::lock_guard lock(s.mutex);
    s.stopped = true;
  }
  s.stopping.notify_all();
  s.server.stop();
  if (s.thread.joinable()) {
    s.thread.join();
  }
  s.started = false;
}

int FakeSlack::port() const {
  return m_impl->port;
}

std::string FakeSlack::apiUrl() const {
  return rootUrl() + "/api/";
}

std::string FakeSlack::rootUrl() const {
  return "http://127.0.0.1:" + std::to_string(m_impl->port);
}

void FakeSlack::setFixture(const std::string& fixtureJson) {
  // Parsed before locking, so a fixture that throws leaves the old one in service.
  Fixture next = parseFixture(fixtureJson);
  // Waits for the answers being built, then keeps new ones out until the indexes point into the
  // new fixture.
  std::unique_lock lock(m_impl->data);
  m_impl->fixture = std::move(next);
  m_impl->index(rootUrl());
}

// `call` counts from 1 since the last clearRequests(). A second fault for the same call replaces
// the first.
void FakeSlack::addFault(const std::string& method, int call, Fault f) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->faults[method][call] = std::move(f);
}

void FakeSlack::addFaultAlways(const std::string& method, Fault f) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->alwaysFaults[method] = std::move(f);
}

// Leaves setSlow(), the log and the counts as they are.
void FakeSlack::clearFaults() {
  std::lock_guard lock(m_impl->mutex);
  m_impl->faults.clear();
  m_impl->alwaysFaults.clear();
  m_impl->random.reset();
}

void FakeSlack::setRandomFaults(const RandomFaults& r) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->random = r;
  // Reseeding restarts the sequence of draws; concurrent requests take them in the order they
  // reach admit().
  m_impl->rng.seed(r.seed);
}

void FakeSlack::setSlow(std::chrono::milliseconds d) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->slow = d;
}

std::vector<Request> FakeSlack::requests() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->log;
}

// Takes the names handle() assigns, so "download", "public" and "unknown" work beside the API
// methods.
int FakeSlack::count(const std::string& method) const {
  std::lock_guard lock(m_impl->mutex);
  auto it = m_impl->counts.find(method);
  return it == m_impl->counts.end() ? 0 : it->second;
}

// Also restarts the call numbers, so a fault set for call 2 applies again to the second call after
// this.
void FakeSlack::clearRequests() {
  std::lock_guard lock(m_impl->mutex);
  m_impl->log.clear();
  m_impl->counts.clear();
}

} // namespace fake
