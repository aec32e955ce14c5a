#include "site/dom.hpp"

#include <string>

#include "core/files.hpp"
#include "core/timefmt.hpp"
#include "json/reader.hpp"

namespace qm::site {

std::optional<std::int64_t> num(element e, std::string_view key) {
  element v;
  if (e[key].get(v) != simdjson::SUCCESS) {
    return std::nullopt;
  }
  std::int64_t i = 0;
  if (v.get(i) == simdjson::SUCCESS) {
    return i;
  }
  double d = 0;
  if (v.get(d) == simdjson::SUCCESS && d > -9e18 && d < 9e18) {
    return static_cast<std::int64_t>(d);
  }
  std::string_view s;
  if (v.get(s) == simdjson::SUCCESS) {
    return slackTime(s);
  }
  return std::nullopt;
}

Result<element> parseText(simdjson::dom::parser& parser, std::string_view text,
                          const std::filesystem::path& path) {
  element root;
  auto error = parser.parse(text.data(), text.size()).get(root);
  json::Input input;
  if (error != simdjson::SUCCESS && json::isRepairable(error)) {
    input.load(text);
    if (input.repair()) {
      auto v = input.view();
      text = std::string_view(v.data(), v.length());
      error = parser.parse(text.data(), text.size()).get(root);
    }
  }
  // The program keeps a number as Slack sent it, even one beyond 64 bits
  // ("unread_count": 18446744073709551616), which simdjson's DOM refuses: such numbers are
  // read as texts, and a page shows everything else.
  std::string mended;
  if (error == simdjson::NUMBER_ERROR && json::quoteOutsizedNumbers(text, mended)) {
    error = parser.parse(mended.data(), mended.size()).get(root);
  }
  if (error != simdjson::SUCCESS) {
    return fail(path.string() + ": " + simdjson::error_message(error));
  }
  return root;
}

Result<element> parseFile(simdjson::dom::parser& parser, const std::filesystem::path& path) {
  // Read straight into simdjson's padded buffer: histories are large, and one copy less shows.
  simdjson::padded_string text;
  if (simdjson::padded_string::load(path.string()).get(text) != simdjson::SUCCESS) {
    auto read = readFile(path); // for the error text of the system
    if (!read) {
      return fail(read.error());
    }
    return parseText(parser, *read, path);
  }
  element root;
  auto error = parser.parse(text).get(root);
  if (error == simdjson::SUCCESS) {
    return root;
  }
  return parseText(parser, std::string_view(text.data(), text.size()), path);
}

} // namespace qm::site
