#pragma once

#include <filesystem>
#include <map>
#include <optional>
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

// The conversation folders of an archive, found by the id at the end of their names: a
// conversation is its id, whatever its name and archived state were when its folder was made.
class FolderIndex {
public:
  // Read the names of the folders in `root`; none when it cannot be read.
  static FolderIndex scan(const std::filesystem::path& root);

  // The name of the folder of `conv`: one named "<type>-<name>-<ID>" for any of the three
  // types and any name. dirName(conv) when that folder exists, else the one with a done marker,
  // else the first in byte order; nullopt when there is none.
  std::optional<std::string> find(const convInfo& conv) const;

private:
  std::filesystem::path m_root;
  // Every text after a '-' that can end the id of a folder's name -> those folders, sorted.
  std::map<std::string, std::vector<std::string>, std::less<>> m_byId;
};

// The conversations that `args` name, as indexes into `convs`, in the order of `args` and each
// once. An argument names the conversation with that ID, else the one with that Name (a DM's
// Name being its partner's name), compared exactly. Fails on the first argument that names no
// conversation or several, naming it.
[[nodiscard]] Result<std::vector<std::size_t>>
chooseConversations(const std::vector<convInfo>& convs, const std::vector<std::string>& args);

// User id to display name, asked of the service once per id and remembered.
class userCache {
public:
  explicit userCache(slack::Client& client) : m_api(client) {}

  // Return the display name of `id`; never fails (the id stands in for a failed lookup).
  const std::string& name(Context& ctx, const std::string& id);
  // name(), but an id whose lookup failed for a passing reason is looked up again.
  const std::string& nameAgain(Context& ctx, const std::string& id);
  // Merge the names of the cache file at `path`; an unreadable or malformed file is ignored.
  void load(const std::filesystem::path& path);
  // Write the names to `path` whole, but for those that stand in for a lookup that may
  // succeed later; failures are ignored. Nothing is written when no name came in since the
  // last save that succeeded.
  void save(const std::filesystem::path& path);

  const std::map<std::string, std::string>& names() const { return m_names; }

  // Why the name of `id` is its id in this run: the failure of its lookup for a passing
  // reason (a cut connection, a server error, an interrupt), as "users.info(<id>): <cause>";
  // nullopt when its name is final (looked up, loaded, or the service's own answer).
  std::optional<Error> lookupFailure(const std::string& id) const;

private:
  slack::Client& m_api;
  std::map<std::string, std::string> m_names;
  // Ids whose lookup failed for a passing reason (a cut connection, a server error, an
  // interrupt): their id stands in for the name in this run only.
  std::map<std::string, Error> m_provisional;
  // Names taken in (looked up or loaded), and how many of them the last save wrote.
  std::uint64_t m_version = 0;
  std::optional<std::uint64_t> m_savedVersion;
};

} // namespace qm
