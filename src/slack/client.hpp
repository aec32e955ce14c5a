#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.hpp"
#include "core/error.hpp"
#include "slack/records.hpp"

namespace qm::slack {

inline constexpr std::string_view kDefaultApiUrl = "https://slack.com/api/";

// Whether an authorised download may be an HTML page. Slack answers a download whose
// credential is missing or lacks a scope with its sign-in page and status 200; for a file
// that is not itself HTML such an answer is a failure.
enum class HtmlAllowed { yes, no };

// What a server may cost us before a call fails.
struct ClientLimits {
  // A Web API answer larger than this (as inflated) fails its call: real pages are a few
  // megabytes at most, and a small gzip answer can inflate to gigabytes.
  std::size_t maxAnswerBytes = std::size_t{64} << 20;
  // A call or download that receives no byte for this long fails (connecting included).
  std::chrono::seconds stallTimeout{120};
};

// A Web API client: one connection, used by one thread at a time. Every call runs under
// `ctx`: cancelling it ends a call in flight within about a second with Context::error().
// Errors carry the texts
// "slack rate limit exceeded, retry after %s" (kind rateLimited), "slack server error: %s"
// (status code and reason phrase), or the service's "error" code.
class Client {
public:
  // `baseUrl` ends with '/'; the method name is appended to it.
  Client(std::string token, std::string baseUrl, ClientLimits limits = {});
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client();

  // A second client with the same token and base URL and a connection of its own, for work
  // done on another thread.
  std::unique_ptr<Client> twin() const;

  // The base URL from SLACK_API_URL, or kDefaultApiUrl.
  static std::string baseUrlFromEnvironment();

  [[nodiscard]] Result<AuthInfo> authTest(Context& ctx);
  [[nodiscard]] Result<ConversationsPage> usersConversations(Context& ctx, std::string_view cursor);
  // One page of at most `limit` messages (Slack allows up to 999 for history).
  [[nodiscard]] Result<MessagesPage> conversationsHistory(Context& ctx, std::string_view channel,
                                                          std::string_view cursor, int limit = 200);
  [[nodiscard]] Result<MessagesPage> conversationsReplies(Context& ctx, std::string_view channel,
                                                          std::string_view ts,
                                                          std::string_view cursor);
  // One page of the members of `channel` (user ids), pages of 200.
  [[nodiscard]] Result<MembersPage> conversationsMembers(Context& ctx, std::string_view channel,
                                                         std::string_view cursor);
  [[nodiscard]] Result<UserRecord> usersInfo(Context& ctx, std::string_view user);
  // Every user: pages of 200, rate limits waited out silently (cancellation ends a wait).
  [[nodiscard]] Result<std::vector<UserRecord>> usersList(Context& ctx);
  [[nodiscard]] Result<EmojiMap> emojiList(Context& ctx);
  [[nodiscard]] Result<std::vector<PinnedItemRecord>> pinsList(Context& ctx,
                                                               std::string_view channel);
  [[nodiscard]] Result<SavedItemsPage> starsList(Context& ctx, std::string_view cursor);

  // GET `url` with the token as bearer credential, following redirects (at most 10) and
  // sending the token only to allowed hosts at every hop; a 200 answer's body is written to
  // `fd` as it arrives. Any other status is an error. A URL outside the allowed hosts fails
  // without a request. An empty URL fails with "received empty download URL".
  [[nodiscard]] Result<void> download(Context& ctx, std::string_view url, int fd, HtmlAllowed html);

  // Whether the token may be sent to `url`: https on slack.com or a subdomain, or the exact
  // scheme, host and port of the base URL.
  bool mayCarryToken(std::string_view url) const;

private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

// The plain downloader of emoji images: its own connection, 60 s per request (connecting,
// redirects and the whole body), redirects followed, no credentials, http and https only.
class HttpDownloader {
public:
  HttpDownloader();
  HttpDownloader(const HttpDownloader&) = delete;
  HttpDownloader& operator=(const HttpDownloader&) = delete;
  ~HttpDownloader();

  // GET `url` into the file `destination`: a final status other than 200 fails with
  // "HTTP %d" and writes nothing; the body goes to a temporary file beside the destination,
  // renamed over it on success and removed on any failure.
  [[nodiscard]] Result<void> get(Context& ctx, std::string_view url,
                                 const std::filesystem::path& destination);

private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

} // namespace qm::slack
