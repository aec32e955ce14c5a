#pragma once
// Headless Chromium as the browser tests run it. It is a test dependency (scripts/deps installs
// it): without it those tests fail.
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "support/support.hpp"

namespace qmtest {

inline const std::string kChromium = "/usr/bin/chromium";

// Load `url` in a fresh profile, with nothing fetched in the background, and return what
// Chromium printed: with "--dump-dom" among `flags`, the page's DOM once loaded. `env` is added
// to the child's environment; after `timeout` it is killed.
inline RunResult runChromium(const std::string& url, const std::vector<std::string>& flags,
                             std::map<std::string, std::string> env, std::chrono::seconds timeout) {
  TempDir profile;
  RunOptions options;
  options.args = {"--headless",
                  "--no-sandbox",
                  "--disable-gpu",
                  "--disable-quic",
                  "--no-first-run",
                  "--disable-background-networking",
                  "--disable-component-update",
                  "--disable-sync",
                  "--disable-dev-shm-usage",
                  "--user-data-dir=" + profile.path().string()};
  options.args.insert(options.args.end(), flags.begin(), flags.end());
  options.args.push_back(url);
  env["HOME"] = profile.path().string();
  options.env = std::move(env);
  options.timeout = timeout;
  return runProgram(kChromium, options);
}

} // namespace qmtest
