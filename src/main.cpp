// quillmoor: keep your own copy of a Slack workspace as one person sees it.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <curl/curl.h>
#include <fmt/core.h>

#include "commands/emoji.hpp"
#include "commands/export.hpp"
#include "commands/fetch.hpp"
#include "commands/getfiles.hpp"
#include "commands/list.hpp"
#include "commands/output.hpp"
#include "commands/pins.hpp"
#include "commands/site.hpp"
#include "commands/stars.hpp"
#include "commands/update.hpp"
#include "commands/users.hpp"
#include "core/context.hpp"
#include "core/quote.hpp"
#include "slack/client.hpp"

namespace {

// Slack's user tokens begin with this; bot and app tokens cannot see a person's DMs.
constexpr std::string_view kUserTokenPrefix = "xoxp-";

[[noreturn]] void exitWith(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

// Print `text` on standard error and end with status 1.
[[noreturn]] void die(const std::string& text) {
  std::fflush(stdout);
  std::fputs(text.c_str(), stderr);
  exitWith(1);
}

} // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  // `site` builds the offline site from the archive on disk: it needs no token and makes no call.
  if (argc > 1 && std::string_view(argv[1]) == "site") {
    if (auto built = qm::writeSite(); !built) {
      die(fmt::format("error: {}\n", qm::visible(built.error().message())));
    }
    exitWith(0);
  }

  const char* tokenEnv = std::getenv("SLACK_USER_TOKEN");
  std::string token = tokenEnv ? tokenEnv : "";
  if (token.empty()) {
    die(fmt::format("error: SLACK_USER_TOKEN environment variable is not set\n"
                    "set it to your Slack user token (starts with {}) and re-run\n",
                    kUserTokenPrefix));
  }
  if (token.compare(0, kUserTokenPrefix.size(), kUserTokenPrefix) != 0) {
    fmt::print(stderr,
               "warning: token does not start with {}; this tool needs a USER token to see "
               "your own DMs and private channels\n",
               kUserTokenPrefix);
  }

  // Signals are blocked before any other thread exists (curl's resolver starts threads),
  // so that only the watch ever receives them. The context outlives every thread.
  auto* ctx = new qm::Context;
  qm::SignalWatch watch(*ctx);
  curl_global_init(CURL_GLOBAL_DEFAULT);

  qm::slack::Client client(std::move(token), qm::slack::Client::baseUrlFromEnvironment());

  auto auth = client.authTest(*ctx);
  if (!auth) {
    die(fmt::format("error: auth.test failed: {}\n", qm::visible(auth.error().message())));
  }
  fmt::print("Authenticated as {} in workspace {}\n\n", qm::visible(auth->user),
             qm::visible(auth->team));

  std::string command = argc > 1 ? argv[1] : "list";
  const char* arg = argc > 2 ? argv[2] : nullptr;
  const std::vector<std::string> args(argv + std::min(argc, 2), argv + argc);

  // Commands that go on past failures say how they ended; the others either succeed or fail.
  auto done = [](qm::Result<void> r) -> qm::Result<qm::Outcome> {
    if (!r) {
      return qm::fail(r.error());
    }
    return qm::Outcome::done;
  };
  qm::Result<qm::Outcome> result;
  if (command == "list") {
    result = done(qm::listConversations(*ctx, client));
  } else if (command == "fetch") {
    if (!arg) {
      die("usage: quillmoor fetch <conversation-id>\n");
    }
    result = done(qm::fetchOne(*ctx, client, arg));
  } else if (command == "export") {
    result = qm::exportAll(*ctx, client, args);
  } else if (command == "update") {
    result = qm::updateAll(*ctx, client, args);
  } else if (command == "users") {
    result = done(qm::exportUsers(*ctx, client));
  } else if (command == "getfiles") {
    if (!arg) {
      die("usage: quillmoor getfiles <path-to-unzipped-admin-export>\n");
    }
    result = qm::getExportFiles(*ctx, client, arg);
  } else if (command == "emoji") {
    result = qm::exportEmoji(*ctx, client);
  } else if (command == "pins") {
    result = qm::exportPins(*ctx, client);
  } else if (command == "stars") {
    result = done(qm::exportStars(*ctx, client));
  } else {
    die(fmt::format("unknown command {} (available: list, fetch, export, update, site, users, "
                    "getfiles, emoji, pins, stars)\n",
                    qm::quote(command)));
  }

  if (!result) {
    die(fmt::format("error: {}\n", qm::visible(result.error().message())));
  }
  exitWith(*result == qm::Outcome::done ? 0 : 3);
}
