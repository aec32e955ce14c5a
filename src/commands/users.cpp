/*
 * Fetches the user directory, sorts it once and writes that same order as JSON and then as CSV,
 * holding the archive's lock throughout. The JSON comes first, so an error from the CSV is
 * returned with the new JSON already in place.
 */
#include "commands/users.hpp"

#include <filesystem>

#include <fmt/core.h>

#include "commands/lock.hpp"
#include "commands/output.hpp"
#include "core/files.hpp"
#include "core/retry.hpp"
#include "workspace/users.hpp"

namespace qm {

namespace fs = std::filesystem;

Result<void> exportUsers(Context& ctx, slack::Client& client) {
  auto lock = ArchiveLock::take();
  if (!lock) {
    return fail(lock.error());
  }
  auto users = withRetry(ctx, "users.list", [&] { return client.usersList(ctx); });
  if (!users) {
    return fail(users.error().wrap("users.list"));
  }
  sortUsers(*users);

  TRY(makeDirs(outputRoot()));
  fs::path jsonPath = outputRoot() / "workspace-users.json";
  fs::path csvPath = outputRoot() / "workspace-users.csv";
  TRY(writeFileAtomic(jsonPath, usersJson(*users)));

  // The figures printed at the end are counted by the CSV writer.
  auto counts = writeUsersCsv(csvPath, *users);
  if (!counts) {
    return fail(counts.error());
  }

  fmt::print("exported {} users ({} active, {} deactivated; {} guests, {} bots)\n", users->size(),
             counts->active, counts->deactivated, counts->guests, counts->bots);
  fmt::print("  {}\n  {}\n", csvPath.string(), jsonPath.string());
  // The emptiness test must come first, as front() is undefined on an empty vector.
  if (!users->empty() && users->front().email.empty()) {
    fmt::print("note: email column is empty \u2014 add the users:read.email user scope to the "
               "app and reinstall to include emails\n");
  }
  return {};
}

} // namespace qm
