#pragma once

#include <string>
#include <string_view>
#include <vector>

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

} // namespace qm
