/*
 * Makes file-name pieces out of arbitrary text, checks ids before they become path components, and
 * reads the kind of conversation back from a folder's name. Text is rewritten until it fits,
 * whereas an id is only accepted or refused, with unsafeIdError wording the refusal.
 */
#include "core/sanitize.hpp"

#include <fmt/core.h>

#include "core/quote.hpp"
#include "core/utf8.hpp"

namespace qm {

std::string sanitize(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == ' ' || c == '-' || c == '.' || c == '_';
      out += keep ? static_cast<char>(c) : '_';
      ++i;
      continue;
    }
    // A whole multi-byte character, or one invalid byte, becomes one underscore.
    std::size_t len = utf8SequenceLength(text.substr(i));
    out += '_';
    // Length 0 marks an invalid byte; stepping over it by 1 keeps the loop moving.
    i += len == 0 ? 1 : len;
  }
  std::size_t begin = out.find_first_not_of(" .");
  if (begin == std::string::npos) {
    return "unnamed";
  }
  std::size_t end = out.find_last_not_of(" .");
  out = out.substr(begin, end - begin + 1);
  if (out.size() > 80) {
    out.resize(80);
  }
  return out;
}

bool isSafePathComponent(std::string_view id) {
  if (id.empty() || id == "." || id == "..") {
    return false;
  }
  // The explicit length 3 keeps the NUL in the set, where a plain literal would end at it.
  return id.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

Error unsafeIdError(std::string_view what, std::string_view id) {
  return Error(
      fmt::format("unsafe {} id {}: it cannot be used as a name on disk", what, quote(id)));
}

std::string_view conversationTypeOfFolder(std::string_view dir, std::string_view* rest) {
  for (std::string_view type : kConversationTypes) {
    // The '-' must follow: "dm-ann-D1" gives "dm" and the rest "ann-D1", while "dmx-1" matches
    // nothing.
    if (dir.starts_with(type) && dir.substr(type.size()).starts_with('-')) {
      if (rest != nullptr) {
        *rest = dir.substr(type.size() + 1);
      }
      return type;
    }
  }
  return {};
}

} // namespace qm
