#include "workspace/users.hpp"

#include <algorithm>
#include <cstdint>

#include "core/files.hpp"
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

// Write the CSV file through a temporary beside it, so that a failed run leaves the previous
// file whole instead of a cut one. Counts the users on the way.
Result<UserCounts> writeUsersCsv(const fs::path& path,
                                 const std::vector<slack::UserRecord>& users) {
  UserCounts counts;
  auto csv = AtomicWriter::create(path);
  if (!csv) {
    return fail(csv.error());
  }
  appendCsvRow(csv->buffer(),
               {"id", "username", "real_name", "display_name", "email", "type", "status"});
  for (const auto& user : users) {
    std::string_view type = userType(user);
    appendCsvRow(csv->buffer(), {user.id, user.name, user.realName, user.displayName, user.email,
                                 type, user.deleted ? "deactivated" : "active"});
    csv->written();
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
  TRY(csv->commit());
  return counts;
}

} // namespace qm
