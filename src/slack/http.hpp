#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <curl/curl.h>

#include "core/context.hpp"
#include "core/error.hpp"

// The libcurl plumbing shared by the Web API client and the downloaders.

namespace qm::slack::http {

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// The parts of a URL that decide where a request goes. Scheme and host are lower case; the
// port is the scheme's default when the URL names none.
struct Origin {
  std::string scheme;
  std::string host;
  long port = 0;

  bool operator==(const Origin&) const = default;
};

// Parse `url` with curl's URL parser. Fails with the parser's reason for what it rejects.
[[nodiscard]] Result<Origin> parseOrigin(std::string_view url);

// Parse `url` and return its path, percent-decoded, without query and fragment. Fails for
// what URL syntax rejects, an invalid percent escape included.
[[nodiscard]] Result<std::string> decodedUrlPath(std::string_view url);

// Whether the bearer token may go to `url`: https on slack.com or one of its subdomains, or
// the exact origin `base` (the Web API's own address). Unparsable URLs never qualify.
bool mayCarryToken(std::string_view url, const std::optional<Origin>& base);

// The standard reason phrase of an HTTP status ("Not Found"), or "" for an unknown code.
std::string_view reasonPhrase(long status);

// The error of an answer whose status is not 200: a rate-limit error carrying the wait for a
// 429 with a whole-number Retry-After (`retryAfter` is the header's value, if any), and
// "slack server error: <code> <reason>" for everything else.
Error statusError(long status, const std::optional<std::string>& retryAfter);

// Whether a Content-Type header value names an HTML document.
bool isHtml(std::string_view contentType);

// Make a handle with the settings every transfer of ours shares: no signals, http and https
// only, the error buffer, and the progress callback that aborts once `Context` is cancelled
// (set CURLOPT_XFERINFODATA to the Context before each transfer).
EasyHandle makeEasy(char* errorBuffer);

// The value of header `name` in the last answer the handle received, if it had one.
std::optional<std::string> header(CURL* handle, const char* name);

// The status of the last answer the handle received.
long responseCode(CURL* handle);

// The error of a failed curl_easy_perform: the context's error when the progress callback
// aborted the transfer because `ctx` was cancelled, curl's own message otherwise.
Error transferError(Context& ctx, CURLcode code, const char* errorBuffer);

} // namespace qm::slack::http
