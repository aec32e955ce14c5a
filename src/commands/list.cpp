#include "commands/list.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

#include "conversations/directory.hpp"
#include "core/quote.hpp"
#include "core/sanitize.hpp"
#include "core/utf8.hpp"

namespace qm {

namespace {

// Pad `text` with spaces to `width` characters, counting as a terminal does for the ids we
// print: one per UTF-8 character, one per stray byte.
std::string padRight(std::string_view text, std::size_t width) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++characters) {
    std::size_t len = utf8SequenceLength(text.substr(i));
    i += len == 0 ? 1 : len;
  }
  std::string out(text);
  if (characters < width) {
    out.append(width - characters, ' ');
  }
  return out;
}

} // namespace

Result<void> listConversations(Context& ctx, slack::Client& client) {
  auto conversations = fetchConversations(ctx, client);
  if (!conversations) {
    return fail(conversations.error());
  }
  // A DM is named after the person at its other end.
  userCache users(client);
  for (auto& conv : *conversations) {
    if (conv.Type == "dm") {
      conv.Name = users.name(ctx, conv.Name);
    }
  }
  for (std::string_view type : kConversationTypes) {
    std::vector<const convInfo*> group;
    for (const auto& conv : *conversations) {
      if (conv.Type == type) {
        group.push_back(&conv);
      }
    }
    std::sort(group.begin(), group.end(),
              [](const convInfo* a, const convInfo* b) { return a->Name < b->Name; });
    std::string block = fmt::format("{} ({}):\n", type, group.size());
    for (const convInfo* conv : group) {
      block += fmt::format("  {} {}\n", padRight(visible(conv->ID), 12), visible(conv->Name));
    }
    block += "\n";
    fmt::print("{}", block);
  }
  fmt::print("total: {} conversations\n", conversations->size());
  return {};
}

} // namespace qm
