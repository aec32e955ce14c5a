// The workspace that the fake server serves, read once from a JSON fixture.
//
// Every item is kept as its compact JSON text, exactly as the fixture spells it (escapes
// included), so pages are cut from ready-made text and a fixture can show any escape form.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fake {

struct Conversation {
  std::string id;
  std::string type;                  // "im", "mpim", "private_channel" or "public_channel"
  std::string user;                  // a DM's partner
  std::string json;                  // the users.conversations object, without the keys below
  std::vector<std::string> messages; // oldest first
  // Parent ts -> the thread as the fixture lists it (normally the parent first).
  std::map<std::string, std::vector<std::string>> replies;
  // Parent ts -> whether replies[ts] starts with the parent itself.
  std::map<std::string, bool> startsWithParent;
  std::vector<std::string> pins;
  // conversations.members: the user ids of the fixture's "members" (compact JSON strings);
  // without it, the person (auth's user_id) and, for a DM, the partner.
  std::optional<std::vector<std::string>> members;
};

struct FileEntry {
  std::string content;
  std::string contentType = "application/octet-stream";
  int status = 0;       // answer this status instead (0 = 200 with the content)
  std::string redirect; // answer 302 to this URL or path instead
};

struct User {
  std::string id;
  std::string json;
};

struct Fixture {
  std::string token = "xoxp-test";
  std::string authJson;   // the auth.test answer without "ok"
  std::string authUserId; // its "user_id"
  size_t pageSizeCap = 0;
  std::vector<User> users;
  std::vector<Conversation> conversations;
  std::string emojiJson = "{}";
  std::vector<std::string> stars;
  std::map<std::string, FileEntry> files;       // authorised downloads, by path
  std::map<std::string, FileEntry> publicFiles; // plain downloads, by path
};

// Settings of a generated workspace for benchmarks (fixture key "generate"), e.g.
// {"conversations": 10, "messages": 100000, "thread_every": 50, "replies": 3,
//  "file_every": 1000, "file_size": 4096}, and for a later state of it "new_messages",
//  "changed_thread_every", "edited_every" and "deleted_every"; "large_messages" and
//  "large_sections" make the first conversation a large one.
struct Generate {
  size_t conversations = 0;
  size_t messages = 0;    // per conversation
  size_t threadEvery = 0; // every n-th message starts a thread (0 = none)
  size_t replies = 3;     // replies per thread, at most 99
  size_t fileEvery = 0;   // every n-th message carries a file (0 = none)
  size_t fileSize = 1024; // bytes per generated file
  // What people did since: the same workspace as Slack would send it later.
  size_t newMessages = 0;        // new messages per conversation, after the last one
  size_t changedThreadEvery = 0; // every n-th thread has one more reply (0 = none)
  size_t editedEvery = 0;        // every n-th top-level message is edited (0 = none)
  size_t deletedEvery = 0;       // every n-th top-level message without thread or file is gone
  // One large conversation, as real workspaces have: the first conversation has this many
  // top-level messages instead of `messages` (0 = like the others), each with a rich-text block
  // of `large_sections` sections (mentions, links, emoji, styled words), as Slack's composer
  // sends them.
  size_t largeMessages = 0;
  size_t largeSections = 12;
};

// Read `json`; throws std::runtime_error with the reason when it is no valid fixture.
Fixture parseFixture(std::string_view json);

// Add the private channels, messages, threads, files and users that `g` asks for.
void generate(Fixture& fixture, const Generate& g);

// Replace every "{{ROOT}}" in the texts of `fixture` by `root`.
void substituteRoot(Fixture& fixture, const std::string& root);

// JSON string literal for `text` (quotes included).
std::string jsonString(std::string_view text);

std::string base64Encode(std::string_view data);
std::optional<std::string> base64Decode(std::string_view text);

} // namespace fake
