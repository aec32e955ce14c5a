#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "slack/records.hpp"

namespace qm {

// Where a transcript gets the display names of the users its messages name. The command hands
// one in; transcripts make no call of their own.
class NameLookup {
public:
  virtual ~NameLookup() = default;
  // The display name of user `id`; never fails (some text stands in for an unknown user).
  virtual const std::string& user(const std::string& id) = 0;
};

// What a transcript's heading shows of its conversation.
struct Heading {
  std::string_view type;
  std::string_view name;
  std::string_view id;
};

// The prefix of a reply's entry: four spaces, U+21B3 and a space.
inline constexpr std::string_view kReplyPrefix = "    \u21b3 ";

// Turn Slack's marked-up text into plain text (mentions, channels, links, entities).
std::string decodeText(NameLookup& names, std::string_view text);

// The decoder behind decodeText, with buffers kept from one text to the next.
class TextDecoder {
public:
  // The plain text of `text`; valid until the next call (it may be `text` itself).
  std::string_view decode(NameLookup& names, std::string_view text);

private:
  std::string m_front;
  std::string m_back;
};

// The author of a message: cached user name, else "username", else "bot:<id>", else
// "(unknown)".
std::string authorOf(NameLookup& names, const slack::MessageRecord& message);

// One transcript entry, without a line end.
std::string renderMessage(NameLookup& names, std::string_view prefix,
                          const slack::MessageRecord& message);

// The parts of an entry that both transcripts show, each worked out once.
struct EntryParts {
  std::string_view time;
  std::string_view author;
  std::string_view text; // decoded
};

// Append the transcript's header, its first line and an empty one, to `out`.
void appendTextHeader(std::string& out, const Heading& heading);

// Append the transcript entry of `message` made of `parts` to `out`, without a line end.
void appendTextEntry(std::string& out, std::string_view prefix, const EntryParts& parts,
                     const slack::MessageRecord& message);

} // namespace qm
