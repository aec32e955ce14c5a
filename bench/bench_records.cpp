// Decoding history pages into records and writing them, against simdjson's own parse of
// the same bytes. The history is generated (deterministically): realistic messages with rich
// text, reactions, threads, bot attachments with Block Kit and full file objects, in pages
// of 200 as conversations.history sends them.
//
//   bench_records [benchmark options]   throughput, side by side
//   bench_records --memory [MB]         peak memory while one conversation of MB megabytes
//                                       of JSON (default 100) is held as records
//   bench_records --passes N [write]    N passes of decoding (and writing), for profilers

#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include "slack/records.hpp"
#include "json/writer.hpp"

#include "random.hpp"

namespace {

using bench::Random;

// The list mixes plain ASCII with multi-byte UTF-8 and with the characters &, < and >. No entry
// holds a quote, a backslash or a control character, so the generated texts bring in none of the
// characters JSON requires to be escaped.
constexpr const char* kWords[] = {
    "the",   "deploy", "is",    "green", "again",  "can",  "you",  "review", "my",       "PR",
    "über",  "café",   "naïve", "—",     "😀",      "&",    "<ok>", "ship",   "tomorrow", "maybe",
    "lunch", "at",     "noon",  "?",     "thanks", "lgtm", "nit:", "rename", "this",     "variable",
};

// Each word costs one draw from `r`, so changing a count or the word list shifts every value drawn
// afterwards and so changes the generated history. A count of 0 gives an empty string.
std::string words(Random& r, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) {
      out += ' ';
    }
    out += kWords[r.below(std::size(kWords))];
  }
  return out;
}

// The result carries its own quotes: callers put it directly after a colon, as in `"text":`
// followed by jsonString(text).
std::string jsonString(std::string_view text) {
  std::string out;
  qm::json::appendString(out, text);
  return out;
}

// Draws from 40 people, U01000 to U01039, so the same authors keep coming back across a page.
std::string user(Random& r) {
  return "U0" + std::to_string(1000 + r.below(40));
}

// The quotes are part of the result, and the fraction is padded to six digits: ts(1700000000, 42)
// gives "1700000000.000042" with its quotes. Callers keep `micro` below 1000000; the longest
// result then needs 30 bytes with its terminator, which fits the buffer.
std::string ts(std::uint64_t seconds, std::size_t micro) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "\"%llu.%06zu\"", static_cast<unsigned long long>(seconds), micro);
  return buf;
}

// Builds the inner element list first and wraps it afterwards. The plain text element is present
// in each block and comes first, so the optional ones can all begin with a comma without leaving a
// stray one.
std::string richText(Random& r, const std::string& text) {
  std::string elements = R"({"type":"text","text":)" + jsonString(text) + "}";
  if (r.chance(30)) {
    elements += R"(,{"type":"user","user_id":")" + user(r) + R"("})";
  }
  if (r.chance(20)) {
    elements += R"(,{"type":"link","url":"https://example.com/a?b=1&c=2","text":"link"})";
  }
  if (r.chance(25)) {
    elements += R"(,{"type":"emoji","name":"tada","unicode":"1f389"})";
  }
  if (r.chance(15)) {
    elements += R"(,{"type":"text","text":"code","style":{"code":true,"bold":false}})";
  }
  // This closes the rich_text_section but leaves the block's outer `elements` array open, so that
  // a list can still be added behind it. The return statement closes both the array and the block.
  std::string block = R"({"type":"rich_text","block_id":"b)" + std::to_string(r.below(100000)) +
                      R"(","elements":[{"type":"rich_text_section","elements":[)" + elements + "]}";
  if (r.chance(10)) {
    block +=
        R"(,{"type":"rich_text_list","style":"bullet","indent":0,"border":0,"elements":[{"type":"rich_text_section","elements":[{"type":"text","text":"item"}]}]})";
  }
  return block + "]}";
}

// One drawn id runs through the object, the download and thumbnail URLs and the permalinks, so
// they agree with each other. Nearly all of the text is fixed; what varies is the id, the time,
// the user and the size, which stays below 5000000.
std::string file(Random& r, std::uint64_t seconds) {
  std::string id = "F0" + std::to_string(100000 + r.below(900000));
  std::string base = "https://files.slack.com/files-pri/T0TEAM-" + id;
  return R"({"id":")" + id + R"(","created":)" + std::to_string(seconds) + R"(,"timestamp":)" +
         std::to_string(seconds) +
         R"(,"name":"photo.jpg","title":"photo","mimetype":"image/jpeg","filetype":"jpg","pretty_type":"JPEG","user":")" +
         user(r) + R"(","user_team":"T0TEAM","editable":false,"size":)" +
         std::to_string(r.below(5000000)) +
         R"(,"mode":"hosted","is_external":false,"external_type":"","is_public":false,"public_url_shared":false,"display_as_bot":false,"username":"","url_private":")" +
         base + R"(/photo.jpg","url_private_download":")" + base +
         R"(/download/photo.jpg","media_display_type":"unknown","thumb_64":")" + base +
         R"(/photo_64.jpg","thumb_80":")" + base + R"(/photo_80.jpg","thumb_360":")" + base +
         R"(/photo_360.jpg","thumb_360_w":360,"thumb_360_h":270,"thumb_480":")" + base +
         R"(/photo_480.jpg","thumb_480_w":480,"thumb_480_h":360,"thumb_160":")" + base +
         R"(/photo_160.jpg","original_w":4032,"original_h":3024,"thumb_tiny":"AwAeACi...","permalink":"https://acme.slack.com/files/U0/)" +
         id + R"(/photo.jpg","permalink_public":"https://slack-files.com/T0TEAM-)" + id +
         R"(-abc","is_starred":false,"has_rich_preview":false,"file_access":"visible"})";
}

// Builds the object as open text: each optional part appends itself with a leading comma, and the
// last line adds the closing brace. A new member must therefore go before the return and begin
// with a comma.
std::string message(Random& r, std::uint64_t seconds) {
  // Between 5 and 64 words.
  std::string text = words(r, 5 + r.below(60));
  // Adding less than 1000000000 to 100000000000 keeps the tail of client_msg_id at exactly 12
  // digits, the length of the last group of a UUID.
  std::string m = R"({"user":")" + user(r) + R"(","type":"message","ts":)" +
                  ts(seconds, r.below(1000000)) + R"(,"client_msg_id":"6b1f0c1e-2f1a-4a8e-9a37-)" +
                  std::to_string(100000000000 + r.below(1000000000)) + R"(","text":)" +
                  jsonString(text) + R"(,"team":"T0TEAM")";
  // One draw from 0 to 99 picks the shape: 0 to 7 carries a file (8%), 8 to 13 is a bot message
  // with an attachment (6%), and 14 to 99 carries rich text (86%).
  int kind = static_cast<int>(r.below(100));
  if (kind < 8) {
    m += R"(,"files":[)" + file(r, seconds) + R"(],"upload":false,"display_as_bot":false)";
  } else if (kind < 14) {
    m +=
        R"(,"subtype":"bot_message","bot_id":"B0DEPLOY","username":"deploy","attachments":[{"id":1,"color":"2eb886","fallback":"Deploy ok","title":"Deploy #)" +
        std::to_string(r.below(1000)) +
        R"(","title_link":"https://ci/1","text":"All green","fields":[{"title":"Branch","value":"main","short":true}],"footer":"CI","ts":1700000000,"mrkdwn_in":["text"],"blocks":[{"type":"section","text":{"type":"mrkdwn","text":"*ok*"},"accessory":{"type":"button","text":{"type":"plain_text","text":"Open","emoji":true},"url":"https://ci/1","action_id":"o"}},{"type":"context","elements":[{"type":"mrkdwn","text":"by ci"}]}]}],"bot_profile":{"id":"B0DEPLOY","app_id":"A0","name":"deploy","icons":{"image_36":"https://a/36.png","image_48":"https://a/48.png","image_72":"https://a/72.png"},"deleted":false,"updated":1690000000,"team_id":"T0TEAM"})";
  } else {
    // The same words go in a second time, inside the block, so an ordinary message holds its text
    // twice: once under `text` and once under `blocks`.
    m += R"(,"blocks":[)" + richText(r, text) + "]";
  }
  // The extras from here on are drawn independently of the kind and of each other, so one message
  // can have reactions, a thread and an edit together. The two reacting users are separate draws
  // and may be the same person; the count stays at 2.
  if (r.chance(20)) {
    m += R"(,"reactions":[{"name":"+1","users":[")" + user(r) + R"(",")" + user(r) +
         R"("],"count":2}])";
  }
  if (r.chance(10)) {
    m += R"(,"thread_ts":)" + ts(seconds, 0) +
         R"(,"reply_count":3,"reply_users_count":2,"latest_reply":)" + ts(seconds + 60, 0) +
         R"(,"reply_users":[")" + user(r) +
         R"("],"is_locked":false,"subscribed":true,"last_read":)" + ts(seconds + 60, 0);
  }
  if (r.chance(10)) {
    m += R"(,"edited":{"user":")" + user(r) + R"(","ts":)" + ts(seconds + 5, 0) + "}";
  }
  return m + "}";
}

// The pages of one conversation of about `bytes` bytes of JSON.
class History {
public:
  // Adds whole pages until the target is reached, so the total can exceed `bytes` by less than one
  // page. A target of 0 gives no pages. The real total is kept for the throughput figures.
  explicit History(std::size_t bytes) {
    // The fixed seed gives the same history on each run, which is what makes results from
    // different runs comparable.
    Random r(42);
    std::uint64_t seconds = 1700000000;
    std::size_t total = 0;
    while (total < bytes) {
      std::string page = R"({"ok":true,"messages":[)";
      for (int i = 0; i < 200; ++i) {
        page += i > 0 ? "," : "";
        // The time moves back by 1 to 600 seconds before each message is built, so messages run
        // from newest to oldest and no two share a second. The first is at 1699999999 at the
        // latest.
        page += message(r, seconds -= 1 + r.below(600));
      }
      // Every page, the last included, announces a further page. That does no harm here, because
      // the benchmarks walk the vector and do not follow the cursor.
      page += R"(],"has_more":true,"pin_count":0,"response_metadata":{"next_cursor":"bmV4dA=="}})";
      // The size has to be read before the page is moved into the vector on the next line.
      total += page.size();
      m_pages.push_back(std::move(page));
    }
    m_bytes = total;
  }
  const std::vector<std::string>& pages() const { return m_pages; }
  std::size_t bytes() const { return m_bytes; }

private:
  std::vector<std::string> m_pages;
  std::size_t m_bytes = 0;
};

// Built on the first call and then shared by all benchmarks, about 100 MiB (104857600 bytes) in
// size. Callers fetch it before their timed loop so that generating it is not measured. memoryMode
// makes its own pages instead, since holding this history would swell the figure it reports.
const History& history() {
  static const History h(100u << 20);
  return h;
}

// Decode every page into records and write each record as messages.json gets it: indented
// one level deep into the file's buffer, which the file writer empties after each page.
void BM_DecodeAndWrite(benchmark::State& state) {
  const History& h = history();
  std::size_t written = 0;
  // Declared outside the loops so that clear() can keep the capacity: once the buffer has grown to
  // the largest page, writing no longer allocates for it.
  std::string out;
  for (auto _ : state) {
    for (const std::string& page : h.pages()) {
      auto decoded = qm::slack::decodeMessagesPage(page);
      if (!decoded) {
        state.SkipWithError(decoded.error().message().c_str());
        return;
      }
      for (const auto& m : decoded->messages) {
        out += ",\n    ";
        qm::json::appendIndented(out, m.json, 1);
      }
      written += out.size();
      // Makes the compiler treat the buffer as used; it must come before the clear below, while
      // the page's text is still there.
      benchmark::DoNotOptimize(out.data());
      out.clear();
    }
  }
  // The rate is counted over the JSON read, not over the text written, so it can be set directly
  // beside the simdjson parsers working on the same bytes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * h.bytes()));
  // Output per pass over the history, in units of 1000000 bytes: the sum over all iterations is
  // divided by their number.
  state.counters["written_MB"] =
      static_cast<double>(written) / static_cast<double>(state.iterations()) / 1e6;
}

// The same, each record indented into a string of its own (the first form of this
// benchmark; the program does not write records so).
void BM_DecodeAndIndentEach(benchmark::State& state) {
  const History& h = history();
  std::size_t written = 0;
  for (auto _ : state) {
    for (const std::string& page : h.pages()) {
      auto decoded = qm::slack::decodeMessagesPage(page);
      if (!decoded) {
        state.SkipWithError(decoded.error().message().c_str());
        return;
      }
      for (const auto& m : decoded->messages) {
        std::string text = qm::json::indent(m.json);
        written += text.size();
        benchmark::DoNotOptimize(text.data());
      }
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * h.bytes()));
  state.counters["written_MB"] =
      static_cast<double>(written) / static_cast<double>(state.iterations()) / 1e6;
}

// Decode only: the records with their compact text.
void BM_Decode(benchmark::State& state) {
  const History& h = history();
  for (auto _ : state) {
    for (const std::string& page : h.pages()) {
      auto decoded = qm::slack::decodeMessagesPage(page);
      // `decoded` is destroyed at the end of each turn of the loop, so freeing a page's records is
      // part of the time measured, as it is in the two benchmarks above.
      benchmark::DoNotOptimize(decoded);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * h.bytes()));
}

// Each record of the whole history, decoded beforehand; `indented` holds them as
// messages.json gets them. Empty after a failure, which the state is told of.
std::vector<std::string> decodedRecords(benchmark::State& state, bool indented) {
  std::vector<std::string> records;
  for (const std::string& page : history().pages()) {
    auto decoded = qm::slack::decodeMessagesPage(page);
    if (!decoded) {
      state.SkipWithError(decoded.error().message().c_str());
      return {};
    }
    for (auto& m : decoded->messages) {
      if (indented) {
        std::string text;
        qm::json::appendIndented(text, m.json, 1);
        records.push_back(std::move(text));
      } else {
        // The loop variable is a non-const reference so that the text can be moved out instead of
        // copied; the rest of the record is dropped with its page.
        records.push_back(std::move(m.json));
      }
    }
  }
  return records;
}

// Write `records` page by page as in BM_DecodeAndWrite, each appended by `append`.
template <typename Append>
void writeRecords(benchmark::State& state, const std::vector<std::string>& records, Append append) {
  std::string out;
  for (auto _ : state) {
    for (std::size_t i = 0; i < records.size(); ++i) {
      out += ",\n    ";
      append(out, records[i]);
      // Stands in for the end of a page: records 0 to 199 share the buffer, which is emptied after
      // index 199, then after 399, and so on. The number must match the page size used by History.
      if (i % 200 == 199) {
        benchmark::DoNotOptimize(out.data());
        out.clear();
      }
    }
    // Drops a last group of fewer than 200 records, so that each iteration starts with an empty
    // buffer.
    out.clear();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * history().bytes()));
}

// Write only: the records' compact text indented into the file's buffer.
void BM_Write(benchmark::State& state) {
  // Decoding happens here, outside the timed loop, so the loop in writeRecords measures indenting
  // and appending alone.
  std::vector<std::string> records = decodedRecords(state, false);
  if (records.empty()) {
    return;
  }
  writeRecords(state, records, [](std::string& out, const std::string& record) {
    qm::json::appendIndented(out, record, 1);
  });
}

// The least writing can cost: each record held already indented (which the program cannot
// afford: the indented text alone is 1.7 times the JSON) and copied as BM_Write writes it.
void BM_WriteFloor(benchmark::State& state) {
  // The records are indented to the same level as in BM_Write, so both benchmarks produce the same
  // bytes and the difference between them is the cost of indenting.
  std::vector<std::string> records = decodedRecords(state, true);
  if (records.empty()) {
    return;
  }
  writeRecords(state, records, [](std::string& out, const std::string& record) { out += record; });
}

// simdjson's DOM parser: the whole text validated and parsed into its tape.
void BM_SimdjsonDomParse(benchmark::State& state) {
  const History& h = history();
  simdjson::dom::parser parser;
  // simdjson may read some bytes past the end of its input, so it needs buffers with spare room
  // behind the text. The copies are made before timing starts, and the parser is reused so that
  // its own buffers are kept from page to page.
  std::vector<simdjson::padded_string> padded(h.pages().begin(), h.pages().end());
  for (auto _ : state) {
    for (const auto& page : padded) {
      simdjson::dom::element doc;
      // get() returns an error code, and any non-zero code means the parse failed.
      if (parser.parse(page).get(doc)) {
        state.SkipWithError("parse failed");
        return;
      }
      benchmark::DoNotOptimize(doc);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * h.bytes()));
  // The DOM parser picks its implementation for the CPU at run time; the label records which one
  // the figures belong to.
  state.SetLabel(simdjson::get_active_implementation()->name());
}

// simdjson's on-demand parser (the one our reader uses), visiting every value once.
void visit(simdjson::ondemand::value v, std::size_t& count) {
  switch (v.type().value_unsafe()) {
    case simdjson::ondemand::json_type::object:
      for (auto field : v.get_object()) {
        // The key is taken before the value because the on-demand parser moves forward through the
        // text.
        std::string_view key = field.unescaped_key().value_unsafe();
        count += key.size();
        visit(field.value(), count);
      }
      break;
    case simdjson::ondemand::json_type::array:
      for (auto element : v.get_array()) {
        visit(element.value_unsafe(), count);
      }
      break;
    case simdjson::ondemand::json_type::string:
      count += v.get_string().value_unsafe().size();
      break;
    case simdjson::ondemand::json_type::number:
      // Integers are read as doubles too. Comparing with 0 makes use of the parsed number while
      // adding at most 1.
      count += static_cast<std::size_t>(v.get_double().value_unsafe() != 0);
      break;
    case simdjson::ondemand::json_type::boolean: count += v.get_bool().value_unsafe(); break;
    case simdjson::ondemand::json_type::null: break;
  }
}

void BM_SimdjsonOnDemandVisit(benchmark::State& state) {
  const History& h = history();
  simdjson::ondemand::parser parser;
  std::vector<simdjson::padded_string> padded(h.pages().begin(), h.pages().end());
  std::size_t count = 0;
  for (auto _ : state) {
    for (const auto& page : padded) {
      // `doc` must outlive `root`, since an on-demand value is a position in the document and not
      // a copy of its data.
      auto doc = parser.iterate(page);
      simdjson::ondemand::value root = doc.get_value().value_unsafe();
      visit(root, count);
    }
  }
  benchmark::DoNotOptimize(count);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * h.bytes()));
  // On-demand code is compiled for one implementation chosen at build time, so this name can
  // differ from the one the DOM benchmark shows.
  state.SetLabel(simdjson::builtin_implementation()->name());
}

// Benchmarks run in the order they are registered, each for at least two seconds. Whichever runs
// first also builds the shared history, before its timing starts.
BENCHMARK(BM_SimdjsonDomParse)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_SimdjsonOnDemandVisit)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_DecodeAndWrite)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_DecodeAndIndentEach)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_WriteFloor)->Unit(benchmark::kMillisecond)->MinTime(2);

// The high-water mark of the process, which does not go down when memory is freed. Linux gives it
// in kilobytes; other systems may use another unit.
long peakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The second number in statm is the resident size in pages. With pages of 4096 bytes, 250 pages
// give 250 * 4 = 1000 KB. Where the file cannot be opened or read, the result is 0.
long currentRssKb() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  long pages = 0;
  long resident = 0;
  if (f != nullptr) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) {
      resident = 0;
    }
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Hold one whole conversation as records, the way fetching history does: each page is
// decoded and dropped, its records kept.
int memoryMode(std::size_t megabytes) {
  Random r(42);
  // Taken before the first page exists, so that what the process occupies from the start can be
  // subtracted from the peak.
  long before = currentRssKb();
  std::vector<qm::slack::MessageRecord> held;
  std::size_t json = 0;
  std::size_t compact = 0;
  std::uint64_t seconds = 1700000000;
  // The target counts in units of 1048576 bytes while the report below divides by 1000000, so the
  // default of 100 is printed as at least 104.9 MB.
  while (json < (megabytes << 20)) {
    std::string page = R"({"ok":true,"messages":[)";
    for (int i = 0; i < 200; ++i) {
      page += i > 0 ? "," : "";
      page += message(r, seconds -= 1 + r.below(600));
    }
    page += R"(],"has_more":true,"response_metadata":{"next_cursor":"bmV4dA=="}})";
    json += page.size();
    auto decoded = qm::slack::decodeMessagesPage(page);
    if (!decoded) {
      std::fprintf(stderr, "%s\n", decoded.error().message().c_str());
      return 1;
    }
    for (auto& m : decoded->messages) {
      // The length must be read before the record is moved away on the next line.
      compact += m.json.size();
      held.push_back(std::move(m));
    }
  }
  long peak = peakRssKb();
  // Kilobytes are turned into bytes before dividing: a rise of 204800 KB over 104857600 bytes of
  // JSON gives 2.00.
  double ratio = static_cast<double>(peak - before) * 1024.0 / static_cast<double>(json);
  std::printf("conversation JSON: %.1f MB in %zu messages; records' text %.1f MB\n", json / 1e6,
              held.size(), compact / 1e6);
  std::printf("peak RSS above the start: %.1f MB = %.2f x the JSON\n",
              (peak - before) * 1024.0 / 1e6, ratio);
  return 0;
}

// The work of BM_Decode or BM_DecodeAndWrite, `passes` times, without timing.
int passesMode(unsigned long passes, bool write) {
  const History& h = history();
  std::size_t written = 0;
  for (unsigned long pass = 0; pass < passes; ++pass) {
    for (const std::string& page : h.pages()) {
      auto decoded = qm::slack::decodeMessagesPage(page);
      if (!decoded) {
        std::fprintf(stderr, "%s\n", decoded.error().message().c_str());
        return 1;
      }
      // Created anew for each page, so unlike in BM_DecodeAndWrite the buffer's growth is repeated
      // every time.
      std::string out;
      for (const auto& m : decoded->messages) {
        if (write) {
          out += ",\n    ";
          qm::json::appendIndented(out, m.json, 1);
        } else {
          written += m.json.size();
        }
      }
      // Adds 0 when not writing, because `out` then stays empty.
      written += out.size();
    }
  }
  std::printf("%zu bytes\n", written);
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  // The program's own modes are handled before the benchmark library sees the arguments, since it
  // would reject them as unrecognised. `--passes` without a number is not caught below and ends in
  // exactly that rejection, with exit code 1.
  if (argc >= 2 && std::strcmp(argv[1], "--memory") == 0) {
    return memoryMode(argc >= 3 ? std::strtoul(argv[2], nullptr, 10) : 100);
  }
  if (argc >= 3 && std::strcmp(argv[1], "--passes") == 0) {
    return passesMode(std::strtoul(argv[2], nullptr, 10),
                      argc >= 4 && std::strcmp(argv[3], "write") == 0);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
