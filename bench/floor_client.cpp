// floor_client <api-url> <token> <out-folder>
//
// The floor of an export: the same Web API requests an export makes (auth.test, the listing of
// DMs, group DMs and private channels, every history page, every thread's replies pages, one
// users.info per person met, every file download), one keep-alive libcurl handle, and every
// answer written raw to disk. Nothing is decoded beyond what finding the next request needs.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <curl/curl.h>
#include <simdjson.h>

namespace {

namespace fs = std::filesystem;

// Owns the curl handle and the header list and frees both in its destructor, so it must not be
// copied. Options set on the handle persist from one request to the next; call() and download()
// therefore each set the URL, method, encoding and write target anew.
struct Floor {
  CURL* h = nullptr;
  curl_slist* headers = nullptr;
  std::string api;
  // Holds the latest answer of the two-argument call() and is overwritten by the next one, so it
  // must be saved before then.
  std::string body;
  // A dom::element points into the memory of its parser and becomes invalid at that parser's next
  // parse. Whatever is needed longer has to be copied into a string.
  simdjson::dom::parser parser;
  simdjson::dom::parser userParser; // users.info answers come while a page is being read
  std::set<std::string> users;
  long requests = 0;
  long long bytes = 0;

  // libcurl takes any return value other than the number of bytes offered as an error and stops
  // the transfer.
  static size_t append(char* data, size_t size, size_t n, void* to) {
    static_cast<std::string*>(to)->append(data, size * n);
    return size * n;
  }
  // A short write, as on a full disk, returns fewer bytes than offered, which makes libcurl end
  // the transfer with an error that download() reports.
  static size_t toFile(char* data, size_t size, size_t n, void* to) {
    return std::fwrite(data, size, n, static_cast<FILE*>(to)) * size;
  }

  Floor(std::string apiUrl, const std::string& token) : api(std::move(apiUrl)) {
    h = curl_easy_init();
    // libcurl keeps the pointer and does not copy the list, so the list must live as long as the
    // handle uses it. The header goes out with each request on this handle, downloads included.
    headers = curl_slist_append(nullptr, ("Authorization: Bearer " + token).c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  }
  ~Floor() {
    curl_slist_free_all(headers);
    curl_easy_cleanup(h);
  }

  // Ends the process, so callers need no path for what happens after a failure.
  void fail(const std::string& what) {
    std::fprintf(stderr, "floor_client: %s\n", what.c_str());
    std::exit(1);
  }

  // POST a Web API method; the answer lands in `body`.
  simdjson::dom::element call(const std::string& method, const std::string& form) {
    return call(parser, body, method, form);
  }
  // `body` here is the parameter and hides the member, so person() can pass a buffer of its own.
  // `form` must already be escaped; an empty one sends an empty POST body. The returned element
  // stays valid until `with` parses again.
  simdjson::dom::element call(simdjson::dom::parser& with, std::string& body,
                              const std::string& method, const std::string& form) {
    body.clear();
    std::string url = api + method;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, ""); // as the export asks for API answers
    // The size must be set before COPYPOSTFIELDS, which uses it to know how many bytes to copy.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(form.size()));
    curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, form.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    if (CURLcode rc = curl_easy_perform(h); rc != CURLE_OK) {
      fail(method + ": " + curl_easy_strerror(rc));
    }
    ++requests;
    // Counts the answer after libcurl has unpacked it, so with compression the bytes on the wire
    // are fewer.
    bytes += static_cast<long long>(body.size());
    simdjson::dom::element doc;
    // `ok` is looked at once the parse has succeeded. An answer that is not JSON and one with `ok`
    // false both end the run, showing at most its first 200 bytes.
    if (with.parse(body).get(doc) != simdjson::SUCCESS || !doc["ok"].get_bool().value_unsafe()) {
      fail(method + ": " + body.substr(0, 200));
    }
    return doc;
  }

  void download(const std::string& url, const fs::path& to) {
    FILE* out = std::fopen(to.c_str(), "wb");
    if (out == nullptr) {
      fail("cannot write " + to.string());
    }
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // Takes the handle back from the POST that call() left set.
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, nullptr); // files come as they are
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, toFile);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, out);
    if (CURLcode rc = curl_easy_perform(h); rc != CURLE_OK) {
      fail("download " + url + ": " + curl_easy_strerror(rc));
    }
    ++requests;
    // The file was opened empty, so the position after the transfer is its size.
    bytes += std::ftell(out);
    std::fclose(out);
  }

  // A missing cursor and an empty one both give "", which the paging loops take as the end. The
  // text is copied because the next request invalidates the view.
  static std::string cursorOf(simdjson::dom::element doc) {
    std::string_view c;
    if (doc.at_pointer("/response_metadata/next_cursor").get_string().get(c) != simdjson::SUCCESS) {
      return "";
    }
    return std::string(c);
  }

  // Escapes byte by byte everything except letters, digits and - . _ ~, so a cursor ending in ==
  // ends in %3D%3D. The loop uses unsigned char because isalnum is undefined for negative values
  // and because %02X must give two digits.
  static std::string formEscape(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
      if (std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
        out += static_cast<char>(c);
      } else {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        out += hex;
      }
    }
    return out;
  }

  // The id is recorded before the request, so each person is asked for at most once per run. Empty
  // ids, as for conversations without a DM partner, are skipped. The separate parser and string
  // leave the page being scanned untouched.
  void person(std::string_view id) {
    if (id.empty() || !users.insert(std::string(id)).second) {
      return;
    }
    std::string answer;
    call(userParser, answer, "users.info", "user=" + formEscape(id));
  }

  // People, threads and files of one page of messages.
  void scan(simdjson::dom::array messages, std::vector<std::string>* threads,
            std::vector<std::pair<std::string, std::string>>& files,
            std::set<std::string>& fileIds) {
    for (auto m : messages) {
      std::string_view v;
      if (m["user"].get_string().get(v) == simdjson::SUCCESS) {
        person(v);
      }
      if (m["text"].get_string().get(v) == simdjson::SUCCESS) {
        for (size_t at = v.find("<@"); at != std::string_view::npos; at = v.find("<@", at + 2)) {
          // In `<@U123|ann>` the mention starts at 0 and the bar is at 6, so the id is the 6 - 0 -
          // 2 = 4 characters from position 2. A mention without an end is skipped and the search
          // goes on behind it.
          size_t end = v.find_first_of("|>", at);
          if (end != std::string_view::npos) {
            person(v.substr(at + 2, end - at - 2));
          }
        }
      }
      int64_t replies = 0;
      std::string_view ts;
      if (threads != nullptr && m["reply_count"].get_int64().get(replies) == simdjson::SUCCESS &&
          replies > 0 && m["ts"].get_string().get(ts) == simdjson::SUCCESS) {
        threads->emplace_back(ts);
      }
      simdjson::dom::array list;
      if (m["files"].get_array().get(list) == simdjson::SUCCESS) {
        for (auto f : list) {
          std::string_view id;
          std::string_view url;
          if (f["id"].get_string().get(id) != simdjson::SUCCESS ||
              !fileIds.insert(std::string(id)).second) {
            continue;
          }
          // The download URL is preferred, and url_private is tried if it is absent. A file with
          // neither is left out.
          if (f["url_private_download"].get_string().get(url) == simdjson::SUCCESS ||
              f["url_private"].get_string().get(url) == simdjson::SUCCESS) {
            files.emplace_back(std::string(id), std::string(url));
          }
        }
      }
    }
  }

  // Goes through history, then replies, then downloads. Threads and files are gathered as strings
  // along the way, so no page has to stay in memory for the later steps.
  void conversation(const std::string& id, const fs::path& folder) {
    fs::create_directories(folder / "files");
    FILE* raw = std::fopen((folder / "pages.raw").c_str(), "wb");
    std::vector<std::string> threads;
    std::vector<std::pair<std::string, std::string>> files;
    std::set<std::string> fileIds;
    std::string cursor;
    // The first request has no cursor, and the loop runs until an answer brings none.
    do {
      std::string form = "channel=" + formEscape(id) + "&limit=200";
      if (!cursor.empty()) {
        form += "&cursor=" + formEscape(cursor);
      }
      auto doc = call("conversations.history", form);
      // Answers are written one behind another into the same file, with no separator.
      std::fwrite(body.data(), 1, body.size(), raw);
      // Scanning sends users.info requests in between, yet `doc` stays valid for reading the
      // cursor afterwards, because those use the other parser.
      scan(doc["messages"].get_array().value_unsafe(), &threads, files, fileIds);
      cursor = cursorOf(doc);
    } while (!cursor.empty());
    for (const auto& ts : threads) {
      cursor.clear();
      do {
        std::string form = "channel=" + formEscape(id) + "&ts=" + formEscape(ts) + "&limit=200";
        if (!cursor.empty()) {
          form += "&cursor=" + formEscape(cursor);
        }
        auto doc = call("conversations.replies", form);
        std::fwrite(body.data(), 1, body.size(), raw);
        // Slack sends the parent along with its replies, so it is scanned a second time; the sets
        // of people and file ids keep that from repeating requests.
        scan(doc["messages"].get_array().value_unsafe(), nullptr, files, fileIds);
        cursor = cursorOf(doc);
      } while (!cursor.empty());
    }
    std::fclose(raw);
    for (const auto& [fileId, url] : files) {
      download(url, folder / "files" / fileId);
    }
  }
};

} // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: floor_client <api-url> <token> <out-folder>\n", stderr);
    return 2;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  {
    // The enclosing block makes the destructor release the curl handle before
    // curl_global_cleanup() runs.
    Floor floor(argv[1], argv[2]);
    fs::path out = argv[3];
    // The answer is not used, but a rejected token ends the run here.
    floor.call("auth.test", "");
    std::vector<std::pair<std::string, std::string>> conversations; // id, DM partner
    std::string cursor;
    do {
      // The commas in the list of types are already escaped as %2C, as call() expects.
      std::string form = "types=im%2Cmpim%2Cprivate_channel&limit=200";
      if (!cursor.empty()) {
        form += "&cursor=" + Floor::formEscape(cursor);
      }
      auto doc = floor.call("users.conversations", form);
      simdjson::dom::array channels;
      if (doc["channels"].get_array().get(channels) != simdjson::SUCCESS) {
        floor.fail("users.conversations: no channels");
      }
      for (auto c : channels) {
        std::string_view id = c["id"].get_string().value_unsafe();
        std::string_view user;
        // Conversations other than DMs have no such user; the view then stays empty and person()
        // ignores it.
        std::ignore = c["user"].get_string().get(user);
        conversations.emplace_back(std::string(id), std::string(user));
      }
      cursor = Floor::cursorOf(doc);
    } while (!cursor.empty());
    // Starts once the whole listing has been read, working from copied ids, since the requests
    // made here reuse the parser that held the listing.
    for (const auto& [id, partner] : conversations) {
      floor.person(partner);
      floor.conversation(id, out / id);
    }
    std::printf("%zu conversations, %ld requests, %lld bytes\n", conversations.size(),
                floor.requests, floor.bytes);
  }
  curl_global_cleanup();
  return 0;
}
