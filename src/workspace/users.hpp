#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "slack/records.hpp"

namespace qm {

// The kind of account `user` is, by the first that holds: "bot" (also Slackbot, whose is_bot
// is false), "guest (single-channel)", "guest (multi-channel)", "primary owner", "owner",
// "admin", "member".
std::string_view userType(const slack::UserRecord& user);

// Active users first, each group in byte order of real_name; ties in no particular order.
void sortUsers(std::vector<slack::UserRecord>& users);

// The content of workspace-users.json: the records as an indented array, null when empty.
std::string usersJson(const std::vector<slack::UserRecord>& users);

// How many users of each kind; deactivated guests and bots count among guests and bots too.
struct UserCounts {
  std::int64_t active = 0;
  std::int64_t deactivated = 0;
  std::int64_t guests = 0;
  std::int64_t bots = 0;
};

// Write workspace-users.csv at `path` (one row per user after the header, in the order of
// `users`) and count the users on the way. The file is replaced whole or not at all.
[[nodiscard]] Result<UserCounts> writeUsersCsv(const std::filesystem::path& path,
                                               const std::vector<slack::UserRecord>& users);

} // namespace qm
