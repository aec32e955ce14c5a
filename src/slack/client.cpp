/*
 * Calls Slack's Web API and fetches files over HTTP with curl. Each API method passes its
 * parameters to Impl::post and the answer to a decoder; the answer lies in one buffer that the
 * next call overwrites, so it has to be decoded first. Files behind the token go through
 * Impl::download, which writes to a descriptor of the caller's and decides for each hop whether
 * the token goes along. HttpDownloader sends no token, lets curl follow redirects and renames a
 * finished temporary file into place. Each object reuses its handles and buffers, so its calls
 * must come one at a time.
 */
#include "slack/client.hpp"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <unistd.h>
#include <utility>

#include <fmt/core.h>

#include "core/files.hpp"
#include "core/paging.hpp"
#include "core/quote.hpp"
#include "core/timefmt.hpp"
#include "slack/http.hpp"

namespace qm::slack {

namespace {

// Both parts are borrowed and must live until post returns. Only the value is escaped, so the name
// has to be fit for a form as it stands.
struct Param {
  const char* name;
  std::string_view value;
};

// Redirects of authorised downloads are followed by hand, so that the token goes along
// only to hosts that may see it.
constexpr int kMaxRedirects = 10;

bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The body of a Web API answer, as curl inflates it.
struct AnswerBody {
  std::string text;
  std::size_t max = 0;
  bool tooLarge = false;
};

size_t appendBody(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<AnswerBody*>(user);
  // Checked before the append, so the buffer never grows past max: with max 100 and 90 bytes held,
  // 10 more fit and 11 are refused. Returning 0 makes curl end the transfer with a write error,
  // and tooLarge tells post the cause.
  if (body->text.size() + size * count > body->max) {
    body->tooLarge = true;
    return 0;
  }
  body->text.append(data, size * count);
  return size * count;
}

std::string contentType(CURL* handle) {
  char* type = nullptr;
  curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &type);
  return type != nullptr ? type : "";
}

// Where one hop of an authorised download puts the body. The status and Content-Type are
// known once the first body byte arrives, so a sign-in page is caught before it is written.
struct DownloadSink {
  CURL* handle = nullptr;
  int fd = -1;
  HtmlAllowed html = HtmlAllowed::no;
  bool checked = false;
  bool keep = false;
  bool signInPage = false;
  // A callback can hand curl only a byte count, so a failed write leaves its reason here for
  // download to report.
  std::optional<Error> error;
};

size_t onDownloadData(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<DownloadSink*>(user);
  size_t length = size * count;
  if (!sink->checked) {
    sink->checked = true;
    sink->keep = http::responseCode(sink->handle) == 200;
    if (sink->keep && sink->html == HtmlAllowed::no && http::isHtml(contentType(sink->handle))) {
      sink->signInPage = true;
      return 0;
    }
  }
  // The bytes are reported as taken although they are not written. A 0 here would end the transfer
  // with an error, and download would never get as far as reading the status or the address of the
  // redirect.
  if (!sink->keep) {
    return length; // the body of a redirect or an error answer
  }
  if (auto written = writeAll(sink->fd, std::string_view(data, length), {}); !written) {
    sink->error = written.error();
    return 0;
  }
  return length;
}

Error signInPageError() {
  return Error("slack answered with its sign-in page instead of the file (does the token have "
               "the files:read scope?)");
}

} // namespace

// The api handle keeps the addresses of body and of the header list, so this object must stay
// where it was built; Client holds it by unique_ptr.
struct Client::Impl {
  std::string token;
  std::string baseUrl;
  ClientLimits limits;
  std::optional<http::Origin> baseOrigin;
  char apiErrors[CURL_ERROR_SIZE] = {};
  char downloadErrors[CURL_ERROR_SIZE] = {};
  // Declared before the handles that point at it, so that it outlives them.
  http::HeaderList authHeader;
  http::EasyHandle api;
  http::EasyHandle downloads;
  AnswerBody body;

  Impl(std::string t, std::string url, ClientLimits l)
      : token(std::move(t)), baseUrl(std::move(url)), limits(l) {
    body.max = limits.maxAnswerBytes;
    if (auto origin = http::parseOrigin(baseUrl)) {
      baseOrigin = *origin;
    }
    // A constructor cannot return a Result: a header list or handle that could not be made stays
    // null, and post and download check for that before use.
    authHeader.reset(curl_slist_append(nullptr, ("Authorization: Bearer " + token).c_str()));
    api = http::makeEasy(apiErrors);
    downloads = http::makeEasy(downloadErrors);
    // A server that takes the connection and then sends nothing would hold the run for ever.
    for (CURL* h : {api.get(), downloads.get()}) {
      if (h != nullptr) {
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.stallTimeout.count()));
        // Less than 1 byte a second for the length of stallTimeout ends the transfer as timed out.
        // No total time is set here, so a large file may take its time while bytes keep coming.
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stallTimeout.count()));
      }
    }
    if (api) {
      CURL* h = api.get();
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      curl_easy_setopt(h, CURLOPT_HTTPHEADER, authHeader.get());
      curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
      curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, appendBody);
      curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    }
    if (downloads) {
      CURL* h = downloads.get();
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
      curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onDownloadData);
    }
  }

  // POST `params` form-encoded to the method and return the body of a 200 answer. The text
  // stays ours and is valid until the next call: one buffer serves every answer.
  Result<std::string_view> post(Context& ctx, std::string_view method,
                                std::initializer_list<Param> params) {
    if (ctx.cancelled()) {
      return fail(Context::error());
    }
    if (!api || !authHeader) {
      return fail("could not set up the HTTP client");
    }
    CURL* h = api.get();
    std::string form;
    for (const Param& p : params) {
      if (!form.empty()) {
        form += '&';
      }
      // Escaping keeps a value from being read as form syntax: a cursor "a=b" after a limit of 200
      // gives "limit=200&cursor=a%3Db". curl allocates the result, which has to go back through
      // curl_free.
      char* escaped = curl_easy_escape(h, p.value.data(), static_cast<int>(p.value.size()));
      if (escaped == nullptr) {
        return fail("out of memory");
      }
      form += p.name;
      form += '=';
      form += escaped;
      curl_free(escaped);
    }
    std::string url = baseUrl + std::string(method);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // The size has to be set before CURLOPT_COPYPOSTFIELDS, because curl uses it to decide how
    // many bytes to copy. In the other order the copy would go by the size left over from the
    // previous call on this handle.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(form.size()));
    curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, form.c_str());
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ctx);
    // Ends the life of the view returned by the previous call. Emptying the error buffer below as
    // well keeps an old message from being taken for this call's.
    body.text.clear();
    body.tooLarge = false;
    apiErrors[0] = '\0';
    CURLcode rc = curl_easy_perform(h);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, nullptr);
    if (rc != CURLE_OK) {
      // curl reports a refused answer just as a write error, so the flag is asked before the
      // general case. A cancelled run is left to transferError, which is given ctx.
      if (body.tooLarge && !ctx.cancelled()) {
        body.text = std::string(); // what was read of it is no use, and may be large
        return fail(fmt::format("slack's answer is larger than {} MiB; refusing it",
                                limits.maxAnswerBytes >> 20));
      }
      return fail(transferError(ctx, rc, apiErrors));
    }
    long status = http::responseCode(h);
    if (status != 200) {
      return fail(http::statusError(status, http::header(h, "Retry-After")));
    }
    // Every answer of the Web API is a JSON object. A proxy's or a load balancer's page in its
    // place gets a plain message here instead of a puzzling one from the JSON reader.
    const std::string& text = body.text;
    std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) {
      return fail("slack answered with an empty body");
    }
    if (text[start] != '{') {
      // The first character is checked as well as the Content-Type, since a page may arrive under
      // another type. Leading blanks were skipped above, so an answer of two line breaks and
      // "<html>" is caught at position 2.
      if (http::isHtml(contentType(h)) || text[start] == '<') {
        return fail("slack answered with an HTML page instead of JSON");
      }
      constexpr std::size_t kShown = 60;
      return fail(fmt::format("slack answered with something that is not JSON: {}",
                              quote(std::string_view(text).substr(start, kShown))));
    }
    return std::string_view(text);
  }

  // A failed transfer's error; a stall gets words of ours instead of curl's speed figures.
  Error transferError(Context& ctx, CURLcode rc, const char* errors) const {
    if (rc == CURLE_OPERATION_TIMEDOUT && !ctx.cancelled()) {
      return Error(fmt::format("the server sent nothing for {}; giving up on this call",
                               formatDuration(limits.stallTimeout)));
    }
    return http::transferError(ctx, rc, errors);
  }

  bool mayCarryToken(std::string_view url) const { return http::mayCarryToken(url, baseOrigin); }

  // Writes at the current position of fd and neither rewinds nor closes it. A transfer that fails
  // midway leaves what was written so far, so the caller must not take the content as complete
  // unless this returns success.
  Result<void> download(Context& ctx, std::string_view url, int fd, HtmlAllowed html) {
    if (url.empty()) {
      return fail("received empty download URL");
    }
    if (!downloads || !authHeader) {
      return fail("could not set up the HTTP client");
    }
    CURL* h = downloads.get();
    std::string current(url);
    // Hop 0 is the first request and each further hop a redirect, so up to 11 requests are made. A
    // redirect in answer to the eleventh ends the loop and leads to the error below it.
    for (int hop = 0; hop <= kMaxRedirects; ++hop) {
      auto origin = http::parseOrigin(current);
      if (!origin) {
        return fail(origin.error());
      }
      if (origin->scheme != "http" && origin->scheme != "https") {
        return fail(fmt::format("unsupported protocol scheme \"{}\"", origin->scheme));
      }
      bool withToken = mayCarryToken(current);
      // The first address comes from the service's records: the token never leaves for a
      // host outside Slack. A redirect to such a host is a pre-signed link, fetched bare.
      if (hop == 0 && !withToken) {
        return fail(fmt::format("refusing to send the token to {}://{}: not a Slack host",
                                origin->scheme, origin->host));
      }
      if (ctx.cancelled()) {
        return fail(Context::error());
      }
      DownloadSink sink;
      sink.handle = h;
      sink.fd = fd;
      sink.html = html;
      curl_easy_setopt(h, CURLOPT_URL, current.c_str());
      // Set on each hop, with null to take the header off again: the handle keeps its options, and
      // the token of the last hop would otherwise go along to a host outside Slack.
      curl_easy_setopt(h, CURLOPT_HTTPHEADER, withToken ? authHeader.get() : nullptr);
      curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
      curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ctx);
      downloadErrors[0] = '\0';
      CURLcode rc = curl_easy_perform(h);
      curl_easy_setopt(h, CURLOPT_XFERINFODATA, nullptr);
      curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
      // The causes recorded by the callback come before rc, since curl only sees that the callback
      // took too few bytes.
      if (sink.signInPage) {
        return fail(signInPageError());
      }
      if (sink.error) {
        return fail(*sink.error);
      }
      if (rc != CURLE_OK) {
        return fail(transferError(ctx, rc, downloadErrors));
      }
      long status = http::responseCode(h);
      if (isRedirect(status)) {
        char* location = nullptr;
        // curl builds the full address here even when the Location was relative. The string
        // belongs to curl, so it is copied before the next transfer. A redirect without a Location
        // falls through to the status error.
        curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
        if (location != nullptr && location[0] != '\0') {
          current = location;
          continue;
        }
      }
      if (status != 200) {
        return fail(http::statusError(status, http::header(h, "Retry-After")));
      }
      // An empty 200 answer never reached the write callback.
      if (html == HtmlAllowed::no && http::isHtml(contentType(h))) {
        return fail(signInPageError());
      }
      return {};
    }
    return fail(fmt::format("stopped after {} redirects", kMaxRedirects));
  }
};

Client::Client(std::string token, std::string baseUrl, ClientLimits limits)
    : m_impl(std::make_unique<Impl>(std::move(token), std::move(baseUrl), limits)) {}

Client::~Client() = default;

// Builds a second client with the same token, address and limits but handles and buffers of its
// own, so a call on one does not overwrite an answer held by the other.
std::unique_ptr<Client> Client::twin() const {
  return std::make_unique<Client>(m_impl->token, m_impl->baseUrl, m_impl->limits);
}

std::string Client::baseUrlFromEnvironment() {
  const char* env = std::getenv("SLACK_API_URL");
  std::string url = env != nullptr && env[0] != '\0' ? env : std::string(kDefaultApiUrl);
  // post joins this address and the method name as they are: without the slash, "api" and
  // "auth.test" would become "apiauth.test".
  if (url.back() != '/') {
    url += '/';
  }
  return url;
}

Result<AuthInfo> Client::authTest(Context& ctx) {
  auto body = m_impl->post(ctx, "auth.test", {});
  if (!body) {
    return fail(body.error());
  }
  return decodeAuthTest(*body);
}

// An empty cursor asks for the first page and is left out of the form; the cursor of one page gets
// the next. The other methods that take a cursor work the same way. Public channels are not among
// the types asked for.
Result<ConversationsPage> Client::usersConversations(Context& ctx, std::string_view cursor) {
  auto body =
      cursor.empty()
          ? m_impl->post(ctx, "users.conversations",
                         {{"types", "im,mpim,private_channel"}, {"limit", "200"}})
          : m_impl->post(
                ctx, "users.conversations",
                {{"types", "im,mpim,private_channel"}, {"limit", "200"}, {"cursor", cursor}});
  if (!body) {
    return fail(body.error());
  }
  return decodeConversationsPage(*body);
}

Result<MessagesPage> Client::conversationsHistory(Context& ctx, std::string_view channel,
                                                  std::string_view cursor, int limit) {
  std::string pageSize = std::to_string(limit);
  auto body =
      cursor.empty()
          ? m_impl->post(ctx, "conversations.history", {{"channel", channel}, {"limit", pageSize}})
          : m_impl->post(ctx, "conversations.history",
                         {{"channel", channel}, {"limit", pageSize}, {"cursor", cursor}});
  if (!body) {
    return fail(body.error());
  }
  return decodeMessagesPage(*body);
}

Result<MessagesPage> Client::conversationsReplies(Context& ctx, std::string_view channel,
                                                  std::string_view ts, std::string_view cursor) {
  auto body =
      cursor.empty()
          ? m_impl->post(ctx, "conversations.replies",
                         {{"channel", channel}, {"ts", ts}, {"limit", "200"}})
          : m_impl->post(ctx, "conversations.replies",
                         {{"channel", channel}, {"ts", ts}, {"limit", "200"}, {"cursor", cursor}});
  if (!body) {
    return fail(body.error());
  }
  return decodeMessagesPage(*body);
}

Result<UserRecord> Client::usersInfo(Context& ctx, std::string_view user) {
  auto body = m_impl->post(ctx, "users.info", {{"user", user}});
  if (!body) {
    return fail(body.error());
  }
  return decodeUserInfo(*body);
}

Result<std::vector<UserRecord>> Client::usersList(Context& ctx) {
  std::vector<UserRecord> users;
  std::string cursor;
  CursorTrail trail;
  for (;;) {
    auto body = cursor.empty()
                    ? m_impl->post(ctx, "users.list", {{"limit", "200"}})
                    : m_impl->post(ctx, "users.list", {{"limit", "200"}, {"cursor", cursor}});
    if (!body) {
      // The whole list is one answer to our caller: a rate limit between pages is waited
      // out here, without a word, and the paging goes on where it stopped.
      if (body.error().kind() == ErrorKind::rateLimited) {
        // Waiting changes neither cursor nor users, so the same page is asked for again and none
        // is skipped or added twice. Any other error gives up the whole list, including the pages
        // already read.
        if (!ctx.sleepFor(body.error().retryAfter())) {
          return fail(Context::error());
        }
        continue;
      }
      return fail(body.error());
    }
    auto page = decodeUsersPage(*body);
    if (!page) {
      return fail(page.error());
    }
    for (auto& user : page->users) {
      users.push_back(std::move(user));
    }
    if (page->nextCursor.empty()) {
      return users;
    }
    TRY(trail.next(page->nextCursor));
    cursor = std::move(page->nextCursor);
  }
}

Result<EmojiMap> Client::emojiList(Context& ctx) {
  auto body = m_impl->post(ctx, "emoji.list", {});
  if (!body) {
    return fail(body.error());
  }
  return decodeEmojiList(*body);
}

Result<MembersPage> Client::conversationsMembers(Context& ctx, std::string_view channel,
                                                 std::string_view cursor) {
  auto body =
      cursor.empty()
          ? m_impl->post(ctx, "conversations.members", {{"channel", channel}, {"limit", "200"}})
          : m_impl->post(ctx, "conversations.members",
                         {{"channel", channel}, {"limit", "200"}, {"cursor", cursor}});
  if (!body) {
    return fail(body.error());
  }
  return decodeMembersPage(*body);
}

Result<std::vector<PinnedItemRecord>> Client::pinsList(Context& ctx, std::string_view channel) {
  auto body = m_impl->post(ctx, "pins.list", {{"channel", channel}});
  if (!body) {
    return fail(body.error());
  }
  return decodePinsList(*body);
}

Result<SavedItemsPage> Client::starsList(Context& ctx, std::string_view cursor) {
  auto body = cursor.empty()
                  ? m_impl->post(ctx, "stars.list", {{"limit", "100"}})
                  : m_impl->post(ctx, "stars.list", {{"limit", "100"}, {"cursor", cursor}});
  if (!body) {
    return fail(body.error());
  }
  return decodeStarsPage(*body);
}

Result<void> Client::download(Context& ctx, std::string_view url, int fd, HtmlAllowed html) {
  return m_impl->download(ctx, url, fd, html);
}

bool Client::mayCarryToken(std::string_view url) const {
  return m_impl->mayCarryToken(url);
}

// The plain downloader. Its body goes into a temporary file that exists only once the final
// status is known to be 200, and is renamed over the destination when the body is complete.
struct HttpDownloader::Impl {
  char errors[CURL_ERROR_SIZE] = {};
  http::EasyHandle handle;

  struct Sink {
    CURL* handle = nullptr;
    const std::filesystem::path* destination = nullptr;
    std::optional<TempFile> file;
    std::optional<Error> error;
  };

  static size_t onData(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    size_t length = size * count;
    // curl follows redirects by itself here, so bodies of answers on the way can come through this
    // function too. They are reported as taken and dropped; a 0 would stop curl before it reached
    // the final address.
    if (http::responseCode(sink->handle) != 200) {
      return length;
    }
    if (!sink->file) {
      auto file = TempFile::create(*sink->destination);
      if (!file) {
        sink->error = file.error();
        return 0;
      }
      sink->file.emplace(std::move(*file));
    }
    if (auto written =
            writeAll(sink->file->fd(), std::string_view(data, length), *sink->destination);
        !written) {
      sink->error = written.error();
      return 0;
    }
    return length;
  }

  Impl() {
    handle = http::makeEasy(errors);
    if (handle) {
      CURL* h = handle.get();
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
      // Left to curl because this handle has no token to hold back. The 60 seconds below cover the
      // whole transfer with its redirects, unlike the stall limit of the client above.
      curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
      curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
      curl_easy_setopt(h, CURLOPT_TIMEOUT, 60L);
      curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onData);
    }
  }
};

HttpDownloader::HttpDownloader() : m_impl(std::make_unique<Impl>()) {}

HttpDownloader::~HttpDownloader() = default;

Result<void> HttpDownloader::get(Context& ctx, std::string_view url,
                                 const std::filesystem::path& destination) {
  if (!m_impl->handle) {
    return fail("could not set up the HTTP client");
  }
  auto origin = http::parseOrigin(url);
  if (!origin) {
    return fail(origin.error());
  }
  if (origin->scheme != "http" && origin->scheme != "https") {
    return fail(fmt::format("unsupported protocol scheme \"{}\"", origin->scheme));
  }
  // curl sends a broken escape as it is; it is no URL, and no request is made for it.
  if (auto path = http::decodedUrlPath(url); !path) {
    return fail(path.error());
  }
  if (ctx.cancelled()) {
    return fail(Context::error());
  }
  CURL* h = m_impl->handle.get();
  Impl::Sink sink;
  sink.handle = h;
  sink.destination = &destination;
  std::string text(url);
  curl_easy_setopt(h, CURLOPT_URL, text.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ctx);
  m_impl->errors[0] = '\0';
  CURLcode rc = curl_easy_perform(h);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, nullptr);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
  if (sink.error) {
    return fail(*sink.error);
  }
  if (rc != CURLE_OK) {
    return fail(http::transferError(ctx, rc, m_impl->errors));
  }
  long status = http::responseCode(h);
  if (status != 200) {
    return fail(fmt::format("HTTP {}", status));
  }
  // A 200 answer without a body never calls onData. The file is made here, so that an empty
  // download still yields an empty file.
  if (!sink.file) {
    auto file = TempFile::create(destination);
    if (!file) {
      return fail(file.error());
    }
    sink.file.emplace(std::move(*file));
  }
  // The step that replaces the destination: each return before it leaves a file that is already
  // there as it was.
  return sink.file->commit();
}

} // namespace qm::slack
