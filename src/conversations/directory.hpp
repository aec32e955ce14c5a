#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.hpp"
#include "core/error.hpp"
#include "slack/client.hpp"

namespace qm {

// One conversation: its id, its kind ("dm", "group-dm", "private-channel") and a readable
// name (for a DM first the partner's user id, later the partner's display name).
struct convInfo {
  std::string ID;
  std::string Type;
  std::string Name;
};

// List the person's DMs, group DMs and private channels in the service's order.
[[nodiscard]] Result<std::vector<convInfo>> fetchConversations(Context& ctx, slack::Client& client);

// The same list as Slack sends it.
[[nodiscard]] Result<std::vector<slack::ConversationRecord>>
fetchConversationRecords(Context& ctx, slack::Client& client);

// The members of conversation `channel` (user ids, in Slack's order), every page.
[[nodiscard]] Result<std::vector<std::string>> fetchMembers(Context& ctx, slack::Client& client,
                                                            const std::string& channel);

// The folder name of a conversation: "<Type>-<sanitized Name>-<ID>".
std::string dirName(const convInfo& conv);

// User id to display name, asked of the service once per id and remembered.
class userCache {
public:
  explicit userCache(slack::Client& client) : m_api(client) {}

  // Return the display name of `id`; never fails (the id stands in for a failed lookup).
  const std::string& name(Context& ctx, const std::string& id);
  // Merge the names of the cache file at `path`; an unreadable or malformed file is ignored.
  void load(const std::filesystem::path& path);
  // Write the names to `path` whole, but for those that stand in for a lookup that may
  // succeed later; failures are ignored. Nothing is written when no name came in since the
  // last save that succeeded.
  void save(const std::filesystem::path& path);

  const std::map<std::string, std::string>& names() const { return m_names; }

private:
  slack::Client& m_api;
  std::map<std::string, std::string> m_names;
  // Ids whose lookup failed for a passing reason (a cut connection, a server error, an
  // interrupt): their id stands in for the name in this run only.
  std::set<std::string> m_provisional;
  // Names taken in (looked up or loaded), and how many of them the last save wrote.
  std::uint64_t m_version = 0;
  std::optional<std::uint64_t> m_savedVersion;
};

} // namespace qm
