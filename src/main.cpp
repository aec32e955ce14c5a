// quillmoor: keep your own copy of a Slack workspace as one person sees it.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <curl/curl.h>
#include <fmt/core.h>

#include "commands/emoji.hpp"
#include "commands/export.hpp"
#include "commands/fetch.hpp"
#include "commands/getfiles.hpp"
#include "commands/help.hpp"
#include "commands/list.hpp"
#include "commands/output.hpp"
#include "commands/pins.hpp"
#include "commands/site.hpp"
#include "commands/stars.hpp"
#include "commands/update.hpp"
#include "commands/users.hpp"
#include "commands/zip.hpp"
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

// Print `text` on standard output and end with status 0.
[[noreturn]] void print(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  exitWith(0);
}

// The command line: the options wherever they stand, then the command and its arguments.
struct CommandLine {
  std::optional<std::string> outputDir; // -o DIR, --output DIR
  bool help = false;                    // -h, --help
  bool version = false;                 // --version
  std::vector<std::string> words;       // the command and its arguments
};

// Read the options (`-o DIR`, `--output DIR`, `--output=DIR`, `-h`, `--help`, `--version`)
// before or after the command; after "--" everything is an argument (a name that starts with
// a dash). A wrong option ends the program before anything else.
CommandLine parseCommandLine(int argc, char** argv) {
  CommandLine line;
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (optionsEnd || arg.size() < 2 || arg[0] != '-') {
      line.words.emplace_back(arg);
    } else if (arg == "--") {
      optionsEnd = true;
    } else if (arg == "-h" || arg == "--help") {
      line.help = true;
    } else if (arg == "--version") {
      line.version = true;
    } else if (arg == "-o" || arg == "--output") {
      if (i + 1 >= argc || std::string_view(argv[i + 1]).empty()) {
        die(fmt::format("error: {} needs a folder: {} DIR\nsee quillmoor help\n", arg, arg));
      }
      line.outputDir = argv[++i];
    } else if (arg.starts_with("--output=") && arg.size() > 9) {
      line.outputDir = std::string(arg.substr(9));
    } else if (arg.starts_with("-o") && arg[2] != '-') {
      line.outputDir = std::string(arg.substr(2));
    } else {
      die(fmt::format("error: unknown option {}\nsee quillmoor help\n", qm::quote(arg)));
    }
  }
  return line;
}

// The unknown-command line with the list of commands.
std::string unknownCommand(std::string_view name) {
  return fmt::format("unknown command {} (available: {})\n", qm::quote(name), qm::commandNames());
}

// What needs no token: the help pages, the version, the app manifest and the site. Returns only
// when the command needs the token.
void runWithoutToken(const CommandLine& line, const std::string& command) {
  if (line.version || command == "version") {
    print(qm::versionLine() + "\n");
  }
  if (command == "help" || line.help) {
    // `help COMMAND`, `COMMAND --help` and `--help COMMAND` show one command; `help` alone and
    // `--help` the page.
    std::string topic = command == "help" ? (line.words.size() > 1 ? line.words[1] : "") : command;
    if (topic.empty() || (line.words.empty() && command == "list")) {
      print(qm::helpPage());
    }
    const auto* described = qm::findCommandHelp(topic);
    if (!described) {
      die(unknownCommand(topic));
    }
    print(qm::commandHelpPage(*described));
  }
  if (command == "manifest") {
    print(qm::appManifest());
  }
  if (command == "site") {
    // The site is built from the archive on disk: no token, no call.
    auto built = qm::writeSite();
    if (!built) {
      die(fmt::format("error: {}\n", qm::visible(built.error().message())));
    }
    exitWith(*built == qm::Outcome::done ? 0 : 3);
  }
}

// The token from the environment, without the white space a paste brings along.
std::string readToken() {
  const char* env = std::getenv("SLACK_USER_TOKEN");
  std::string_view token = env ? env : "";
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  auto first = token.find_first_not_of(kSpace);
  if (first == std::string_view::npos) {
    return "";
  }
  auto last = token.find_last_not_of(kSpace);
  return std::string(token.substr(first, last - first + 1));
}

} // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  CommandLine line = parseCommandLine(argc, argv);
  std::string command = line.words.empty() ? "list" : line.words[0];
  if (line.outputDir) {
    qm::setOutputRoot(*line.outputDir);
  }
  runWithoutToken(line, command);

  // Run inside an archive, export and update would make a second archive within it.
  if (!line.outputDir && (command == "export" || command == "update") && qm::isArchiveFolder(".")) {
    die(fmt::format("error: the current folder is itself a quillmoor archive (it holds users.json "
                    "and conversation folders); to {} it, run `quillmoor -o . {}`, or run from "
                    "the folder above it (cd ..)\n",
                    command, command));
  }

  std::string token = readToken();
  if (token.empty()) {
    // A bare `quillmoor` is most often a first try: say where to start.
    die(fmt::format("error: SLACK_USER_TOKEN environment variable is not set\n"
                    "set it to your Slack user token (starts with {}) and re-run\n{}",
                    kUserTokenPrefix,
                    line.words.empty() ? "run `quillmoor help` for the commands and how to get a "
                                         "token\n"
                                       : ""));
  }
  if (!token.starts_with(kUserTokenPrefix)) {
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

  std::vector<std::string> args(line.words.size() > 1 ? line.words.begin() + 1 : line.words.end(),
                                line.words.end());
  const char* arg = args.empty() ? nullptr : args[0].c_str();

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
    result = qm::exportAll(*ctx, client, args, auth->team);
  } else if (command == "update") {
    result = qm::updateAll(*ctx, client, args, auth->team);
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
  } else if (command == "zip") {
    result = qm::writeZip(*ctx, client, auth->userId, arg ? arg : "");
  } else {
    die(unknownCommand(command));
  }

  if (!result) {
    die(fmt::format("error: {}\n", qm::visible(result.error().message())));
  }
  exitWith(*result == qm::Outcome::done ? 0 : 3);
}
