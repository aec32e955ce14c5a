// Writing messages.txt and messages.html for a conversation, against the earlier writers
// (tests/unit/transcript/transcript_oracle.cpp): regular expressions, a string per piece, each
// text decoded once per file and each file built whole before it is written.
//
// The history is generated (deterministically) like a busy channel: mentions, links with and
// without labels, channel references, entities, several lines, plain chatter, threads of three
// replies every 50th message and a file every 100th. All names are known, as they are once a
// conversation's first messages have been written.
//
//   bench_transcripts [benchmark options]

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include "commands/names.hpp"
#include "conversations/directory.hpp"
#include "conversations/history.hpp"
#include "core/context.hpp"
#include "core/files.hpp"
#include "slack/client.hpp"
#include "transcript/html.hpp"
#include "transcript/text.hpp"
#include "transcript/transcripts.hpp"
#include "unit/transcript/transcript_oracle.hpp"

#include "random.hpp"

namespace {

namespace fs = std::filesystem;

// Large enough to hold 400 threads (one per 50 messages) and 200 files (one per 100).
constexpr std::size_t kMessages = 20000;

using bench::Random;

// The draws below use the literal 5 as their bound, so this list must keep at least five entries,
// and one added beyond that would not be drawn.
constexpr const char* kUsers[] = {"U0GEN0001", "U0GEN0002", "U0GEN0003", "U0GEN0004", "U0GEN0005"};
constexpr const char* kWords[] = {
    "the",  "deploy", "is",    "green",  "again", "can",  "you",  "review", "my",       "PR",
    "über", "café",   "naïve", "—",      "😀",     "ship", "it",   "lunch",  "tomorrow", "maybe",
    "at",   "noon",   "?",     "thanks", "lgtm",  "nit:", "this", "rename", "variable", "ok",
};

// Joins 3 to 27 pieces. `n` serves to make the links of different messages differ.
std::string text(Random& r, std::size_t n) {
  std::string out;
  for (std::size_t words = 3 + r.below(25); words > 0; --words) {
    if (!out.empty()) {
      out += r.chance(3) ? '\n' : ' ';
    }
    // Cases 0 to 7 are 8 of 40 draws, so about a fifth of the pieces are mark-up or entities, with
    // user mentions twice as likely as each other kind. The rest are plain words.
    switch (r.below(40)) {
      case 0:
      case 1: out += fmt::format("<@{}>", kUsers[r.below(5)]); break;
      case 2: out += fmt::format("<https://example.com/item/{}|item {}>", n, n); break;
      case 3: out += fmt::format("<https://example.com/doc/{}>", n); break;
      case 4: out += "<#C0GEN000001|general>"; break;
      case 5: out += "&amp;"; break;
      case 6: out += "&lt;tag&gt;"; break;
      case 7: out += "<!here>"; break;
      default: out += kWords[r.below(std::size(kWords))];
    }
  }
  return out;
}

qm::slack::MessageRecord message(Random& r, std::int64_t seconds, int micro, std::size_t n) {
  qm::slack::MessageRecord m;
  // The fraction is padded to six digits: 1600000000 and 1 give 1600000000.000001.
  m.ts = fmt::format("{}.{:06}", seconds, micro);
  m.user = kUsers[r.below(5)];
  // A third of the messages are plain chatter without any mark-up.
  m.text = r.chance(33) ? kWords[r.below(std::size(kWords))] + std::string(" ") +
                              kWords[r.below(std::size(kWords))]
                        : text(r, n);
  return m;
}

// `threads` is keyed by the parent's timestamp, and `files` maps a file's id to its path relative
// to the conversation's folder.
struct Workload {
  qm::History history;
  qm::DownloadedFiles files;
  qm::convInfo conv{"C0GEN000000", "private_channel", "bench-0"};
};

const Workload& workload() {
  // Built on the first call and shared unchanged by all benchmarks, so the earlier and the current
  // writers get identical input.
  static const Workload made = [] {
    Workload w;
    Random r(42);
    std::int64_t seconds = 1600000000;
    // Messages run from oldest to newest, 5 to 204 seconds apart. Replies are stamped 1 to 3
    // seconds after their parent, so they fall before the next message and no two timestamps are
    // equal.
    for (std::size_t n = 0; n < kMessages;
         ++n, seconds += 5 + static_cast<std::int64_t>(r.below(200))) {
      auto m = message(r, seconds, 0, n);
      if (n % 100 == 0) {
        qm::slack::FileView f;
        f.id = fmt::format("F{:08}", n);
        f.name = fmt::format("file-{}.txt", n);
        // For n = 100 this maps F00000100 to files/F00000100-file-100.txt. It must come before `f`
        // is moved into the message.
        w.files[f.id] = fmt::format("files/{}-{}", f.id, f.name);
        m.files.push_back(std::move(f));
      }
      if (n % 50 == 0) {
        // The parent carries its own timestamp as threadTs, and each reply carries the parent's.
        // All of this has to be done before `m` is moved into the history at the end of the loop.
        m.threadTs = m.ts;
        std::vector<qm::slack::MessageRecord> replies;
        for (int i = 1; i <= 3; ++i) {
          auto reply = message(r, seconds + i, i, n);
          reply.threadTs = m.ts;
          replies.push_back(std::move(reply));
        }
        w.history.threads[m.ts] = std::move(replies);
      }
      w.history.messages.push_back(std::move(m));
    }
    return w;
  }();
  return made;
}

// A folder for the files and a cache that knows every author.
class Setup {
public:
  // The process id keeps runs side by side out of each other's folder. Two Setup objects in one
  // process would share it, and the first destroyed would delete it for both, so each benchmark
  // holds just one at a time.
  Setup() : m_dir(fs::temp_directory_path() / fmt::format("bench-transcripts-{}", ::getpid())) {
    fs::create_directories(m_dir);
    std::string users = "{";
    for (std::size_t i = 0; i < std::size(kUsers); ++i) {
      // Yields a JSON object from id to name, with U0GEN0001 as user1 and so on up to user5.
      users += fmt::format("{}\"{}\": \"user{}\"", i > 0 ? ", " : "", kUsers[i], i + 1);
    }
    users += "}";
    // Without this file the authors would be unknown and the figures would measure something else,
    // so the run stops.
    if (!qm::writeFileAtomic(m_dir / "users.json", users)) {
      std::abort();
    }
    cache.load(m_dir / "users.json");
  }
  ~Setup() { fs::remove_all(m_dir); }

  const fs::path& dir() const { return m_dir; }

  // The order of these members matters, since they are initialised in the order they are declared:
  // `cache` takes `client`, and `names` takes `ctx` and `cache`.
  qm::Context ctx;
  qm::slack::Client client{"xoxp-bench", "http://127.0.0.1:1/"};
  qm::userCache cache{client};
  qm::CacheNames names{ctx, cache};

private:
  fs::path m_dir;
};

// Counts replies along with messages, because the transcripts contain both. For this workload that
// is 20000 + 400 * 3 = 21200.
std::size_t entries(const qm::History& history) {
  std::size_t n = history.messages.size();
  for (const auto& [ts, replies] : history.threads) {
    n += replies.size();
  }
  return n;
}

void BM_DecodeText_Earlier(benchmark::State& state) {
  Setup s;
  const auto& w = workload();
  for (auto _ : state) {
    // Decodes the top-level messages and leaves the replies out, so the item count below is the
    // number of messages and not entries().
    for (const auto& m : w.history.messages) {
      benchmark::DoNotOptimize(qm::oracle::decodeText(s.names, m.text));
    }
  }
  state.SetItemsProcessed(
      static_cast<std::int64_t>(state.iterations() * w.history.messages.size()));
}

void BM_DecodeText_Now(benchmark::State& state) {
  Setup s;
  const auto& w = workload();
  // One decoder serves all messages and iterations; it is made before the loop, so its
  // construction is not timed.
  qm::TextDecoder decoder;
  for (auto _ : state) {
    for (const auto& m : w.history.messages) {
      benchmark::DoNotOptimize(decoder.decode(s.names, m.text));
    }
  }
  state.SetItemsProcessed(
      static_cast<std::int64_t>(state.iterations() * w.history.messages.size()));
}

void BM_Transcripts_Earlier(benchmark::State& state) {
  Setup s;
  const auto& w = workload();
  for (auto _ : state) {
    // Both files are written in each iteration, over those of the previous one. If the text file
    // fails, the HTML file is not tried.
    if (!qm::oracle::writeText(s.names, s.dir() / "messages.txt", w.history, w.conv) ||
        !qm::oracle::writeHTML(s.names, s.dir() / "messages.html", w.history, w.conv, w.files)) {
      state.SkipWithError("write failed");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * entries(w.history)));
}

void BM_Transcripts_Now(benchmark::State& state) {
  Setup s;
  const auto& w = workload();
  for (auto _ : state) {
    // A single call writes both files, so its time compares with the two calls of the earlier
    // writers together.
    if (!qm::writeTranscripts(s.dir() / "messages.txt", s.dir() / "messages.html", s.names,
                              w.history.messages, w.history.threads,
                              {w.conv.Type, w.conv.Name, w.conv.ID}, w.files)) {
      state.SkipWithError("write failed");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * entries(w.history)));
}

// Items per second can be compared within a pair, but not between the pairs: the first counts
// messages, the second replies as well.
BENCHMARK(BM_DecodeText_Earlier)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeText_Now)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Transcripts_Earlier)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Transcripts_Now)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
