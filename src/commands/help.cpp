/*
 * Builds the program's texts about itself as strings and prints nothing: the help page, one
 * command's usage, the version line, the man page and the Slack app manifest. Nearly all of it
 * comes from two constant tables, one of commands and one of page sections, so a command added to
 * the first shows up in the list, the man page and the manifest alike. The scopes in a command's
 * entry flow into its own help, its man page entry and, merged without repeats, the manifest.
 * Plain text is folded or padded here, while the man page escapes the same text for roff.
 */
#include "commands/help.hpp"

#include <algorithm>

#include <fmt/core.h>

#include "commands/version.hpp"
#include "json/writer.hpp"

namespace qm {

namespace {

// What listing the conversations needs, and what reading their messages and files needs on top.
#define QM_LIST_SCOPES "im:read", "mpim:read", "groups:read", "users:read"
// Both macros expand to bare lists of strings, so that they fit between the braces of a table
// entry. This one names the other, which is expanded only where this one is used: both must stay
// defined until the table ends.
#define QM_HISTORY_SCOPES                                                                          \
  QM_LIST_SCOPES, "im:history", "mpim:history", "groups:history", "files:read"

// Each entry gives name, arguments, summary, details and scopes. The order here is the order of
// the help page, the man page and commandNames(), and decides the order of the manifest's scopes.
// Empty details make both kinds of page fall back on the summary; empty scopes leave out the
// scopes line.
const std::vector<CommandHelp> kCommands = {
    {"list",
     "",
     "your DMs, group DMs and private channels (also with no command)",
     "Print your DMs, group DMs and private channels, one line each: the kind, the id and the "
     "name.",
     {QM_LIST_SCOPES}},
    {"fetch",
     "CONVERSATION",
     "one conversation, and a look at its last 10 messages",
     "Fetch one conversation, named by its id or by its name as `list` prints it, with its "
     "threads, into DIR/<id>/messages.json, and print its last 10 messages.",
     {QM_HISTORY_SCOPES}},
    {"export",
     "[CONVERSATION...]",
     "the main job: everything into the archive",
     "Save every DM, group DM and private channel, or only the conversations named (by id or by "
     "name as `list` prints it), each into a folder of its own: messages.json, messages.txt, "
     "messages.html, its files and _done.json, written last. A conversation that has its "
     "_done.json is skipped; run it again after an interrupt and it goes on where it stopped. "
     "It also writes the archive's site, index.html.",
     {QM_HISTORY_SCOPES}},
    {"update",
     "[CONVERSATION...]",
     "bring the archive up to date",
     "Bring every conversation of the archive, or only those named, up to date: new messages, "
     "edits, reactions, new thread replies and files not yet on disk. Nothing is ever dropped: a "
     "message Slack no longer returns stays in the archive. Conversations not yet exported are "
     "exported.",
     {QM_HISTORY_SCOPES}},
    {"site",
     "",
     "the archive as an offline site, built anew from what is on disk",
     "Build the archive's offline site again from what is on disk: open DIR/index.html in a "
     "browser. Needs no token and makes no call.",
     {}},
    {"users",
     "",
     "the workspace's user directory as JSON and CSV",
     "Write the workspace's user directory to DIR/workspace-users.json and "
     "DIR/workspace-users.csv. With the users:read.email scope the e-mail column is filled.",
     {"users:read"}},
    {"getfiles",
     "EXPORT-DIR",
     "files of an unzipped admin export, into EXPORT-DIR/__files",
     "Download every file that the messages of an administrator's workspace export (unzipped into "
     "EXPORT-DIR) refer to, into EXPORT-DIR/__files, with failures in "
     "EXPORT-DIR/__files/errors.log.",
     {"files:read"}},
    {"emoji",
     "",
     "the workspace's custom emoji map and images",
     "Write the custom emoji map to DIR/emoji.json and download every image into DIR/emoji. "
     "When DIR has its site (DIR/index.html), write the site again so that its pages show them.",
     {"emoji:read"}},
    {"pins",
     "",
     "the pinned items of your private channels",
     "Write the pinned items of every private channel you are in to DIR/pins.json.",
     {"groups:read", "pins:read"}},
    {"stars", "", "your saved items", "Write your saved items to DIR/stars.json.", {"stars:read"}},
    {"zip",
     "[FILE]",
     "the archive as a zip in the layout of Slack's own export",
     "Write the archive as a zip in the layout of Slack's workspace export (users.json, "
     "channels.json, groups.json, mpims.json, dms.json and a folder of day files per "
     "conversation) to FILE, by default DIR/slack-export.zip, for export viewers and the "
     "importers of other chat systems. The messages come from the archive on disk; Slack is "
     "asked only for the conversations, their members and the people.",
     {QM_LIST_SCOPES}},
    {"manifest",
     "",
     "a Slack app manifest with every scope quillmoor needs",
     "Print a Slack app manifest (JSON) that asks for every user-token scope quillmoor's commands "
     "need. Create an app from it, install it to the workspace and use its User OAuth Token. "
     "Needs no token.",
     {}},
    {"help", "[COMMAND]", "this page, or one command's usage and scopes", "", {}},
    {"version", "", "print the version", "", {}},
};

#undef QM_HISTORY_SCOPES
#undef QM_LIST_SCOPES

// `text` folded into lines of at most `width` characters, each starting with `indent`.
std::string fold(std::string_view text, std::size_t width, std::string_view indent) {
  std::string out;
  std::size_t lineLength = 0;
  while (!text.empty()) {
    // Without a further space `find` gives npos, and `substr` then takes all the rest as the last
    // word.
    auto space = text.find(' ');
    std::string_view word = text.substr(0, space);
    // The last word needs its own case: npos + 1 wraps round to 0, nothing would be removed and
    // the loop would not end.
    text.remove_prefix(space == std::string_view::npos ? text.size() : space + 1);
    // The 1 is the space before the word. With width 96 and 90 characters on the line, a word of 5
    // still fits (90 + 1 + 5 = 96) and one of 6 starts a new line. A word longer than the width
    // gets a line to itself and sticks out.
    if (lineLength > 0 && lineLength + 1 + word.size() > width) {
      out += '\n';
      lineLength = 0;
    }
    if (lineLength == 0) {
      out += indent;
      lineLength = indent.size();
    } else {
      out += ' ';
      ++lineLength;
    }
    out += word;
    lineLength += word.size();
  }
  return out + '\n';
}

// Gives for example `quillmoor [-o DIR] export [CONVERSATION...]`. manPage() cuts the part before
// the name off by its length, so a change of that text has to be made there too.
std::string usageLine(const CommandHelp& command) {
  std::string line = fmt::format("quillmoor [-o DIR] {}", command.name);
  if (!command.args.empty()) {
    line += fmt::format(" {}", command.args);
  }
  return line;
}

// Sections of the help page after the list of commands: a title, then lines as they stand.
struct Section {
  // Followed by a colon on the help page, in capitals in the man page.
  std::string_view title;
  // Has to end in a newline: manPage() puts the request `.fi` right behind it, and roff reads a
  // request only at the start of a line.
  std::string_view body;
};

// Folded and indented by hand, since neither page folds these lines again.
const Section kSections[] = {
    {"Options",
     "  -o, --output DIR  the archive folder, before or after the command (default: ./quillmoor)\n"
     "  -h, --help        this page; after a command, that command's usage and scopes\n"
     "      --version     the version\n"},
    {"Environment",
     "  SLACK_USER_TOKEN  your Slack user token (xoxp-...); every command needs it but site,\n"
     "                    manifest, help and version\n"
     "  SLACK_API_URL     the Web API's base URL (default https://slack.com/api/)\n"},
    {"Where things go",
     "  Everything but getfiles goes into the archive folder DIR (./quillmoor unless -o names\n"
     "  another): a folder per conversation, <kind>-<name>-<id>, with messages.json,\n"
     "  messages.txt, messages.html, files/ and _done.json; index.html, the archive as a site;\n"
     "  users.json; errors.log, the failures of every run. Progress goes to standard output.\n"},
    {"Exit status",
     "  0  all done\n"
     "  1  could not run, or interrupted (run the same command again: it goes on)\n"
     "  3  went on past failures, listed in DIR/errors.log (run it again, or `update`)\n"},
    {"Getting a token",
     "  quillmoor manifest > manifest.json prints a Slack app manifest with every scope\n"
     "  quillmoor needs. On https://api.slack.com/apps choose Create New App, From a manifest,\n"
     "  paste it, and install the app to your workspace (an administrator may have to approve\n"
     "  it). Then copy its User OAuth Token (xoxp-...) into SLACK_USER_TOKEN.\n"},
};

// Goes through the table twice, first for the widest name with arguments, then to pad each to that
// width. The widest is `export [CONVERSATION...]` with 6 + 1 + 17 = 24 characters, so `list` gets
// 20 spaces of padding and the summaries line up.
std::string commandList() {
  std::size_t width = 0;
  for (const auto& command : kCommands) {
    std::size_t length = command.name.size() + (command.args.empty() ? 0 : command.args.size() + 1);
    width = std::max(width, length);
  }
  std::string out;
  for (const auto& command : kCommands) {
    std::string head(command.name);
    if (!command.args.empty()) {
      head += fmt::format(" {}", command.args);
    }
    out += fmt::format("  {:<{}}  {}\n", head, width, command.summary);
  }
  return out;
}

// Text of ours in roff: a backslash and a leading dot or quote would be read as requests.
std::string roffText(std::string_view text) {
  std::string out;
  // True at first because a caller may put the text at the start of a line.
  bool lineStart = true;
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      // A bare '-' may be set as a typographic hyphen; escaped it stays the minus sign that can be
      // copied into a shell.
      out += "\\-";
    } else if (lineStart && (c == '.' || c == '\'')) {
      // `\&` prints nothing and has no width, but the dot or quote is then no longer first on its
      // line: `.nf` becomes `\&.nf`.
      out += "\\&";
      out += c;
    } else {
      out += c;
    }
    lineStart = c == '\n';
  }
  return out;
}

// The scopes `command` needs, separated by commas.
std::string scopeList(const CommandHelp& command) {
  std::string scopes;
  for (auto scope : command.scopes) {
    scopes += scopes.empty() ? "" : ", ";
    scopes += scope;
  }
  return scopes;
}

} // namespace

const std::vector<CommandHelp>& commandHelps() {
  return kCommands;
}

// The name must match exactly, case included; an unknown one gives null. The pointer leads into
// the constant table and stays valid while the program runs.
const CommandHelp* findCommandHelp(std::string_view name) {
  for (const auto& command : kCommands) {
    if (command.name == name) {
      return &command;
    }
  }
  return nullptr;
}

std::string commandNames() {
  std::string out;
  for (const auto& command : kCommands) {
    out += out.empty() ? "" : ", ";
    out += command.name;
  }
  return out;
}

std::string helpPage() {
  std::string out = "usage: quillmoor [-o DIR] COMMAND [ARGS]\n\n"
                    "Keep your own copy of a Slack workspace as you see it: your DMs, group DMs "
                    "and\nprivate channels with every thread and file, as JSON, plain text and "
                    "HTML.\n\nCommands:\n";
  out += commandList();
  for (const auto& section : kSections) {
    // The body brings its own last newline, so the newline in front of the next title makes a
    // blank line.
    out += fmt::format("\n{}:\n{}", section.title, section.body);
  }
  out += "\nquillmoor help COMMAND shows a command's usage and the scopes it needs; more in "
         "man quillmoor.\n";
  return out;
}

std::string commandHelpPage(const CommandHelp& command) {
  std::string out = fmt::format("usage: {}\n", usageLine(command));
  // Appended a piece at a time: g++ 12 warns of an overlap that is not there in
  // "\n" + std::string (-Wrestrict).
  if (!command.details.empty()) {
    out += '\n';
    out += fold(command.details, 96, "");
  } else {
    // Taken by `help` and `version`, whose details are empty.
    out += fmt::format("\n{}\n", command.summary);
  }
  if (!command.scopes.empty()) {
    out += '\n';
    out += fold("Scopes of the user token: " + scopeList(command), 96, "");
  }
  return out;
}

std::string versionLine() {
  if (buildCommit().empty()) {
    return fmt::format("quillmoor {}", projectVersion());
  }
  return fmt::format("quillmoor {} ({})", projectVersion(), buildCommit());
}

std::string manPage() {
  std::string out =
      fmt::format(".TH QUILLMOOR 1 \"\" \"quillmoor {}\" \"User Commands\"\n", projectVersion());
  // These literals are roff already; roffText() would escape their font changes and print them as
  // text.
  out += ".SH NAME\nquillmoor \\- keep your own copy of a Slack workspace\n";
  out += ".SH SYNOPSIS\n.B quillmoor\n[\\fB\\-o\\fR \\fIDIR\\fR] \\fICOMMAND\\fR "
         "[\\fIARGS\\fR]\n";
  out += ".SH DESCRIPTION\nKeep your own copy of a Slack workspace as you see it: your DMs, "
         "group DMs and private channels with every thread and file, as JSON, plain text and "
         "HTML.\n";
  out += ".SH COMMANDS\n";
  for (const auto& command : kCommands) {
    // `.TP` takes the next line as the tag of an indented paragraph, so the usage must directly
    // follow it and the description come after. Only the command and its arguments are kept: the
    // 19 characters cut off are those usageLine() starts every line with.
    out += ".TP\n.B " +
           roffText(usageLine(command).substr(std::string_view("quillmoor [-o DIR] ").size())) +
           "\n";
    out += roffText(command.details.empty() ? command.summary : command.details) + "\n";
    if (!command.scopes.empty()) {
      // Without `.br` the scopes would be filled into the last line of the description.
      out += ".br\nScopes: " + roffText(scopeList(command)) + "\n";
    }
  }
  for (const auto& section : kSections) {
    std::string title;
    for (char c : section.title) {
      // Changes ASCII letters only, whatever the locale: `Exit status` becomes `EXIT STATUS`.
      title += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    // `.nf` turns filling off so that the hand-made line breaks survive, and `.fi` turns it on
    // again for what follows.
    out += fmt::format(".SH {}\n.nf\n{}.fi\n", title, roffText(section.body));
  }
  return out;
}

// Keeps each scope where it first appears: the four of `list`, then the four that `fetch` adds,
// then emoji:read, pins:read and stars:read. The e-mail scope is added at the end without a
// search, so a command that came to list it would put it in twice.
std::vector<std::string_view> allScopes() {
  std::vector<std::string_view> scopes;
  for (const auto& command : kCommands) {
    for (auto scope : command.scopes) {
      if (std::find(scopes.begin(), scopes.end(), scope) == scopes.end()) {
        scopes.push_back(scope);
      }
    }
  }
  // Not needed by any command, but it fills the e-mail column of `users`.
  scopes.push_back("users:read.email");
  return scopes;
}

std::string appManifest() {
  json::Writer w;
  w.beginObject();
  w.key("display_information").beginObject();
  w.key("name").string("quillmoor");
  w.key("description")
      .string("Keep your own copy of your Slack DMs, group DMs and private channels");
  w.endObject();
  w.key("oauth_config").beginObject();
  w.key("scopes").beginObject();
  // Scopes under `user` are asked for the person who installs the app, which gives the User OAuth
  // Token the commands run with, not a bot's.
  w.key("user").beginArray();
  for (auto scope : allScopes()) {
    w.string(scope);
  }
  w.endArray();
  w.endObject();
  w.endObject();
  w.key("settings").beginObject();
  w.key("org_deploy_enabled").boolean(false);
  w.key("socket_mode_enabled").boolean(false);
  // With rotation on, Slack hands out tokens that expire and need refreshing; SLACK_USER_TOKEN
  // holds one fixed token.
  w.key("token_rotation_enabled").boolean(false);
  w.endObject();
  w.endObject();
  return json::indent(w.text()) + "\n";
}

} // namespace qm
