/*
 * Picks the file extension for an image URL and turns the emoji map into indented JSON.
 */
#include "workspace/emoji.hpp"

#include <cstdint>

#include <fmt/core.h>

#include "slack/http.hpp"
#include "json/writer.hpp"

namespace qm {

std::string imageExtension(std::string_view url) {
  auto path = slack::http::decodedUrlPath(url);
  if (!path) {
    return ".png";
  }
  for (std::size_t i = path->size(); i-- > 0;) {
    char c = (*path)[i];
    // The scan runs backwards and stops at the last slash, so "/v1.2/cat" gives ".png" and
    // "/a.b/cat.tar.gz" gives ".gz".
    if (c == '/') {
      break;
    }
    if (c == '.') {
      return path->substr(i);
    }
  }
  return ".png";
}

std::string emojiJson(const slack::EmojiMap& emoji) {
  if (!emoji) {
    return "null";
  }
  json::Writer w;
  w.beginObject();
  for (const auto& [name, value] : *emoji) {
    w.key(name).string(value);
  }
  w.endObject();
  return json::indent(w.text());
}

} // namespace qm
