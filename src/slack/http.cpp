/*
 * Helpers over libcurl: they take URLs apart, decide which hosts may receive the token, set up
 * transfer handles and turn failed answers and transfers into errors. A handle from makeEasy runs
 * onProgress during a transfer; once the caller has given it a Context, cancelling makes curl
 * abort, and transferError turns that abort into Context::error(). When a transfer ends with a
 * status instead, responseCode and header read the values that statusError words. The functions
 * keep no state between calls; what lasts is held in the curl handle and in the caller's error
 * buffer.
 */
#include "slack/http.hpp"

#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <optional>

#include <fmt/core.h>

#include "core/text.hpp"
#include "core/timefmt.hpp"

namespace qm::slack::http {

namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// Strings handed out by the curl URL API belong to curl's allocator, so they go back through
// curl_free and not through delete.
struct CurlStringDeleter {
  void operator()(char* s) const { curl_free(s); }
};
using CurlString = std::unique_ptr<char, CurlStringDeleter>;

Error urlError(std::string_view url, std::string_view reason) {
  return Error(fmt::format("invalid URL \"{}\": {}", url, reason));
}

Error urlError(std::string_view url, CURLUcode code) {
  return urlError(url, sentencePart(curl_url_strerror(code)));
}

// curl leaves a malformed escape such as "%zz" alone when decoding; URL syntax forbids it.
std::optional<std::string_view> badEscape(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      continue;
    }
    // The length test comes first, so the two digits are read only when both exist. In "a%4" the
    // '%' is at 1 and 1 + 2 >= 3 holds, so the result is the clipped "%4".
    if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      return text.substr(i, 3);
    }
  }
  return std::nullopt;
}

// A part that is absent and a part curl fails to extract both come back as an empty string;
// callers can't tell them apart.
std::string urlPart(CURLU* url, CURLUPart part, unsigned flags) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, flags) != CURLUE_OK || value == nullptr) {
    return {};
  }
  std::string out = value;
  curl_free(value);
  return out;
}

int onProgress(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // curl calls this at least once a second even when no byte moves, so an interrupt ends a
  // stalled transfer within about a second.
  const auto* ctx = static_cast<const Context*>(data);
  // A non-zero result makes curl end the transfer with CURLE_ABORTED_BY_CALLBACK, the code
  // transferError looks for. Without a context the transfer is never aborted from here.
  return ctx != nullptr && ctx->cancelled() ? 1 : 0;
}

} // namespace

Result<Origin> parseOrigin(std::string_view url) {
  UrlHandle handle(curl_url());
  if (!handle) {
    return fail("out of memory");
  }
  std::string text(url);
  // Some schemes curl was not built for are still URLs; the caller decides what it accepts.
  CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) {
    return fail(fmt::format("invalid URL: {}", sentencePart(curl_url_strerror(rc))));
  }
  Origin origin;
  // Scheme and host are case-insensitive in URLs; lowering both lets callers compare them exactly.
  origin.scheme = lowerAscii(urlPart(handle.get(), CURLUPART_SCHEME, 0));
  origin.host = lowerAscii(urlPart(handle.get(), CURLUPART_HOST, 0));
  std::string port = urlPart(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!port.empty()) {
    std::from_chars(port.data(), port.data() + port.size(), origin.port);
  }
  return origin;
}

bool mayCarryToken(std::string_view url, const std::optional<Origin>& base) {
  auto origin = parseOrigin(url);
  if (!origin || origin->host.empty()) {
    return false;
  }
  // This has to precede the https test: a base URL on plain http qualifies here, while any other
  // http URL is refused below.
  if (base && *origin == *base) {
    return true;
  }
  if (origin->scheme != "https") {
    return false;
  }
  const std::string_view host = origin->host;
  constexpr std::string_view kSlack = "slack.com";
  constexpr std::string_view kDotSlack = ".slack.com";
  // The leading dot keeps lookalikes out: "files.slack.com" matches, "notslack.com" does not. The
  // size test refuses a bare ".slack.com", which has no label before the dot.
  return host == kSlack || (host.size() > kDotSlack.size() && host.ends_with(kDotSlack));
}

// An unlisted status gives an empty view, which statusError takes as the sign to print the number
// alone.
std::string_view reasonPhrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Request Entity Too Large";
    case 414: return "Request URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Requested Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "";
  }
}

// Only a 429 with a readable Retry-After becomes a rateLimited error carrying a wait. A 429
// without the header takes the general path and reads "slack server error: 429 Too Many Requests".
Error statusError(long status, const std::optional<std::string>& retryAfter) {
  if (status == 429 && retryAfter) {
    const std::string& text = *retryAfter;
    std::int64_t seconds = 0;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    // std::from_chars accepts a minus but no plus, so one plus is skipped: "+30" gives 30. In
    // "+-5" the plus stays and the parse fails.
    if (end - begin > 1 && *begin == '+' && begin[1] != '-') {
      ++begin;
    }
    auto [ptr, ec] = std::from_chars(begin, end, seconds);
    // Waits are kept in nanoseconds further on; a wait of decades stays far from overflow.
    constexpr std::int64_t kLongest = 1'000'000'000;
    // ptr != end rejects trailing text such as "30s". The bound of 1'000'000'000 seconds is 10^18
    // nanoseconds, below the 64-bit limit of about 9.2 * 10^18. Negative numbers within the bound
    // are passed on as they are.
    if (begin == end || ec != std::errc() || ptr != end || seconds > kLongest ||
        seconds < -kLongest) {
      return Error(fmt::format("slack rate limit exceeded, with a Retry-After of \"{}\" that is "
                               "no whole number of seconds",
                               text));
    }
    std::chrono::seconds wait{seconds};
    return Error(fmt::format("slack rate limit exceeded, retry after {}", formatDuration(wait)),
                 ErrorKind::rateLimited, wait);
  }
  std::string_view reason = reasonPhrase(status);
  if (reason.empty()) {
    return Error(fmt::format("slack server error: {}", status));
  }
  return Error(fmt::format("slack server error: {} {}", status, reason));
}

// Parameters, surrounding blanks and case are ignored: " Text/HTML; charset=utf-8" counts as HTML.
// An empty content type does not.
bool isHtml(std::string_view contentType) {
  std::string_view media = contentType.substr(0, contentType.find(';'));
  while (!media.empty() && (media.front() == ' ' || media.front() == '\t')) {
    media.remove_prefix(1);
  }
  while (!media.empty() && (media.back() == ' ' || media.back() == '\t')) {
    media.remove_suffix(1);
  }
  return lowerAscii(media) == "text/html";
}

// The handle keeps the pointer to `errorBuffer`, which must hold CURL_ERROR_SIZE bytes and outlive
// the handle's transfers. The result is null when curl can't create a handle, so callers must test
// it.
EasyHandle makeEasy(char* errorBuffer) {
  EasyHandle handle(curl_easy_init());
  if (!handle) {
    return handle;
  }
  CURL* h = handle.get();
  // Keeps curl from using signals for timeouts, which act on the whole process and don't mix with
  // transfers on several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects have their own list, so a Location header can't lead to a scheme such as file.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // curl calls the progress function only when this is 0; without it cancellation would go
  // unnoticed.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
  // The caller must set its Context here before a transfer that should be cancellable.
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, nullptr);
  // Without a network the resolver fails at once; a host that swallows packets must not
  // keep the program waiting for minutes before it can say so.
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "quillmoor/0.1");
  return handle;
}

// The -1 picks the last request of the transfer, so after redirects the value comes from the final
// answer. It is copied because curl's own storage may be reused by later calls on the handle.
std::optional<std::string> header(CURL* handle, const char* name) {
  curl_header* h = nullptr;
  if (curl_easy_header(handle, name, 0, CURLH_HEADER, -1, &h) != CURLHE_OK || h == nullptr) {
    return std::nullopt;
  }
  return std::string(h->value);
}

// The result is 0 when no answer has been received.
long responseCode(CURL* handle) {
  long code = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

Error transferError(Context& ctx, CURLcode code, const char* errorBuffer) {
  // Both conditions count: a transfer that failed for another reason reports that reason even if
  // the context has been cancelled meanwhile.
  if (code == CURLE_ABORTED_BY_CALLBACK && ctx.cancelled()) {
    return Context::error();
  }
  std::string_view message = errorBuffer != nullptr && errorBuffer[0] != '\0'
                                 ? std::string_view(errorBuffer)
                                 : std::string_view(curl_easy_strerror(code));
  return Error(sentencePart(message));
}

Result<std::string> decodedUrlPath(std::string_view url) {
  UrlHandle h(curl_url());
  if (!h) {
    return fail("out of memory");
  }
  std::string text(url);
  // curl receives a C string and would silently parse only the part before a NUL.
  if (text.find('\0') != std::string::npos) {
    return fail(urlError(url, "invalid control character"));
  }
  if (auto rc = curl_url_set(h.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
      rc != CURLUE_OK) {
    return fail(urlError(url, rc));
  }
  // Escapes are checked in the raw parts, before decoding. A bad one in the fragment also fails
  // the call, although only the path is returned.
  for (auto part : {CURLUPART_PATH, CURLUPART_FRAGMENT}) {
    char* raw = nullptr;
    if (curl_url_get(h.get(), part, &raw, 0) != CURLUE_OK) {
      continue; // no such part
    }
    CurlString owned(raw);
    if (auto bad = badEscape(raw)) {
      return fail(urlError(url, fmt::format("invalid URL escape \"{}\"", *bad)));
    }
  }
  char* path = nullptr;
  // Decoding turns "/a%20b" into "/a b", and "%2F" into a '/' that can no longer be told from a
  // separator. curl refuses a path that decodes to control characters, so "%00" is an error and
  // can't cut the result short.
  if (auto rc = curl_url_get(h.get(), CURLUPART_PATH, &path, CURLU_URLDECODE); rc != CURLUE_OK) {
    return fail(urlError(url, rc));
  }
  CurlString owned(path);
  return std::string(path);
}

} // namespace qm::slack::http
