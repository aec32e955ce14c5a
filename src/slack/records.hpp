#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

// The service's records as the program keeps and writes them. Each record holds its written
// form (`json`: compact JSON, keys in the record's order, omission rules applied, escapes
// ours) and, beside it, the few fields the program reads, decoded once.

namespace qm::slack {

// The fields of a file object that the program reads.
struct FileView {
  std::string id;
  std::string name;
  std::string mimetype;
  std::string urlPrivate;
  std::string urlPrivateDownload;
  std::string mode;
  bool isExternal = false;
};

// The files of a message besides its own "files", kept apart by where they came. Few messages
// have any.
struct OtherFiles {
  std::optional<FileView> file;          // "file", a file share's one file before 2019
  std::vector<FileView> attachmentFiles; // the "files" of its attachments, in their order
};

// The files of a message: all are files of the message, to be downloaded (its own "files"
// first) and shown in transcripts ("files", then "file").
struct MessageFiles {
  std::vector<FileView> files; // "files", the message's own
  // Its other files, or null when it has none (held apart, as messages are held in large
  // numbers and few have any).
  std::shared_ptr<const OtherFiles> otherFiles;
};

// Call `fn` for each file that a transcript shows of `message`: its "files", then its "file".
template <typename Fn> void forEachShownFile(const MessageFiles& message, Fn&& fn) {
  for (const auto& file : message.files) {
    fn(file);
  }
  if (message.otherFiles && message.otherFiles->file) {
    fn(*message.otherFiles->file);
  }
}

// Call `fn` for each file of `message` that is downloaded with it: those a transcript shows,
// then the files of its attachments (a shared or forwarded message's).
template <typename Fn> void forEachFile(const MessageFiles& message, Fn&& fn) {
  forEachShownFile(message, fn);
  if (message.otherFiles) {
    for (const auto& file : message.otherFiles->attachmentFiles) {
      fn(file);
    }
  }
}

struct MessageRecord : MessageFiles {
  std::string json;
  std::string ts;
  std::string threadTs;
  std::string user;
  std::string username;
  std::string botId;
  std::string text;
  std::string subtype;
  std::string latestReply;
  std::int64_t replyCount = 0;
};

struct UserRecord {
  std::string json;
  std::string id;
  std::string name;        // the handle
  std::string realName;    // of the user record, not of the profile
  std::string displayName; // of the profile
  std::string email;       // of the profile
  bool deleted = false;
  bool isBot = false;
  bool isAdmin = false;
  bool isOwner = false;
  bool isPrimaryOwner = false;
  bool isRestricted = false;
  bool isUltraRestricted = false;
};

struct PinnedItemRecord {
  std::string json;
};

struct SavedItemRecord {
  std::string json;
};

// A conversation as users.conversations lists it; only these keys are read.
struct ConversationRecord {
  std::string id;
  std::string user;
  std::string name;
  bool isIm = false;
  bool isMpim = false;
  bool isArchived = false;
  std::string creator;
  // "created", "topic" and "purpose" as sent, in compact form; "" when absent.
  std::string created;
  std::string topic;
  std::string purpose;
};

struct AuthInfo {
  std::string user;
  std::string team;
  std::string userId;
};

struct ConversationsPage {
  std::vector<ConversationRecord> conversations;
  std::string nextCursor;
};

// A thread parent's "ts" to its replies, oldest first, the parent excluded.
using ThreadMap = std::map<std::string, std::vector<MessageRecord>>;

// One page of conversations.history or conversations.replies.
struct MessagesPage {
  std::vector<MessageRecord> messages;
  bool hasMore = false;
  std::string nextCursor;
};

// One page of conversations.members: user ids.
struct MembersPage {
  std::vector<std::string> members;
  std::string nextCursor;
};

struct UsersPage {
  std::vector<UserRecord> users;
  std::string nextCursor;
};

struct SavedItemsPage {
  std::vector<SavedItemRecord> items;
  std::string nextCursor;
};

// Emoji name to image URL or "alias:<name>". nullopt when the answer had no "emoji" member.
using EmojiMap = std::optional<std::map<std::string, std::string>>;

// One message of an admin export's day file: only its files are read.
struct ExportMessage : MessageFiles {};

// Decoders of whole Web API answers. Each checks the answer's "ok" and "error" (an "ok"
// false with a non-blank "error" is an error whose text is that code alone) and decodes the
// records. Only an answer that is not JSON, or not an object, fails to decode: records keep
// what their tables do not expect (see records_codec.hpp), and a member of the answer itself
// (a cursor, a flag) of another kind reads as absent.
[[nodiscard]] Result<AuthInfo> decodeAuthTest(std::string_view body);
[[nodiscard]] Result<ConversationsPage> decodeConversationsPage(std::string_view body);
[[nodiscard]] Result<MessagesPage> decodeMessagesPage(std::string_view body);
[[nodiscard]] Result<MembersPage> decodeMembersPage(std::string_view body);
[[nodiscard]] Result<UserRecord> decodeUserInfo(std::string_view body);
[[nodiscard]] Result<UsersPage> decodeUsersPage(std::string_view body);
[[nodiscard]] Result<EmojiMap> decodeEmojiList(std::string_view body);
[[nodiscard]] Result<std::vector<PinnedItemRecord>> decodePinsList(std::string_view body);
[[nodiscard]] Result<SavedItemsPage> decodeStarsPage(std::string_view body);

// Decode an admin export's day file: a JSON array of messages. Any other text fails.
[[nodiscard]] Result<std::vector<ExportMessage>> decodeExportMessages(std::string_view body);

// A conversation as messages.json keeps it: its top-level messages and its thread map.
struct ArchivedHistory {
  std::vector<MessageRecord> messages;
  ThreadMap threads;
  // The conversation's "Type" and "Name" when the file was written.
  std::string type;
  std::string name;
};

// Decode a messages.json that the program wrote (its "conversation", "messages" and
// "threads"); the records come out as the service's answers would give them. Fails on a text
// that is no JSON object.
[[nodiscard]] Result<ArchivedHistory> decodeArchivedHistory(std::string_view body);

// Decode the user-name cache file: a JSON object of texts; a value of another kind gives the
// empty text. nullopt when the text is no JSON object.
std::optional<std::map<std::string, std::string>> decodeNameMap(std::string_view body);

} // namespace qm::slack
