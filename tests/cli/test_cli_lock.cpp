// One writing run at a time: a command that writes the archive holds a lock on it for its whole
// run; another one is refused at once and writes nothing, while commands that only read go on.
// The kernel drops the lock with its process, so a killed run leaves none behind.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "commands/lock.hpp"
#include "commands/output.hpp"
#include "test_cli_export_harness.hpp"

namespace {

using namespace std::chrono_literals;
using exportcli::kGreeting;
using exportcli::Workspace;

const std::string kWorkspace = exportcli::fixture(R"json(
  "conversations": [
    {"id": "G1", "name": "design", "is_private": true,
     "messages": [{"type": "message", "user": "U01ADA", "text": "plans", "ts": "1700000000.000100"}],
     "pins": []},
    {"id": "D1", "is_im": true, "user": "U02BOB",
     "messages": [{"type": "message", "user": "U02BOB", "text": "hi", "ts": "1700000200.000100"}]}
  ],
  "emoji": {})json");

// The process id in the lock file, once a run has written it ("" until then).
std::string holder(const Workspace& ws) {
  return ws.read("quillmoor/.lock");
}

// While this process holds the lock, every command that writes the archive is refused at once
// with the holder's id and writes nothing; `list` runs beside it.
TEST(CliLock, EveryCommandThatWritesIsRefusedWhileTheArchiveIsLocked) {
  Workspace ws(kWorkspace);
  ASSERT_EQ(ws.run().status, 0);
  auto before = exportcli::snapshot(ws.dir());

  qm::setOutputRoot(ws.dir() / "quillmoor");
  std::optional<qm::ArchiveLock> held;
  {
    auto lock = qm::ArchiveLock::take();
    ASSERT_TRUE(lock) << lock.error().message();
    held.emplace(std::move(*lock));
  }
  EXPECT_EQ(holder(ws), std::to_string(::getpid()) + "\n");
  auto locked = exportcli::snapshot(ws.dir());
  const std::string refused =
      "error: another quillmoor run (pid " + std::to_string(::getpid()) + ") is using quillmoor/\n";

  const std::vector<std::vector<std::string>> writers = {
      {"export"}, {"update"}, {"fetch", "G1"}, {"users"},           {"emoji"},
      {"pins"},   {"stars"},  {"site"},        {"export", "design"}};
  for (const auto& args : writers) {
    SCOPED_TRACE(args.front());
    ws.server().clearRequests();
    auto r = ws.runIn(ws.dir(), args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, refused);
    EXPECT_EQ(r.out, args.front() == "site" ? "" : kGreeting);
    EXPECT_EQ(exportcli::snapshot(ws.dir()), locked);
  }
  auto listed = ws.runIn(ws.dir(), {"list"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.err, "");

  // Let go, the lock file is gone and the archive is as it was.
  held.reset();
  EXPECT_EQ(exportcli::snapshot(ws.dir()), before);
  EXPECT_EQ(ws.runIn(ws.dir(), {"update"}).status, 0);
}

// Two runs at once: the second is refused with the first's id while the first is busy (a slow
// history), and the first goes on unharmed to the tree a lone run writes.
TEST(CliLock, ASecondRunIsRefusedAndTheFirstIsUnharmed) {
  Workspace ws(kWorkspace);
  qmtest::TempDir reference;
  ASSERT_EQ(ws.exportIn(reference.path()).status, 0);

  ws.server().clearRequests(); // the calls below are counted from 1
  ws.server().addFault("conversations.history", 2, fake::Fault::slow(3s));
  auto first = std::async(std::launch::async, [&] { return ws.run(); });
  std::string pid;
  for (int i = 0; i < 200 && pid.empty(); ++i) {
    std::this_thread::sleep_for(20ms);
    pid = holder(ws);
  }
  ASSERT_FALSE(pid.empty());
  auto second = ws.runIn(ws.dir(), {"update"});
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.err, "error: another quillmoor run (pid " + pid.substr(0, pid.size() - 1) +
                            ") is using quillmoor/\n");
  EXPECT_EQ(second.out, kGreeting);

  auto r = first.get();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(exportcli::snapshot(ws.dir()), exportcli::snapshot(reference.path()));
}

// A run killed outright holds no lock any more: the next one takes it, and takes over the file.
TEST(CliLock, AKilledRunLeavesNoLockBehind) {
  Workspace ws(kWorkspace);
  ws.server().addFault("conversations.history", 1, fake::Fault::slow(5s));
  auto killed = ws.run({.interruptWhenStdoutHas = "found 2 conversations", .signal = SIGKILL});
  EXPECT_EQ(killed.status, 128 + SIGKILL);
  EXPECT_FALSE(holder(ws).empty()); // the file stays; the lock went with the process

  auto r = ws.run();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(ws.exists("quillmoor/.lock"));
}

} // namespace
