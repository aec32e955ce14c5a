#include "workspace/users.hpp"

#include <algorithm>
#include <cstdint>

#include <fmt/core.h>

#include "conversations/directory.hpp"
#include "core/files.hpp"
#include "core/retry.hpp"
#include "workspace/commands.hpp"
#include "workspace/csv.hpp"
#include "json/writer.hpp"

namespace qm {

namespace fs = std::filesystem;

std::string_view userType(const slack::UserRecord& user) {
  if (user.isBot || user.id == "USLACKBOT") {
    return "bot";
  }
  if (user.isUltraRestricted) {
    return "guest (single-channel)";
  }
  if (user.isRestricted) {
    return "guest (multi-channel)";
  }
  if (user.isPrimaryOwner) {
    return "primary owner";
  }
  if (user.isOwner) {
    return "owner";
  }
  if (user.isAdmin) {
    return "admin";
  }
  return "member";
}

void sortUsers(std::vector<slack::UserRecord>& users) {
  // std::string compares as unsigned bytes, which is the order we want.
  std::sort(users.begin(), users.end(), [](const auto& a, const auto& b) {
    if (a.deleted != b.deleted) {
      return !a.deleted;
    }
    return a.realName < b.realName;
  });
}

std::string usersJson(const std::vector<slack::UserRecord>& users) {
  if (users.empty()) {
    return "null";
  }
  json::Writer w;
  w.beginArray();
  for (const auto& user : users) {
    w.raw(user.json);
  }
  w.endArray();
  return json::indent(w.text());
}

namespace {

struct UserCounts {
  std::int64_t active = 0;
  std::int64_t deactivated = 0;
  std::int64_t guests = 0;
  std::int64_t bots = 0;
};

// Write the CSV file through a temporary beside it, so that a failed run leaves the previous
// file whole instead of a cut one. Counts the users on the way.
Result<void> writeUsersCsv(const fs::path& path, const std::vector<slack::UserRecord>& users,
                           UserCounts& counts) {
  auto file = TempFile::create(path);
  if (!file) {
    return fail(file.error());
  }
  CsvWriter csv(file->fd(), path);
  csv.writeRow({"id", "username", "real_name", "display_name", "email", "type", "status"});
  for (const auto& user : users) {
    std::string_view type = userType(user);
    csv.writeRow({user.id, user.name, user.realName, user.displayName, user.email, type,
                  user.deleted ? "deactivated" : "active"});
    if (user.deleted) {
      ++counts.deactivated;
    } else {
      ++counts.active;
    }
    if (type.starts_with("guest")) {
      ++counts.guests;
    }
    if (type == "bot") {
      ++counts.bots;
    }
  }
  TRY(csv.flush());
  return file->commit();
}

} // namespace

Result<void> exportUsers(Context& ctx, slack::Client& client) {
  auto users = withRetry(ctx, "users.list", [&] { return client.usersList(ctx); });
  if (!users) {
    return fail(users.error().wrap("users.list"));
  }
  sortUsers(*users);

  TRY(makeDirs(kOutputRoot));
  fs::path jsonPath = kOutputRoot / "workspace-users.json";
  fs::path csvPath = kOutputRoot / "workspace-users.csv";
  TRY(writeFileAtomic(jsonPath, usersJson(*users)));

  UserCounts counts;
  TRY(writeUsersCsv(csvPath, *users, counts));

  fmt::print("exported {} users ({} active, {} deactivated; {} guests, {} bots)\n", users->size(),
             counts.active, counts.deactivated, counts.guests, counts.bots);
  fmt::print("  {}\n  {}\n", csvPath.string(), jsonPath.string());
  if (!users->empty() && users->front().email.empty()) {
    fmt::print("note: email column is empty \u2014 add the users:read.email user scope to the "
               "app and reinstall to include emails\n");
  }
  return {};
}

} // namespace qm
