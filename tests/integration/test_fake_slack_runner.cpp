// The runner that CLI tests use: streams, exit status, environment, signals and time limits.
#include <string>

#include <gtest/gtest.h>

#include "support/support.hpp"

namespace {

// Replaces any args in the options with the script; everything else in them is passed on.
qmtest::RunResult sh(const std::string& script, qmtest::RunOptions options = {}) {
  options.args = {"-c", script};
  return qmtest::runProgram("/bin/sh", options);
}

TEST(Runner, CollectsStreamsStatusAndOnlyTheGivenEnvironment) {
  qmtest::TempDir dir;
  setenv("QM_RUNNER_LEAK", "leaked", 1);
  // The middle field of the third echo must be empty: the variable is set in this process but was
  // not given to the child.
  auto r = sh(R"sh(echo out; echo err >&2; echo "$FOO|$QM_RUNNER_LEAK|$(pwd)"; exit 3)sh",
              {.cwd = dir.path(), .env = {{"FOO", "bar"}}});
  unsetenv("QM_RUNNER_LEAK");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "out\nbar||" + dir.path().string() + "\n");
  EXPECT_EQ(r.err, "err\n");
  EXPECT_FALSE(r.timedOut);
}

TEST(Runner, ReadsLargeOutputOnBothStreams) {
  // Both amounts are larger than a pipe normally holds. A runner that read stdout to its end
  // before touching stderr would hang, with the child stuck writing to stderr.
  auto r = sh("head -c 300000 /dev/zero; head -c 200000 /dev/zero >&2");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.size(), 300000U);
  EXPECT_EQ(r.err.size(), 200000U);
}

TEST(Runner, SignalsAsAsked) {
  // The script counts interrupts and leaves with 7 at the WANT-th. The short sleeps matter because
  // the shell runs a trap only between commands.
  const std::string trapper =
      R"(n=0; trap 'n=$((n+1)); echo int$n; [ $n = $WANT ] && exit 7' INT; echo ready; )"
      R"(while :; do sleep 0.05; done)";
  struct Case {
    qmtest::RunOptions options;
    std::string out;
    int status;
  } cases[] = {
      {{.env = {{"WANT", "1"}}, .interruptWhenStdoutHas = "ready"}, "ready\nint1\n", 7},
      {{.env = {{"WANT", "2"}}, .interruptWhenStdoutHas = "ready", .signalCount = 2},
       "ready\nint1\nint2\n",
       7},
      {{.env = {{"WANT", "1"}}, .interruptAfter = std::chrono::milliseconds(300)},
       "ready\nint1\n",
       7},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.out);
    auto r = sh(trapper, c.options);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, c.status);
  }
}

TEST(Runner, KillsAtTheTimeLimit) {
  // With exec the sleep takes over the shell's process, so the kill hits it directly and no
  // grandchild keeps the pipes open.
  auto r = sh("echo started; exec sleep 30", {.timeout = std::chrono::seconds(1)});
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(r.status, 128 + SIGKILL);
  EXPECT_EQ(r.out, "started\n");
}

} // namespace
