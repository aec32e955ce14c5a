// The status line of `export` and `update`: drawn on standard error only when that is a
// terminal, redrawn in place and cleared at the end; standard output stays as it is. On a pipe
// nothing is added.
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "test_cli_export_harness.hpp"

namespace {

using exportcli::Workspace;

const std::string kWorkspace = exportcli::fixture(R"json(
  "conversations": [
    {"id": "G1", "name": "design", "is_private": true,
     "messages": [{"type": "message", "user": "U01ADA", "text": "a", "ts": "1700000000.000100"},
                  {"type": "message", "user": "U01ADA", "text": "b", "ts": "1700000001.000100"}]},
    {"id": "D1", "is_im": true, "user": "U02BOB",
     "messages": [{"type": "message", "user": "U02BOB", "text": "hi", "ts": "1700000200.000100"}]}
  ])json");

const std::string kClear = "\r\x1b[K";

TEST(CliStatusLine, OnATerminalOnlyAndClearedAtTheEnd) {
  for (const char* command : {"export", "update"}) {
    SCOPED_TRACE(command);
    Workspace ws(kWorkspace);
    // A wait of two seconds: the line, redrawn each second, shows it counting down.
    ws.server().addFault("conversations.history", 2, fake::Fault::rateLimited("2"));
    auto onTerminal = ws.runIn(ws.dir(), {command}, {.stderrTerminal = true});
    EXPECT_EQ(onTerminal.status, 0);

    qmtest::TempDir piped;
    ws.server().addFault("conversations.history", 5, fake::Fault::rateLimited("2"));
    auto onPipe = ws.runIn(piped.path(), {command});
    EXPECT_EQ(onPipe.status, 0);
    EXPECT_EQ(onPipe.err, "");
    // Standard output is the same either way.
    static const std::regex elapsed(R"(\n(done|updated) in [0-9hms.]+: )");
    EXPECT_EQ(std::regex_replace(onTerminal.out, elapsed, "T"),
              std::regex_replace(onPipe.out, elapsed, "T"));

    const std::string& err = onTerminal.err;
    EXPECT_EQ(err.rfind(kClear + "0/2 conversations, 0 messages", 0), 0u) << err;
    EXPECT_NE(err.find(kClear + "1/2 conversations, 2 messages"), std::string::npos) << err;
    EXPECT_NE(err.find(", rate limited: "), std::string::npos) << err;
    EXPECT_NE(err.find(kClear + "2/2 conversations, 3 messages"), std::string::npos) << err;
    EXPECT_TRUE(err.ends_with(kClear)) << err; // cleared: nothing of it stays on the screen
    EXPECT_EQ(err.find('\n'), std::string::npos) << err;
  }
}

} // namespace
