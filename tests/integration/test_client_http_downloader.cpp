// The plain (emoji image) downloader against the in-process fake server.

#include "slack/client.hpp"

#include <chrono>
#include <string>
#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>

#include "fake_slack/fake_slack.hpp"
#include "support/support.hpp"

namespace {

using namespace std::chrono_literals;

// Checks the downloader that fetches public images with no token and writes them to a path it is
// given, rather than to an open descriptor. Since it creates the file itself, the tests look at
// the directory as well as at the result: after a success it holds just the finished file, and
// after a failure or a cancel nothing at all.
const char* const kImages = R"({
  "public": {
    "/emoji/wave.png": {"content": "PNG wave", "content_type": "image/png"},
    "/emoji/empty.png": {"content": ""},
    "/emoji/old.png": {"redirect": "/emoji/wave.png"},
    "/emoji/gone.png": {"status": 404},
    "/emoji/broken.png": {"status": 500}
  }
})";

TEST(HttpDownloader, WritesTheFinalAnswerWholeWithoutCredentials) {
  fake::FakeSlack server(kImages);
  server.start();
  qmtest::TempDir dir;
  qm::slack::HttpDownloader downloader;
  qm::Context ctx;
  struct Case {
    std::string path;
    std::string want;
  } cases[] = {
      {"/emoji/wave.png", "PNG wave"},
      {"/emoji/old.png", "PNG wave"}, // redirect followed
      {"/emoji/empty.png", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The same destination for each case, so a later download has to replace the earlier file. The
    // empty image comes last: any bytes left over from "PNG wave" would show.
    auto dest = dir / "image.png";
    auto done = downloader.get(ctx, server.rootUrl() + c.path, dest);
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(qmtest::readFile(dest), c.want);
    struct stat st {};
    ASSERT_EQ(::stat(dest.c_str(), &st), 0);
    // umask can be read only by setting it, so it is set to 0 and put back at once.
    mode_t mask = ::umask(0);
    ::umask(mask);
    // The file gets the mode of any newly created one: with a umask of 022 that is 0666 & ~022 =
    // 0644. A file made by mkstemp and then renamed would keep 0600 and fail here.
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  }
  for (const auto& r : server.requests()) {
    EXPECT_EQ(r.authorization, "");
  }
  EXPECT_EQ(qmtest::listTree(dir.path()), std::vector<std::string>{"image.png"});
}

// Three cases get an answer that is not 200; the other four have a bad host name, scheme or
// percent escape and fail before a request is sent. Escapes are checked in the path and also in
// the fragment, where "%4" is one digit short.
TEST(HttpDownloader, FailuresLeaveNoFile) {
  fake::FakeSlack server(kImages);
  server.start();
  qmtest::TempDir dir;
  qm::slack::HttpDownloader downloader;
  qm::Context ctx;
  struct Case {
    std::string url;
    std::string text;
  } cases[] = {
      {server.rootUrl() + "/emoji/gone.png", "HTTP 404"},
      {server.rootUrl() + "/emoji/broken.png", "HTTP 500"},
      {server.rootUrl() + "/emoji/missing.png", "HTTP 404"},
      {"http://exa mple.com/a.png", "invalid URL: bad hostname"},
      {"ftp://127.0.0.1/a.png", "unsupported protocol scheme \"ftp\""},
      {server.rootUrl() + "/emoji/wave%zz.png",
       "invalid URL \"" + server.rootUrl() + "/emoji/wave%zz.png\": invalid URL escape \"%zz\""},
      {server.rootUrl() + "/emoji/wave.png#%4",
       "invalid URL \"" + server.rootUrl() + "/emoji/wave.png#%4\": invalid URL escape \"%4\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto done = downloader.get(ctx, c.url, dir / "image.png");
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message(), c.text);
    EXPECT_EQ(qmtest::listTree(dir.path()), std::vector<std::string>{});
  }
  EXPECT_EQ(server.requests().size(), 3u); // the three whose answer is not 200
  // A query is not checked: it goes to the server as it is.
  EXPECT_TRUE(downloader.get(ctx, server.rootUrl() + "/emoji/wave.png?x=%zz", dir / "q.png"));
}

TEST(HttpDownloader, CancellingEndsAStalledDownloadAndRemovesThePart) {
  fake::FakeSlack server(kImages);
  // Set before the server starts, so that the first request already meets the delay.
  server.addFaultAlways("public", fake::Fault::slow(20s));
  server.start();
  qmtest::TempDir dir;
  qm::slack::HttpDownloader downloader;
  qm::Context ctx;
  std::thread interrupter([&] {
    std::this_thread::sleep_for(300ms);
    ctx.cancel();
  });
  auto started = std::chrono::steady_clock::now();
  auto done = downloader.get(ctx, server.rootUrl() + "/emoji/wave.png", dir / "wave.png");
  auto elapsed = std::chrono::steady_clock::now() - started;
  interrupter.join();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message(), "context canceled");
  EXPECT_LT(elapsed, 2500ms);
  // A cancelled download must not leave a partial file behind, under the final name or any other.
  EXPECT_EQ(qmtest::listTree(dir.path()), std::vector<std::string>{});
}

} // namespace
