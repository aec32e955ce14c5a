// A fake workspace, a working folder and a runner for the export command, plus the helpers
// that compare what two runs left on disk.
#pragma once

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cli/cli_workspace.hpp"

namespace exportcli {

using qmcli::kGreeting;

// A fixture with the usual token, person and three users, plus `members` (JSON object members).
inline std::string fixture(std::string_view members) {
  std::string out =
      R"({"token":"xoxp-test",)"
      R"("auth":{"user":"ada","team":"Example Co","user_id":"U01ADA","team_id":"T01"},)"
      R"("users":[)"
      R"({"id":"U01ADA","name":"ada","real_name":"Ada Lovelace","profile":{"display_name":"Ada"}},)"
      R"({"id":"U02BOB","name":"bob","real_name":"Bob Stone","profile":{"display_name":""}},)"
      R"({"id":"U03CY","name":"cy","real_name":"Cyrus Young","profile":{"display_name":"Cy"}}])";
  if (!members.empty()) {
    out += ",";
    out += members;
  }
  return out + "}";
}

// A loopback port that nothing listens on right now.
inline int freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

// The fake server on a fixture, and fresh working folders for the export command.
class Workspace : public qmcli::Workspace {
public:
  using qmcli::Workspace::Workspace;

  // Run `quillmoor export` in `dir`.
  qmtest::RunResult exportIn(const std::filesystem::path& dir, qmtest::RunOptions options = {},
                             std::string tz = "UTC") {
    return runIn(dir, {"export"}, std::move(options), std::move(tz));
  }
  // Run `quillmoor export` in the workspace's own folder.
  qmtest::RunResult run(qmtest::RunOptions options = {}, std::string tz = "UTC") {
    return exportIn(dir(), std::move(options), std::move(tz));
  }
};

// `out` with the elapsed time of the summary line replaced by "T".
inline std::string withoutElapsed(const std::string& out) {
  static const std::regex elapsed(R"(\ndone in [0-9hms.]+: )");
  return std::regex_replace(out, elapsed, "\ndone in T: ");
}

// The text of "exported_at" in a JSON file written by the export ("" when there is none).
inline std::string exportedAt(const std::string& json) {
  static const std::regex at(R"re("exported_at": "([^"]*)")re");
  std::smatch m;
  return std::regex_search(json, m, at) ? m[1].str() : "";
}

// `tree` (of listTree) without the offline site that a run writes at its end: index.html and
// site/ of the output root, checked by the site's own tests.
inline std::vector<std::string> withoutSite(std::vector<std::string> tree) {
  std::erase_if(tree, [](const std::string& rel) {
    return rel == "quillmoor/index.html" || rel.starts_with("quillmoor/site/");
  });
  return tree;
}

// Every file below `dir` with its content, the export times blanked; folders map to "/".
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& dir) {
  static const std::regex at(R"re("exported_at": "[^"]*")re");
  std::map<std::string, std::string> out;
  for (const auto& rel : qmtest::listTree(dir)) {
    out[rel] = rel.back() == '/'
                   ? "/"
                   : std::regex_replace(qmtest::readFile(dir / rel), at, R"("exported_at": "")");
  }
  return out;
}

} // namespace exportcli
