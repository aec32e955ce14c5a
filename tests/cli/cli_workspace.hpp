// A fake workspace served on loopback, a working folder, and a runner for the program in it.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "fake_slack/fake_slack.hpp"
#include "support/support.hpp"

namespace qmcli {

inline const std::string kGreeting = "Authenticated as ada in workspace Example Co\n\n";

class Workspace {
public:
  explicit Workspace(std::string fixtureJson, int port = 0) : m_server(std::move(fixtureJson)) {
    m_server.start(port);
  }

  // Run the program with `args` in `dir`, with the fixture's token and the time zone `tz`.
  qmtest::RunResult runIn(const std::filesystem::path& dir, std::vector<std::string> args,
                          qmtest::RunOptions options = {}, std::string tz = "UTC") {
    options.args = std::move(args);
    options.cwd = dir;
    options.env = {{"SLACK_USER_TOKEN", "xoxp-test"},
                   {"SLACK_API_URL", m_server.apiUrl()},
                   {"TZ", std::move(tz)}};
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

} // namespace qmcli
