/*
 * Runs the `users` command against the fake server and compares its exit status, its output and
 * the files it leaves in quillmoor. Each test splices user() records into a fixture, builds a
 * Workspace on it, adds faults or blocking folders before run(), and then reads the results. The
 * first test takes one mixed list through paging, sorting, quoting and counting. The other two are
 * tables of cases, for the email note and for failures, with a new Workspace per case.
 */
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/workspace_cli.hpp"

using wscli::kGreeting;
using wscli::Workspace;

namespace {

// `realName` and `profile` are spliced in as raw JSON, so callers bring the quotes and escapes
// themselves. `flags` lands right after the profile and must start with its own comma, as in
// ,"deleted":true.
std::string user(const std::string& id, const std::string& name, const std::string& realName,
                 const std::string& profile, const std::string& flags = "") {
  return R"({"id":")" + id + R"(","team_id":"T01","name":")" + name + R"(","real_name":)" +
         realName + R"(,"profile":)" + profile + flags + "}";
}

// The ids of workspace-users.json, in the order the file lists the records.
std::vector<std::string> idsInJson(const std::string& text) {
  // The exact two-space indent ties a match to a record of the outer array whose first key is
  // "id"; deeper objects are indented further. The `re` delimiter is needed because the pattern
  // itself contains )" and would end a plain raw string.
  static const std::regex re(R"re(\n  \{\n    "id": "([^"]*)")re");
  std::vector<std::string> ids;
  for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) {
    ids.push_back((*it)[1]);
  }
  return ids;
}

// Expected on standard output after the list of files, not on standard error.
const std::string kNote = "note: email column is empty \u2014 add the users:read.email user "
                          "scope to the app and reinstall to include emails\n";

} // namespace

// The expected order puts active users before deactivated ones and sorts each group by real name
// in byte order: "", "Slackbot", "Zoe...", "adam", "bot user", "guest", then "Gail", "Old".
// Capitals therefore come before small letters.
TEST(CliUsers, WritesSortedJsonAndQuotedCsvAndCounts) {
  // The flags overlap on purpose: U04 is bot and admin and must come out as a bot, U03 is owner
  // and primary owner, and U07 is restricted and ultra-restricted and must be a single-channel
  // guest. U07 also counts as a guest although deactivated, which makes 2 guests.
  std::string users =
      user("U04", "botty", R"("bot user")", R"({"display_name":""})",
           R"(,"is_bot":true,"is_admin":true)") +
      "," +
      user("U08", "old", R"("Old")", R"({"display_name":"","email":""})", R"(,"deleted":true)") +
      "," +
      user("U03", "adam", R"("adam")",
           R"({"display_name":"Smith, Ann","email":"adam@example.com"})",
           R"(,"is_owner":true,"is_primary_owner":true)") +
      "," + user("USLACKBOT", "slackbot", R"("Slackbot")", R"({"display_name":""})") + "," +
      user("U07", "gail", R"("Gail")", R"({"display_name":"two\nlines"})",
           R"(,"deleted":true,"is_restricted":true,"is_ultra_restricted":true)") +
      "," +
      user("U02", "zoe", R"("Zoe \"Z\" Quinn")",
           R"({"display_name":" lead space","email":"zoe@example.com"})", R"(,"is_admin":true)") +
      "," +
      user("U06", "gus", R"("guest")", R"({"display_name":"\\."})", R"(,"is_restricted":true)") +
      "," + user("U05", "nobody", R"("")", R"({"display_name":""})");
  // With a cap of 3, eight users take pages of 3, 3 and 2. The fault hits the second call, so the
  // page at offset 3 has to be asked for again without losing or doubling a record.
  Workspace ws(wscli::fixture(R"("page_size_cap":3,"users":[)" + users + "]"));
  // users.list waits out a rate limit inside the client, without a progress line.
  ws.server().addFault("users.list", 2, fake::Fault::rateLimited("1"));

  auto r = ws.run({"users"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, kGreeting +
                       "exported 8 users (6 active, 2 deactivated; 2 guests, 2 bots)\n"
                       "  quillmoor/workspace-users.csv\n"
                       "  quillmoor/workspace-users.json\n" +
                       kNote);
  // Fields are quoted here for a comma, a quote (doubled inside), a newline and a leading space,
  // and so is the field \. of U06.
  EXPECT_EQ(ws.read("quillmoor/workspace-users.csv"),
            "id,username,real_name,display_name,email,type,status\n"
            "U05,nobody,,,,member,active\n"
            "USLACKBOT,slackbot,Slackbot,,,bot,active\n"
            "U02,zoe,\"Zoe \"\"Z\"\" Quinn\",\" lead space\",zoe@example.com,admin,active\n"
            "U03,adam,adam,\"Smith, Ann\",adam@example.com,primary owner,active\n"
            "U04,botty,bot user,,,bot,active\n"
            "U06,gus,guest,\"\\.\",,guest (multi-channel),active\n"
            "U07,gail,Gail,\"two\nlines\",,guest (single-channel),deactivated\n"
            "U08,old,Old,,,member,deactivated\n");
  std::string json = ws.read("quillmoor/workspace-users.json");
  EXPECT_EQ(idsInJson(json), (std::vector<std::string>{"U05", "USLACKBOT", "U02", "U03", "U04",
                                                       "U06", "U07", "U08"}));
  EXPECT_TRUE(json.starts_with("[\n  {\n    \"id\": \"U05\",\n    \"team_id\": \"T01\",\n"));
  // The file ends at the bracket, without a final newline.
  EXPECT_TRUE(json.ends_with("\n  }\n]"));
}

TEST(CliUsers, EmailNoteLooksAtTheFirstUserOnly) {
  const std::string header = "id,username,real_name,display_name,email,type,status\n";
  struct Case {
    const char* name;
    std::string users;
    std::string csvRows;
    std::string summary;
    // Whether kNote is expected; the second user's address makes no difference, and an empty list
    // gives no note.
    bool note;
  } cases[] = {
      {"no users", "", "", "exported 0 users (0 active, 0 deactivated; 0 guests, 0 bots)\n", false},
      {"first has an address",
       user("U1", "a", R"("A")", R"({"email":"a@example.com"})") + "," +
           user("U2", "b", R"("B")", R"({})"),
       "U1,a,A,,a@example.com,member,active\nU2,b,B,,,member,active\n",
       "exported 2 users (2 active, 0 deactivated; 0 guests, 0 bots)\n", false},
      {"first has none",
       user("U1", "a", R"("A")", R"({})") + "," +
           user("U2", "b", R"("B")", R"({"email":"b@example.com"})"),
       "U1,a,A,,,member,active\nU2,b,B,,b@example.com,member,active\n",
       "exported 2 users (2 active, 0 deactivated; 0 guests, 0 bots)\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace ws(wscli::fixture(R"("users":[)" + c.users + "]"));
    auto r = ws.run({"users"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kGreeting + c.summary +
                         "  quillmoor/workspace-users.csv\n  quillmoor/workspace-users.json\n" +
                         (c.note ? kNote : ""));
    EXPECT_EQ(ws.read("quillmoor/workspace-users.csv"), header + c.csvRows);
    // An empty list leaves a CSV with just its header, while the JSON is the word null and not [].
    if (c.users.empty()) {
      EXPECT_EQ(ws.read("quillmoor/workspace-users.json"), "null");
    }
  }
}

// Every case must end with status 1 and no summary on standard output. The trees show the order of
// writing: a blocked JSON file leaves no CSV, but a blocked CSV leaves the finished JSON behind.
TEST(CliUsers, FailuresEndTheCommand) {
  struct Case {
    const char* name;
    bool listFails;
    const char* folder; // made a folder before the run
    std::string err;
    // Compared as a whole, so a leftover temporary file would fail the case too; a trailing slash
    // marks a folder.
    std::vector<std::string> tree; // of quillmoor afterwards
  } cases[] = {
      {"users.list fails", true, nullptr, "error: users.list: missing_scope\n", {}},
      {"json path is a folder",
       false,
       "quillmoor/workspace-users.json",
       "error: rename quillmoor/workspace-users.json: is a directory\n",
       {"workspace-users.json/"}},
      {"csv path is a folder",
       false,
       "quillmoor/workspace-users.csv",
       "error: rename quillmoor/workspace-users.csv: is a directory\n",
       {"workspace-users.csv/", "workspace-users.json"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace ws(wscli::fixture(R"("users":[)" + user("U1", "a", R"("A")", "{}") + "]"));
    if (c.listFails) {
      ws.server().addFaultAlways("users.list", fake::Fault::slackError("missing_scope"));
    }
    // A folder at the target path makes the final rename fail, while the folder around it stays
    // writable.
    if (c.folder) {
      std::filesystem::create_directories(ws.dir() / c.folder);
    }
    auto r = ws.run({"users"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kGreeting);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(qmtest::listTree(ws.dir() / "quillmoor"), c.tree);
  }
}
