/*
 * Checks how a user record is given a type label, how users are ordered, and how the list is
 * written as JSON. The records are built by hand with just the fields under test, the rest keeping
 * their defaults.
 */
#include "workspace/users.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

using qm::slack::UserRecord;

// Several cases set two flags to fix the order of the tests: a bot that is also an admin is a
// "bot", and a restricted admin is still a guest. Being deleted does not change the label.
TEST(UserType, FirstTestThatHoldsWins) {
  auto user = [](auto set) {
    UserRecord u;
    u.id = "U1";
    set(u);
    return u;
  };
  struct Case {
    UserRecord user;
    const char* want;
  } cases[] = {
      {user([](UserRecord&) {}), "member"},
      {user([](UserRecord& u) { u.id = "USLACKBOT"; }), "bot"},
      {user([](UserRecord& u) { u.isBot = u.isAdmin = true; }), "bot"},
      {user([](UserRecord& u) { u.isRestricted = u.isUltraRestricted = true; }),
       "guest (single-channel)"},
      {user([](UserRecord& u) { u.isRestricted = u.isAdmin = true; }), "guest (multi-channel)"},
      {user([](UserRecord& u) { u.isOwner = u.isPrimaryOwner = true; }), "primary owner"},
      {user([](UserRecord& u) { u.isOwner = u.isAdmin = true; }), "owner"},
      {user([](UserRecord& u) { u.isAdmin = true; }), "admin"},
      {user([](UserRecord& u) { u.deleted = u.isUltraRestricted = true; }),
       "guest (single-channel)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(qm::userType(c.user), c.want);
  }
}

// Deleted is the first key and the name the second, so the active user with an empty name leads
// the list while the deleted one follows all the active users.
TEST(SortUsers, ActiveFirstThenRealNameBytes) {
  auto u = [](std::string realName, bool deleted) {
    UserRecord r;
    r.realName = std::move(realName);
    r.deleted = deleted;
    return r;
  };
  std::vector<UserRecord> users = {u("Bob", true), u("adam", false), u("\xc3\x89mile", false),
                                   u("", true),    u("Zoe", false),  u("", false),
                                   u("zed", false)};
  qm::sortUsers(users);
  std::vector<std::string> got;
  for (const auto& user : users) {
    got.push_back(user.realName + (user.deleted ? " (deleted)" : ""));
  }
  // Bytes, not letters: capitals before small letters, and non-ASCII after both.
  EXPECT_EQ(got, (std::vector<std::string>{"", "Zoe", "adam", "zed", "\xc3\x89mile", " (deleted)",
                                           "Bob (deleted)"}));
}

TEST(UsersJson, NullWhenEmptyElseIndentedArray) {
  EXPECT_EQ(qm::usersJson({}), "null");
  // Only the json text is set, so the output must come from it and not from the id or deleted
  // fields.
  UserRecord a;
  a.json = R"({"id":"U1"})";
  UserRecord b;
  b.json = R"({"id":"U2","deleted":true})";
  EXPECT_EQ(qm::usersJson({a, b}), "[\n  {\n    \"id\": \"U1\"\n  },\n  {\n    \"id\": \"U2\",\n"
                                   "    \"deleted\": true\n  }\n]");
}
