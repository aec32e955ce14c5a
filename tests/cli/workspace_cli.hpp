// A fake workspace, a working folder and a runner for the workspace-wide commands.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cli_workspace.hpp"

namespace wscli {

using qmcli::kGreeting;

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

// The fake server on a fixture and a fresh working folder, for the workspace-wide commands.
class Workspace : public qmcli::Workspace {
public:
  using qmcli::Workspace::Workspace;

  qmtest::RunResult run(std::vector<std::string> args, qmtest::RunOptions options = {}) {
    return runIn(dir(), std::move(args), std::move(options));
  }
};

} // namespace wscli
