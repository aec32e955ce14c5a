/*
 * Turns emoji given by short name or by code points into UTF-8 text. `standardEmoji` looks a name
 * up in the generated-style table, and `appendUnicodeHex` converts dash-separated hexadecimal;
 * neither calls the other, and both report unusable input through their result.
 */
#include "site/emoji.hpp"

#include <algorithm>

#include "site/emoji_table.hpp"

namespace qm::site {

namespace {

// Short names Slack once gave emoji that it names otherwise now: messages and reactions of
// that time still carry them (":simple_smile:" in 2015).
struct OldName {
  std::string_view name;
  std::string_view now;
};
constexpr OldName kOldNames[] = {
    {"simple_smile", "slightly_smiling_face"},
};

} // namespace

std::string_view standardEmoji(std::string_view name, int skinTone) {
  for (const auto& old : kOldNames) {
    if (name == old.name) {
      // The loop goes on after a match, so a later entry could rename the result again.
      name = old.now;
    }
  }
  const EmojiEntry* end = kEmojiTable + kEmojiTableSize;
  // Binary search: the table must be sorted by name in byte order, or existing names are missed.
  const EmojiEntry* it = std::lower_bound(
      kEmojiTable, end, name, [](const EmojiEntry& e, std::string_view n) { return e.name < n; });
  if (it == end || it->name != name) {
    return {};
  }
  // Tones 2 to 6 map to indexes 0 to 4; any other tone, or a negative `tones`, gives the plain
  // emoji.
  if (skinTone >= 2 && skinTone <= 6 && it->tones >= 0) {
    return kEmojiSkinTones[it->tones][skinTone - 2];
  }
  return it->chars;
}

bool appendUnicodeHex(std::string& out, std::string_view hex) {
  std::string chars;
  std::size_t i = 0;
  while (i < hex.size()) {
    char32_t cp = 0;
    std::size_t digits = 0;
    for (; i < hex.size() && hex[i] != '-'; ++i, ++digits) {
      char c = hex[i];
      int v = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      // Six digits at most keep `cp` from overflowing before the range check.
      if (v < 0 || digits >= 6) {
        return false;
      }
      cp = cp * 16 + static_cast<char32_t>(v);
    }
    // Only pictures: of ASCII only what keycaps start with, no controls, surrogates or anything
    // past Unicode.
    bool keycap = (cp >= '0' && cp <= '9') || cp == '#' || cp == '*';
    // No digits means an empty group, as in "1f468--1f469".
    if (digits == 0 || (cp < 0x80 && !keycap) || (cp >= 0x80 && cp < 0xa0) ||
        (cp >= 0xd800 && cp < 0xe000) || cp > 0x10ffff) {
      return false;
    }
    if (cp < 0x80) {
      chars.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      chars.push_back(static_cast<char>(0xc0 | (cp >> 6)));
      chars.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else if (cp < 0x10000) {
      chars.push_back(static_cast<char>(0xe0 | (cp >> 12)));
      chars.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
      chars.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else {
      // 1f600 becomes the bytes f0 9f 98 80.
      chars.push_back(static_cast<char>(0xf0 | (cp >> 18)));
      chars.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
      chars.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
      chars.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    }
    if (i < hex.size()) {
      ++i; // the '-'
      // A trailing dash would end the outer loop before its empty group was noticed.
      if (i == hex.size()) {
        return false;
      }
    }
  }
  if (chars.empty()) {
    return false;
  }
  // `out` is touched only once every group has passed, so a failure leaves it unchanged.
  out += chars;
  return true;
}

} // namespace qm::site
