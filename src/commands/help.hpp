#pragma once

#include <string>
#include <string_view>
#include <vector>

// What the program says of itself: the help page and each command's usage, the version line,
// the man page made from the same text, and the Slack app manifest with the scopes the commands
// need.

namespace qm {

// One command of the program, as its help describes it.
struct CommandHelp {
  std::string_view name;
  // Its arguments as the usage line shows them ("CONVERSATION...", "[FILE]"); empty for none.
  std::string_view args;
  // One phrase for the list of commands.
  std::string_view summary;
  // A paragraph for `quillmoor help COMMAND`.
  std::string_view details;
  // The user-token scopes it needs; optional ones are named in `details`.
  std::vector<std::string_view> scopes;
};

// Every command, in the order the help page lists them.
const std::vector<CommandHelp>& commandHelps();

// The command called `name`, or nullptr.
const CommandHelp* findCommandHelp(std::string_view name);

// "list, fetch, export, ...": the names of every command, for the unknown-command line.
std::string commandNames();

// The help page of `quillmoor help`.
std::string helpPage();

// The usage, description and scopes of one command, for `quillmoor help COMMAND`.
std::string commandHelpPage(const CommandHelp& command);

// "quillmoor <version>": the project's version, and the commit when built from a git checkout.
std::string versionLine();

// The help page and every command's page as a man page (roff), for `man quillmoor`.
std::string manPage();

// Every user-token scope that some command needs, each once, in a fixed order.
std::vector<std::string_view> allScopes();

// A Slack app manifest (JSON) that asks for exactly allScopes() as user-token scopes.
std::string appManifest();

} // namespace qm
