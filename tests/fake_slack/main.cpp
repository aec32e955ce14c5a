// fake_slack <fixture.json> [--port N] [--faults <settings>] [--slow-ms N]
//
// Serves the fixture's workspace on 127.0.0.1, prints the API URL as its first line and serves
// until SIGTERM or SIGINT; it then prints "calls <method> <n>" lines on standard error, one per
// method asked for. `--faults` takes "seed=1,rate429=0.05,rate500=0.05,ratecut=0.02,
// rateslow=0.02,slowms=2000,downloads=1": random faults for soak runs, on Web API calls and
// (with downloads=1) on file downloads too.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <string>

#include <pthread.h>

#include "fake_slack/fake_slack.hpp"

namespace {

int usage() {
  std::fputs("usage: fake_slack <fixture.json> [--port N] [--faults <settings>] [--slow-ms N]\n",
             stderr);
  return 2;
}

} // namespace

int main(int argc, char** argv) {
  std::string fixture;
  int port = 0;
  std::string faults;
  long slowMs = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool hasValue = i + 1 < argc;
    if (arg == "--port" && hasValue) {
      port = std::atoi(argv[++i]);
    } else if (arg == "--faults" && hasValue) {
      faults = argv[++i];
    } else if (arg == "--slow-ms" && hasValue) {
      slowMs = std::atol(argv[++i]);
    } else if (fixture.empty() && !arg.empty() && arg[0] != '-') {
      fixture = arg;
    } else {
      return usage();
    }
  }
  if (fixture.empty()) {
    return usage();
  }

  // Block the signals before the server's threads start, so only sigwait below sees them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  try {
    auto server = fake::FakeSlack::fromFile(fixture);
    if (!faults.empty()) {
      server->setRandomFaults(fake::parseRandomFaults(faults));
    }
    server->setSlow(std::chrono::milliseconds(slowMs));
    server->start(port);
    std::printf("%s\n", server->apiUrl().c_str());
    std::fflush(stdout);
    int got = 0;
    sigwait(&signals, &got);
    server->stop();
    // What the client asked for, by method: benchmarks count calls with it.
    std::map<std::string, int> calls;
    for (const auto& request : server->requests()) {
      ++calls[request.method];
    }
    for (const auto& [method, n] : calls) {
      std::fprintf(stderr, "calls %s %d\n", method.c_str(), n);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fake_slack: %s\n", e.what());
    return 1;
  }
  return 0;
}
