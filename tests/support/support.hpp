// Helpers shared by the test programs: temporary folders, small file helpers, a runner for the
// built program and a way to start the standalone fake Slack server as a child process.
#pragma once

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace qmtest {

// A fresh folder under TMPDIR (or /tmp) for one test. Removed by the destructor when the current
// test passed; kept, with "test data left in <path>" printed, when it failed.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return m_path; }
  std::filesystem::path operator/(const std::filesystem::path& rel) const { return m_path / rel; }

private:
  std::filesystem::path m_path;
};

// The local time zone of the test process: use() sets TZ; the destructor unsets it again.
class LocalZone {
public:
  LocalZone() = default;
  ~LocalZone();
  LocalZone(const LocalZone&) = delete;
  LocalZone& operator=(const LocalZone&) = delete;

  void use(const char* tz);
};

// Whole contents of `path`; "" when it cannot be read (tests compare, they do not branch on it).
std::string readFile(const std::filesystem::path& path);
// Write `text` to `path`, creating missing parent folders. Fails the current test on error.
void writeFile(const std::filesystem::path& path, const std::string& text);
// Every file and folder below `dir`, relative, sorted, folders with a trailing '/'.
std::vector<std::string> listTree(const std::filesystem::path& dir);

struct RunOptions {
  std::vector<std::string> args{}; // arguments after the program name
  std::filesystem::path cwd{};     // working folder ("" = the test's current one)
  std::map<std::string, std::string>
      env{};                            // the child gets only these, plus PATH (and TZ if given)
  std::string interruptWhenStdoutHas{}; // send `signal` once stdout contains this text
  int signal = SIGINT;
  int signalCount = 1;                         // how many signals to send
  std::chrono::milliseconds signalGap{200};    // between repeated signals
  std::chrono::milliseconds interruptAfter{0}; // or send `signal` after this time (0 = never)
  std::chrono::seconds timeout{60};            // SIGKILL after this
  // Standard error is a pseudo-terminal (raw, 200 columns) instead of a pipe; what the child
  // writes to it is still collected in `err`.
  bool stderrTerminal = false;
};

struct RunResult {
  int status = -1; // the exit status, or 128 + signal number when killed by a signal
  std::string out{};
  std::string err{};
  bool timedOut = false;
};

// Run `program` with `options` and collect both streams. Never throws.
RunResult runProgram(const std::string& program, const RunOptions& options);
// Run the built quillmoor program (QM_BINARY).
RunResult runQuillmoor(const RunOptions& options);

// The standalone fake server (QM_FAKE_SLACK) as a child process, stopped by the destructor.
class FakeSlackProcess {
public:
  // Start it on `fixture` with extra arguments (e.g. {"--faults", "seed=1,rate429=0.1"}) and wait
  // for its URL line. Fails the current test (and leaves apiUrl() empty) if it does not start.
  explicit FakeSlackProcess(const std::filesystem::path& fixture,
                            const std::vector<std::string>& extraArgs = {});
  ~FakeSlackProcess();
  FakeSlackProcess(const FakeSlackProcess&) = delete;
  FakeSlackProcess& operator=(const FakeSlackProcess&) = delete;

  const std::string& apiUrl() const { return m_apiUrl; } // "http://127.0.0.1:PORT/api/"
  std::string rootUrl() const;                           // "http://127.0.0.1:PORT"

private:
  int m_pid = -1;
  int m_stdout = -1;
  std::string m_apiUrl;
};

// The sample workspace fixture under QM_TEST_DATA.
std::filesystem::path sampleFixture();

// The environment that points the program at a fake server: SLACK_API_URL and SLACK_USER_TOKEN.
std::map<std::string, std::string> slackEnv(const std::string& apiUrl,
                                            const std::string& token = "xoxp-test");

} // namespace qmtest
