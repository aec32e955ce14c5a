// A fake workspace, a working folder and a runner for the workspace-wide commands.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fake_slack/fake_slack.hpp"
#include "support/support.hpp"

namespace wscli {

inline const std::string kGreeting = "Authenticated as ada in workspace Example Co\n\n";

// A fixture with the usual token and person, plus `members` (JSON object members, may be "").
inline std::string fixture(std::string_view members) {
  std::string out = R"({"token":"xoxp-test",)"
                    R"("auth":{"user":"ada","team":"Example Co","user_id":"U01","team_id":"T01"})";
  if (!members.empty()) {
    out += ",";
    out += members;
  }
  return out + "}";
}

// The fake server on `fixtureJson`, and a fresh working folder for the program.
class Workspace {
public:
  explicit Workspace(std::string fixtureJson) : m_server(std::move(fixtureJson)) {
    m_server.start();
  }

  qmtest::RunResult run(std::vector<std::string> args, qmtest::RunOptions options = {}) {
    options.args = std::move(args);
    options.cwd = m_dir.path();
    options.env = {{"SLACK_USER_TOKEN", "xoxp-test"},
                   {"SLACK_API_URL", m_server.apiUrl()},
                   {"TZ", "UTC"}};
    return qmtest::runQuillmoor(options);
  }

  fake::FakeSlack& server() { return m_server; }
  const std::filesystem::path& dir() const { return m_dir.path(); }
  std::string read(const std::filesystem::path& rel) const { return qmtest::readFile(m_dir / rel); }
  void write(const std::filesystem::path& rel, const std::string& text) const {
    qmtest::writeFile(m_dir / rel, text);
  }
  bool exists(const std::filesystem::path& rel) const {
    std::error_code ec;
    return std::filesystem::symlink_status(m_dir / rel, ec).type() !=
           std::filesystem::file_type::not_found;
  }

  // The requests of `method` the server has seen, in order.
  std::vector<fake::Request> requests(const std::string& method) const {
    std::vector<fake::Request> out;
    for (auto& r : m_server.requests()) {
      if (r.method == method) {
        out.push_back(r);
      }
    }
    return out;
  }

private:
  fake::FakeSlack m_server;
  qmtest::TempDir m_dir;
};

} // namespace wscli
