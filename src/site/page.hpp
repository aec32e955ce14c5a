#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "site/archive.hpp"
#include "site/dom.hpp"
#include "site/render.hpp"

namespace qm::site {

// The search data of one conversation, cut into parts of a few thousand messages so that the
// search page shows results while the rest still loads. Each part is a script that hands its
// name and its records to the search page as one string, a record a line, "ts<tab>author<tab>
// text" (line breaks of texts as '\r', tabs as spaces): QM.add("<file>", "..."). A browser reads
// one long string literal many times faster than as many small arrays, and search looks for a
// word in the whole string at once. Each part is written to its file as soon as it is full.
class SearchParts {
public:
  // Parts of the page named `page`: files "<page>.<n>.js" in folder `data`.
  SearchParts(std::string page, std::filesystem::path data)
      : m_page(std::move(page)), m_data(std::move(data)) {}

  static constexpr std::size_t kPerPart = 4000;

  void add(std::string_view ts, std::string_view author, std::string_view text);
  // Write the last part; return the number of parts, or the first failure to write one.
  [[nodiscard]] Result<int> finish();

private:
  void close();

  std::string m_page;
  std::filesystem::path m_data;
  std::string m_part;
  std::string m_field;
  std::size_t m_count = 0;
  int m_parts = 0;
  std::optional<Error> m_error;
};

// Local time of a message: the day it belongs to and its hour and minute.
struct LocalTime {
  int day = 0; // year * 10000 + month * 100 + day of month
  std::tm tm{};
};
LocalTime localTime(std::int64_t seconds);

// localTime for many times in a row: zones change their offset only at a quarter hour, so the
// conversion of one quarter hour serves every time in it (glibc's localtime_r takes a lock and
// looks at TZ on every call).
class LocalClock {
public:
  const LocalTime& at(std::int64_t seconds);

private:
  std::int64_t m_quarter = -1;
  LocalTime m_start;
  LocalTime m_time;
};

// The members of a message that its page shows, read in one pass over the message (a lookup
// by name walks the members every time, and most of those asked for are absent).
struct MessageView {
  std::string_view ts, threadTs, subtype, text, user, botId, username;
  std::optional<element> blocks, files, file, attachments, reactions, botProfile, userProfile;
  bool edited = false;
};
MessageView readMessage(element m);

// The messages of one conversation as a page reads them: from the history in memory during a
// run, or from messages.json on disk.
class MessageSource {
public:
  virtual ~MessageSource() = default;
  // Call `fn` with each top-level message, oldest first.
  virtual void forEachMessage(const std::function<void(element)>& fn) = 0;
  // Whether the conversation has the thread of `parentTs`.
  virtual bool hasThread(std::string_view parentTs) = 0;
  // Call `fn` with each message of the thread of `parentTs`, oldest first.
  virtual void forEachReply(std::string_view parentTs, const std::function<void(element)>& fn) = 0;
  // The parents' "ts" of every thread, in byte order.
  virtual std::vector<std::string> threads() = 0;
};

// The page of one conversation: its messages with their threads, files, attachments and
// reactions, rendered into `html` (the page's body), and their words into `search`. `flush` is
// called with the body between messages once it has grown large, and may empty it.
class PageWriter {
public:
  PageWriter(const Archive& archive, std::string_view dirName, std::string& html,
             SearchParts& search, std::function<void(std::string&)> flush = {});

  // Render the messages and threads of `source`.
  void conversation(MessageSource& source);

  // "CET (UTC+01:00)" for every zone the page's times are in, joined by ", ".
  std::string zones() const;
  std::int64_t messageCount() const { return m_messages; }
  const std::string& lastTs() const { return m_lastTs; }

private:
  enum class Place { channel, thread };
  void message(element m, Place place, int parentDay);
  void thread(std::string_view parentTs);
  void author(const MessageView& m, std::string_view& name, std::string_view& key);
  void body(const MessageView& m);
  void files(const std::optional<element>& list, const std::optional<element>& single);
  void file(element f);
  void attachments(element list);
  void attachment(element a);
  void reactions(element list);
  void time(std::string_view ts, const LocalTime& t, bool withDate);
  void noteTs(std::string_view ts);

  static constexpr std::size_t kFlushAt = 256 * 1024;

  const Archive& m_archive;
  std::string m_dir;
  std::string m_filesPrefix; // "../<dir>/files/", encoded
  std::string& m_html;
  std::string m_plain;
  Renderer m_render;
  SearchParts& m_search;
  std::function<void(std::string&)> m_flush;
  MessageSource* m_source = nullptr;
  std::int64_t m_messages = 0;
  std::string m_lastTs;
  std::vector<std::pair<std::string, long>> m_zones;
  LocalClock m_clock;
  std::set<std::string, std::less<>> m_threadShown;
};

} // namespace qm::site
