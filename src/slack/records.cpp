#include "slack/records.hpp"

// Placeholder until the record codec lands.
namespace qm::slack {

Result<AuthInfo> decodeAuthTest(std::string_view) { return qm::fail("not implemented yet"); }
Result<ConversationsPage> decodeConversationsPage(std::string_view) { return qm::fail("not implemented yet"); }
Result<MessagesPage> decodeMessagesPage(std::string_view) { return qm::fail("not implemented yet"); }
Result<UserRecord> decodeUserInfo(std::string_view) { return qm::fail("not implemented yet"); }
Result<UsersPage> decodeUsersPage(std::string_view) { return qm::fail("not implemented yet"); }
Result<EmojiMap> decodeEmojiList(std::string_view) { return qm::fail("not implemented yet"); }
Result<std::vector<PinnedItemRecord>> decodePinsList(std::string_view) { return qm::fail("not implemented yet"); }
Result<SavedItemsPage> decodeStarsPage(std::string_view) { return qm::fail("not implemented yet"); }
Result<std::vector<ExportMessage>> decodeExportMessages(std::string_view) { return qm::fail("not implemented yet"); }
std::optional<std::map<std::string, std::string>> decodeNameMap(std::string_view) { return std::nullopt; }

} // namespace qm::slack
