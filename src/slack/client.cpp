#include "slack/client.hpp"

// Placeholder until the libcurl client lands.
namespace qm::slack {

struct Client::Impl {};
Client::Client(std::string, std::string) {}
Client::~Client() = default;
std::string Client::baseUrlFromEnvironment() { return std::string(kDefaultApiUrl); }
Result<AuthInfo> Client::authTest(Context&) { return qm::fail("not implemented yet"); }
Result<ConversationsPage> Client::usersConversations(Context&, std::string_view) { return qm::fail("not implemented yet"); }
Result<MessagesPage> Client::conversationsHistory(Context&, std::string_view, std::string_view) { return qm::fail("not implemented yet"); }
Result<MessagesPage> Client::conversationsReplies(Context&, std::string_view, std::string_view, std::string_view) { return qm::fail("not implemented yet"); }
Result<UserRecord> Client::usersInfo(Context&, std::string_view) { return qm::fail("not implemented yet"); }
Result<std::vector<UserRecord>> Client::usersList(Context&) { return qm::fail("not implemented yet"); }
Result<EmojiMap> Client::emojiList(Context&) { return qm::fail("not implemented yet"); }
Result<std::vector<PinnedItemRecord>> Client::pinsList(Context&, std::string_view) { return qm::fail("not implemented yet"); }
Result<SavedItemsPage> Client::starsList(Context&, std::string_view) { return qm::fail("not implemented yet"); }
Result<void> Client::download(Context&, std::string_view, int, HtmlAllowed) { return qm::fail("not implemented yet"); }
bool Client::mayCarryToken(std::string_view) const { return false; }

struct HttpDownloader::Impl {};
HttpDownloader::HttpDownloader() = default;
HttpDownloader::~HttpDownloader() = default;
Result<void> HttpDownloader::get(Context&, std::string_view, const std::filesystem::path&) { return qm::fail("not implemented yet"); }

} // namespace qm::slack
