// What a newcomer types first: help, version and the app manifest without a token, the options
// before or after the command, a pasted token, and the archive folder.

#include <regex>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "fake_slack/fake_slack.hpp"
#include "support/support.hpp"

namespace {

// Carries the user and team the fake server is set up with below, so its presence in stdout shows
// that authentication went through, and an empty stdout that the program stopped earlier.
const char* const kGreeting = "Authenticated as ada in workspace Example Co\n\n";

// Gives each test its own fake server, already started, and its own temporary folder, so recorded
// requests and written files do not leak from one test to the next.
struct HelpTest : testing::Test {
  HelpTest()
      : fake(R"({"token": "xoxp-test", "auth": {"user": "ada", "team": "Example Co"},
                 "users": [{"id": "U1", "name": "ada"}]})") {
    fake.start();
  }

  // Run in the test's folder; `token` unset when empty.
  qmtest::RunResult run(std::vector<std::string> args, const std::string& token = "xoxp-test",
                        const std::filesystem::path& cwd = {}) {
    qmtest::RunOptions options;
    options.args = std::move(args);
    options.cwd = cwd.empty() ? dir.path() : cwd;
    // Set even for runs without a token: a call made by mistake would reach the fake and be
    // recorded, which gives the "no requests" checks their meaning.
    options.env.emplace("SLACK_API_URL", fake.apiUrl());
    // Only an empty string leaves the variable out. A blank token such as " \n" is passed on, so
    // the program's own trimming is what gets tested.
    if (!token.empty()) {
      options.env.emplace("SLACK_USER_TOKEN", token);
    }
    return qmtest::runQuillmoor(options);
  }

  fake::FakeSlack fake;
  qmtest::TempDir dir;
};

// The commands the program dispatches, as its unknown-command line lists them.
std::vector<std::string> dispatchedCommands(const std::string& unknownLine) {
  std::smatch m;
  // A line that does not match leaves the list empty after this failed check; the caller's minimum
  // count then fails too.
  EXPECT_TRUE(std::regex_search(unknownLine, m, std::regex(R"(\(available: (.*)\)\n$)")))
      << unknownLine;
  std::vector<std::string> names;
  std::string list = m[1];
  // Cuts at ", ": for "export, list" the first comma is at 6, giving "export" and a new start of
  // 8; then no comma is found, substr takes the rest, and start moves to the end.
  for (std::size_t start = 0; start < list.size();) {
    auto comma = list.find(", ", start);
    names.push_back(list.substr(start, comma - start));
    start = comma == std::string::npos ? list.size() : comma + 2;
  }
  return names;
}

TEST_F(HelpTest, HelpVersionAndManifestNeedNoTokenAndMakeNoCall) {
  auto page = run({"--help"}, "");
  EXPECT_EQ(page.status, 0);
  EXPECT_EQ(page.err, "");
  EXPECT_TRUE(page.out.starts_with("usage: quillmoor [-o DIR] COMMAND [ARGS]\n")) << page.out;
  for (const char* needed : {"SLACK_USER_TOKEN", "SLACK_API_URL", "quillmoor manifest",
                             "-o, --output DIR", "errors.log", "Exit status"}) {
    EXPECT_NE(page.out.find(needed), std::string::npos) << needed;
  }
  struct Case {
    std::vector<std::string> args;
    std::string wantOut; // a regular expression for the whole of stdout
  } cases[] = {
      {{"-h"}, std::regex_replace(page.out, std::regex(R"([\\^$.|?*+()\[\]{}])"), R"(\$&)")},
      {{"help"}, std::regex_replace(page.out, std::regex(R"([\\^$.|?*+()\[\]{}])"), R"(\$&)")},
      {{"--version"}, R"(quillmoor \d+\.\d+\.\d+( \([0-9a-f]+\+?\))?\n)"},
      {{"version"}, R"(quillmoor \d+\.\d+\.\d+( \([0-9a-f]+\+?\))?\n)"},
      {{"export", "--version"}, R"(quillmoor \d+\.\d+\.\d+( \([0-9a-f]+\+?\))?\n)"},
      {{"help", "export"},
       R"(usage: quillmoor \[-o DIR\] export \[CONVERSATION\.\.\.\]\n[\s\S]*)"
       R"(Scopes of the user token: im:read, [\s\S]*groups:history, files:read\n)"},
      {{"export", "--help"}, R"(usage: quillmoor \[-o DIR\] export [\s\S]*)"},
      {{"-h", "getfiles"},
       R"(usage: quillmoor \[-o DIR\] getfiles EXPORT-DIR\n[\s\S]*files:read\n)"},
      {{"help", "site"}, R"(usage: quillmoor \[-o DIR\] site\n\n[\s\S]*Needs no token[\s\S]*)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto r = run(c.args, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // regex_match has to cover the whole output. The patterns use [\s\S]* to span lines because a
    // dot does not match a line feed.
    EXPECT_TRUE(std::regex_match(r.out, std::regex(c.wantOut))) << r.out;
  }

  auto manifest = run({"manifest"}, "");
  EXPECT_EQ(manifest.status, 0);
  EXPECT_EQ(manifest.err, "");
  EXPECT_NE(manifest.out.find(R"("display_information": {)"), std::string::npos);
  EXPECT_EQ(manifest.out.find(R"("bot")"), std::string::npos) << "no bot scope";
  std::smatch scopes;
  // ASSERT rather than EXPECT, since the captured scope list is read next.
  ASSERT_TRUE(std::regex_search(manifest.out, scopes, std::regex(R"("user": \[([^\]]*)\])")));
  // Strips quotes and white space, leaving a plain comma-separated list; the comparison is
  // therefore strict about order but not about layout.
  std::string user = std::regex_replace(std::string(scopes[1]), std::regex(R"([\s"])"), "");
  EXPECT_EQ(user, "im:read,mpim:read,groups:read,users:read,im:history,mpim:history,"
                  "groups:history,files:read,emoji:read,pins:read,stars:read,users:read.email");

  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(HelpTest, TheHelpPageNamesEveryCommandAndEachHasItsOwn) {
  // The unknown-command error serves as the source of the command list, so a newly dispatched
  // command without help text makes this test fail.
  auto unknown = run({"nosuch"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.out, kGreeting); // after authentication, as before
  auto commands = dispatchedCommands(unknown.err);
  // A lower bound, so that the loop below cannot pass by running over an empty or cut-off list.
  EXPECT_GE(commands.size(), 13u);

  auto page = run({"help"}, "");
  for (const auto& command : commands) {
    SCOPED_TRACE(command);
    // The name must start an entry indented by two spaces and be followed by a space, "[" or a
    // capital, so a longer word that begins with it does not count.
    EXPECT_TRUE(std::regex_search(page.out, std::regex("\n  " + command + "[ \\[A-Z]")));
    auto own = run({"help", command}, "");
    EXPECT_EQ(own.status, 0);
    EXPECT_TRUE(own.out.starts_with("usage: quillmoor [-o DIR] " + command)) << own.out;
  }

  // Wrong command lines are told on stderr, without a token.
  auto wrongTopic = run({"help", "nosuch"}, "");
  EXPECT_EQ(wrongTopic.status, 1);
  EXPECT_EQ(wrongTopic.out, "");
  // The same text as for an unknown command, but here without the greeting, as no authentication
  // took place.
  EXPECT_EQ(wrongTopic.err, unknown.err);
  auto wrongOption = run({"export", "--verbose"}, "");
  EXPECT_EQ(wrongOption.status, 1);
  EXPECT_EQ(wrongOption.err, "error: unknown option \"--verbose\"\nsee quillmoor help\n");
  auto noFolder = run({"export", "-o"}, "");
  EXPECT_EQ(noFolder.status, 1);
  EXPECT_EQ(noFolder.err, "error: -o needs a folder: -o DIR\nsee quillmoor help\n");
}

TEST_F(HelpTest, ABareRunWithoutATokenPointsAtHelp) {
  auto bare = run({}, "");
  EXPECT_EQ(bare.status, 1);
  EXPECT_EQ(bare.err, "error: SLACK_USER_TOKEN environment variable is not set\n"
                      "set it to your Slack user token (starts with xoxp-) and re-run\n"
                      "run `quillmoor help` for the commands and how to get a token\n");
  // A token of white space counts as not set. With a command given, the closing hint about
  // `quillmoor help` is left out.
  auto blank = run({"list"}, " \n");
  EXPECT_EQ(blank.status, 1);
  EXPECT_EQ(blank.err, "error: SLACK_USER_TOKEN environment variable is not set\n"
                       "set it to your Slack user token (starts with xoxp-) and re-run\n");
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(HelpTest, WhiteSpaceAroundAPastedTokenIsIgnored) {
  for (const char* token : {"xoxp-test\n", " xoxp-test", "\txoxp-test \r\n"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(token)));
    auto r = run({"list"}, token);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, ""); // no warning, and the token is never printed
    EXPECT_TRUE(r.out.starts_with(kGreeting));
  }
  // The header must hold the trimmed token in the calls of all three runs.
  for (const auto& request : fake.requests()) {
    EXPECT_EQ(request.authorization, "Bearer xoxp-test");
  }
}

TEST_F(HelpTest, TheArchiveFolderIsNamedBeforeOrAfterTheCommand) {
  struct Case {
    std::vector<std::string> args;
    std::string folder;
  } cases[] = {
      {{"-o", "a", "users"}, "a"},
      {{"users", "--output", "b/c"}, "b/c"},
      {{"--output=d", "users"}, "d"},
      {{"users", "-oe"}, "e"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    auto r = run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / c.folder / "workspace-users.json"));
  }
  // With a folder named, the default one must not appear beside it.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "quillmoor"));
}

TEST_F(HelpTest, ExportAndUpdateRefuseToRunInsideAnArchive) {
  auto archive = dir.path() / "quillmoor";
  // A users.json together with a conversation folder is what the program's message names as the
  // marks of an archive.
  qmtest::writeFile(archive / "users.json", "{}");
  qmtest::writeFile(archive / "dm-Bob-D01" / "messages.json", "{}");
  auto before = qmtest::listTree(archive);
  for (const char* command : {"export", "update"}) {
    SCOPED_TRACE(command);
    auto r = run({command}, "xoxp-test", archive);
    EXPECT_EQ(r.status, 1);
    // Not even the greeting is printed: the refusal comes before authentication, although a token
    // is set.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, fmt::format("error: the current folder is itself a quillmoor archive (it "
                                 "holds users.json and conversation folders); to {} it, run "
                                 "`quillmoor -o . {}`, or run from the folder above it (cd ..)\n",
                                 command, command));
  }
  EXPECT_EQ(qmtest::listTree(archive), before);
  EXPECT_TRUE(fake.requests().empty());

  // Named, it is that archive; from the folder above, it is found as usual.
  auto inside = run({"-o", ".", "export"}, "xoxp-test", archive);
  EXPECT_EQ(inside.status, 0) << inside.err;
  // With "-o ." the export goes into the current folder, not into a second archive nested inside
  // it.
  EXPECT_FALSE(std::filesystem::exists(archive / "quillmoor"));
  auto above = run({"export"});
  EXPECT_EQ(above.status, 0) << above.err;
}

TEST_F(HelpTest, TheReadmeShowsTheHelpPageAsItIs) {
  auto page = run({"help"}, "");
  std::string indented;
  std::size_t start = 0;
  while (start < page.out.size()) {
    auto end = page.out.find('\n', start);
    std::string lineText = page.out.substr(start, end - start);
    // Builds the page as an indented Markdown code block: text lines get four spaces and blank
    // lines stay bare, so "a\n\nb\n" becomes "    a\n\n    b\n".
    indented += lineText.empty() ? "\n" : "    " + lineText + "\n";
    start = end + 1;
  }
  std::string readme = qmtest::readFile(std::filesystem::path(QM_TEST_DATA) / "../../README.md");
  // The block has to appear in one piece, so a change to the help page needs the same change in
  // README.md; the failure message prints the text to paste.
  EXPECT_NE(readme.find(indented), std::string::npos)
      << "README.md's \"All commands\" should show:\n"
      << indented;
}

} // namespace
