/*
 * Gives the tests throwaway directories, a time zone of their choice, small file helpers and
 * control over child processes. To run a program, a Spawn is filled in and started, which leaves
 * the parent with the pid and non-blocking read ends; the caller then polls, collects the output
 * with drain() and must reap the child itself. runProgram() does all of this in one call, while
 * FakeSlackProcess keeps its child running until its destructor. Problems in setting things up are
 * mostly reported as test failures, but a program that runProgram() cannot start is reported in
 * the result's err.
 */
#include "support/support.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace qmtest {

LocalZone::~LocalZone() {
  unsetenv("TZ");
  tzset();
}

void LocalZone::use(const char* tz) {
  setenv("TZ", tz, 1);
  // The C library keeps the zone it has read, so a changed TZ is sure to count only after tzset().
  tzset();
}

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/quillmoor-test-XXXXXX";
  // mkdtemp writes the chosen name over the X's in place, so afterwards the pattern is the real
  // path. On failure m_path stays empty, and the destructor then does nothing.
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp " << pattern << ": " << std::strerror(errno);
    return;
  }
  m_path = pattern;
}

TempDir::~TempDir() {
  if (m_path.empty()) {
    return;
  }
  // A failed test keeps its directory so that the files can be looked at.
  if (::testing::Test::HasFailure()) {
    std::printf("test data left in %s\n", m_path.c_str());
    return;
  }
  std::error_code ec;
  // Tests may take permissions away to provoke failures; give them back before removing.
  for (auto it = fs::recursive_directory_iterator(m_path, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec)) {
      // This happens while the iterator stands on the directory, before the next increment tries
      // to open it; a locked directory could not be entered otherwise.
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(m_path, ec);
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const fs::path& path, const std::string& text) {
  std::error_code ec;
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing flushes the buffer, so a write that fails only then is still seen by the check below.
  out.close();
  if (!out) {
    ADD_FAILURE() << "cannot write " << path;
  }
}

// Directories end in a slash, so an empty one can be told from a file: a/b.txt alone gives "a/"
// and "a/b.txt". The result is sorted because the file system's order is not fixed. A missing
// directory gives an empty list.
std::vector<std::string> listTree(const fs::path& dir) {
  std::vector<std::string> paths;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::string rel = it->path().lexically_relative(dir).generic_string();
    if (it->is_directory(ec)) {
      rel += '/';
    }
    paths.push_back(rel);
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

namespace {

// Everything the child needs, made before fork: only async-signal-safe calls happen after it.
struct Spawn {
  // These strings own the bytes that the argv and envp pointers refer to, so they must not change
  // between building those arrays and the exec.
  std::vector<std::string> argvText;
  std::vector<std::string> envText;
  std::string cwd;
  bool captureStderr = true;
  bool stderrTerminal = false;

  int pid = -1;
  int out = -1;
  int err = -1;

  // On true, the caller owns `pid`, `out` and `err`, where `err` is -1 if stderr was not captured.
  // On false, the descriptors opened here are closed again.
  bool start() {
    int outPipe[2];
    int errPipe[2] = {-1, -1};
    // Close-on-exec keeps the pipe ends from leaking into this or another child. A stray copy of a
    // write end would hold back the end of the stream.
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
      return false;
    }
    if (stderrTerminal) {
      winsize size{};
      size.ws_row = 50;
      size.ws_col = 200;
      termios raw{};
      // Raw mode passes the child's bytes through unchanged; a terminal's usual settings would
      // turn each newline into a carriage return and newline.
      cfmakeraw(&raw);
      if (openpty(&errPipe[0], &errPipe[1], nullptr, &raw, &size) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return false;
      }
      fcntl(errPipe[0], F_SETFD, FD_CLOEXEC);
      fcntl(errPipe[1], F_SETFD, FD_CLOEXEC);
    } else if (captureStderr && pipe2(errPipe, O_CLOEXEC) != 0) {
      close(outPipe[0]);
      close(outPipe[1]);
      return false;
    }
    std::vector<char*> argv;
    for (auto& a : argvText) {
      argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : envText) {
      envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    pid = fork();
    if (pid == 0) {
      // Blocked and ignored signals are inherited through fork and exec, so both are reset here; a
      // child that ignored SIGINT from the start would spoil the interrupt tests.
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      signal(SIGINT, SIG_DFL);
      signal(SIGTERM, SIG_DFL);
      signal(SIGPIPE, SIG_DFL);
      // A child that reads stdin gets the end of file at once instead of waiting on the terminal
      // of the test run.
      int devnull = open("/dev/null", O_RDONLY);
      if (devnull >= 0) {
        dup2(devnull, 0);
      }
      dup2(outPipe[1], 1);
      if (captureStderr) {
        dup2(errPipe[1], 2);
      }
      if (!cwd.empty() && chdir(cwd.c_str()) != 0) {
        // 126 means the directory could not be entered, 127 that the program could not be run.
        // _exit leaves out the exit handlers and stdio buffers copied from the parent, which would
        // otherwise run or print twice.
        _exit(126);
      }
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    // While the parent held a write end itself, its reads would never come to the end of the
    // stream.
    close(outPipe[1]);
    if (captureStderr) {
      close(errPipe[1]);
    }
    if (pid < 0) {
      close(outPipe[0]);
      if (captureStderr) {
        close(errPipe[0]);
      }
      return false;
    }
    out = outPipe[0];
    err = errPipe[0];
    // The parent reads with poll; reads must never block.
    fcntl(out, F_SETFL, O_NONBLOCK);
    if (err >= 0) {
      fcntl(err, F_SETFL, O_NONBLOCK);
    }
    return true;
  }
};

// Follows the shell's convention: exit 3 gives 3, death by SIGKILL (9) gives 137.
int decodeStatus(int raw) {
  if (WIFEXITED(raw)) {
    return WEXITSTATUS(raw);
  }
  if (WIFSIGNALED(raw)) {
    return 128 + WTERMSIG(raw);
  }
  return -1;
}

// Read what is there from the non-blocking `fd` into `into`; false at end of stream or on error.
bool drain(int fd, std::string& into) {
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // Nothing to read just now means the stream is still open. Any other error counts as its end,
    // including the EIO that a Linux pseudo-terminal gives once the child's side is closed.
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

std::vector<std::string> childEnv(const std::map<std::string, std::string>& env) {
  std::map<std::string, std::string> all = env;
  // Keep the sanitizers' settings so the child behaves like the test process.
  for (const char* name : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    const char* value = std::getenv(name);
    // A value the caller gave wins over the one in this process.
    if (value != nullptr && all.count(name) == 0) {
      all[name] = value;
    }
  }
  if (all.count("PATH") == 0) {
    all["PATH"] = "/usr/local/bin:/usr/bin:/bin";
  }
  std::vector<std::string> out;
  out.reserve(all.size());
  for (const auto& [k, v] : all) {
    out.push_back(k + "=" + v);
  }
  return out;
}

} // namespace

RunResult runProgram(const std::string& program, const RunOptions& options) {
  RunResult result;
  Spawn spawn;
  spawn.argvText.push_back(program);
  spawn.argvText.insert(spawn.argvText.end(), options.args.begin(), options.args.end());
  spawn.envText = childEnv(options.env);
  spawn.cwd = options.cwd.string();
  spawn.stderrTerminal = options.stderrTerminal;
  if (!spawn.start()) {
    result.err = std::string("cannot start ") + program + ": " + std::strerror(errno);
    return result;
  }

  const auto started = Clock::now();
  const auto deadline = started + options.timeout;
  // Holds the time of the next signal, if one is due. It is set by the delay here or by the
  // watched text in the loop, and the top of the loop does the sending in both cases.
  std::optional<Clock::time_point> nextSignal;
  if (options.interruptAfter.count() > 0) {
    nextSignal = started + options.interruptAfter;
  }
  int signalsSent = 0;
  bool watching = !options.interruptWhenStdoutHas.empty();
  bool outOpen = true;
  bool errOpen = true;
  int rawStatus = 0;
  bool exited = false;

  while (!exited) {
    auto now = Clock::now();
    if (now >= deadline) {
      kill(spawn.pid, SIGKILL);
      result.timedOut = true;
      break;
    }
    if (nextSignal && now >= *nextSignal && signalsSent < options.signalCount) {
      kill(spawn.pid, options.signal);
      ++signalsSent;
      // With a signalCount of 2, the first signal schedules the second one signalGap later, and
      // the second leaves nothing scheduled.
      nextSignal =
          signalsSent < options.signalCount ? std::optional(now + options.signalGap) : std::nullopt;
    }
    auto until = deadline;
    if (nextSignal) {
      until = std::min(until, *nextSignal);
    }
    // The cast cuts fractions off, so 0.4 ms would become 0 and the loop would spin; the added 1
    // rounds up instead.
    int waitMs = static_cast<int>(
                     std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count()) +
                 1;

    if (outOpen || errOpen) {
      // poll skips negative descriptors. A stream that has ended is masked this way, as it would
      // otherwise report a hang-up on every turn.
      pollfd fds[2] = {{outOpen ? spawn.out : -1, POLLIN, 0},
                       {errOpen ? spawn.err : -1, POLLIN, 0}};
      int n = poll(fds, 2, waitMs);
      if (n < 0 && errno != EINTR) {
        break;
      }
      if (n > 0) {
        if (outOpen && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
          outOpen = drain(spawn.out, result.out);
        }
        if (errOpen && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
          errOpen = drain(spawn.err, result.err);
        }
      }
      if (watching && result.out.find(options.interruptWhenStdoutHas) != std::string::npos) {
        // The text stays in result.out, so without this the signal would be scheduled again on
        // each turn.
        watching = false;
        nextSignal = Clock::now();
      }
      continue;
    }
    // Both streams are closed: wait for the exit, still honouring the deadline and signals.
    pid_t done = waitpid(spawn.pid, &rawStatus, WNOHANG);
    if (done == spawn.pid) {
      exited = true;
      break;
    }
    // With no stream left to wake it, the loop looks for the exit at least every 10 ms or so.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(waitMs, 10)));
  }
  if (!exited) {
    // The child is reaped before the last drain, so everything it wrote itself is in the pipes by
    // then. A signal to this process only restarts the wait.
    while (waitpid(spawn.pid, &rawStatus, 0) < 0 && errno == EINTR) {
    }
    // Collect what the child wrote before it was killed.
    if (outOpen) {
      drain(spawn.out, result.out);
    }
    if (errOpen) {
      drain(spawn.err, result.err);
    }
  }
  close(spawn.out);
  close(spawn.err);
  result.status = decodeStatus(rawStatus);
  return result;
}

RunResult runQuillmoor(const RunOptions& options) {
  return runProgram(QM_BINARY, options);
}

FakeSlackProcess::FakeSlackProcess(const fs::path& fixture,
                                   const std::vector<std::string>& extraArgs) {
  Spawn spawn;
  spawn.argvText = {QM_FAKE_SLACK, fixture.string()};
  spawn.argvText.insert(spawn.argvText.end(), extraArgs.begin(), extraArgs.end());
  spawn.envText = childEnv({});
  // The server's stderr goes to that of the test run, so its messages appear there.
  spawn.captureStderr = false;
  if (!spawn.start()) {
    ADD_FAILURE() << "cannot start " << QM_FAKE_SLACK;
    return;
  }
  // Stored before the wait for the URL, so that the destructor ends the child even if the checks
  // below give up on it.
  m_pid = spawn.pid;
  m_stdout = spawn.out;
  std::string line;
  auto deadline = Clock::now() + std::chrono::seconds(20);
  // The server announces itself with one line on stdout, its API URL. Waiting for the newline
  // makes sure the URL is complete, since a read may deliver part of it. The wait ends after 20
  // seconds, or at once if the stream closes.
  while (line.find('\n') == std::string::npos && Clock::now() < deadline) {
    pollfd fd{m_stdout, POLLIN, 0};
    if (poll(&fd, 1, 100) > 0 && !drain(m_stdout, line)) {
      break;
    }
  }
  size_t end = line.find('\n');
  if (end == std::string::npos || line.rfind("http://", 0) != 0) {
    ADD_FAILURE() << "fake_slack did not start on " << fixture << ": " << line;
    return;
  }
  m_apiUrl = line.substr(0, end);
}

FakeSlackProcess::~FakeSlackProcess() {
  if (m_pid > 0) {
    // SIGTERM lets the server finish in its own way. After 10 seconds it is killed, and either way
    // it is reaped so that no zombie stays behind.
    kill(m_pid, SIGTERM);
    int status = 0;
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (waitpid(m_pid, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (m_stdout >= 0) {
    close(m_stdout);
  }
}

// Takes "/api/" off the end, leaving no trailing slash, so callers add paths that begin with one.
// A URL without that ending, such as the empty one after a failed start, comes back as it is.
std::string FakeSlackProcess::rootUrl() const {
  std::string url = m_apiUrl;
  if (url.size() >= 5 && url.compare(url.size() - 5, 5, "/api/") == 0) {
    url.resize(url.size() - 5);
  }
  return url;
}

fs::path sampleFixture() {
  return fs::path(QM_TEST_DATA) / "sample" / "workspace.json";
}

std::map<std::string, std::string> slackEnv(const std::string& apiUrl, const std::string& token) {
  return {{"SLACK_API_URL", apiUrl}, {"SLACK_USER_TOKEN", token}};
}

} // namespace qmtest
