#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include <simdjson.h>

#include "core/error.hpp"

// Reading the archive's JSON liberally: a member that is missing, null or of another kind than
// expected reads as absent, never as an error, so a page shows whatever it can.

namespace qm::site {

using simdjson::dom::array;
using simdjson::dom::element;
using simdjson::dom::object;

// The string member `key` of `e`, or "" when there is none.
inline std::string_view str(element e, std::string_view key) {
  std::string_view s;
  if (e[key].get(s) != simdjson::SUCCESS) {
    return {};
  }
  return s;
}

// The array member `key` of `e`, or nullopt.
inline std::optional<array> arr(element e, std::string_view key) {
  array a;
  if (e[key].get(a) != simdjson::SUCCESS) {
    return std::nullopt;
  }
  return a;
}

// The member `key` of `e`, of whatever kind, or nullopt.
inline std::optional<element> member(element e, std::string_view key) {
  element v;
  if (e[key].get(v) != simdjson::SUCCESS) {
    return std::nullopt;
  }
  return v;
}

// The member `key` of `e` when it is an object, or nullopt.
inline std::optional<element> obj(element e, std::string_view key) {
  element v;
  if (e[key].get(v) != simdjson::SUCCESS || !v.is_object()) {
    return std::nullopt;
  }
  return v;
}

// The number member `key` of `e` as an integer (a number in a string counts too), or nullopt.
std::optional<std::int64_t> num(element e, std::string_view key);

// Whether the member `key` of `e` is true.
inline bool flag(element e, std::string_view key) {
  bool b = false;
  return e[key].get(b) == simdjson::SUCCESS && b;
}

// Parse the JSON file at `path` with `parser`. Text that is not UTF-8 is mended first, as the
// program's reader does, so an archive with a stray byte still shows.
[[nodiscard]] Result<element> parseFile(simdjson::dom::parser& parser,
                                        const std::filesystem::path& path);

// Parse `text` with `parser` (which copies what it keeps); `path` names the file in errors.
[[nodiscard]] Result<element> parseText(simdjson::dom::parser& parser, std::string_view text,
                                        const std::filesystem::path& path);

} // namespace qm::site
