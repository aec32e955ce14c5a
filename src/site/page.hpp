#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "site/archive.hpp"
#include "site/dom.hpp"
#include "site/render.hpp"

namespace qm::site {

// The search data of one conversation, cut into parts of a few thousand messages so that the
// search page shows results while the rest still loads. Each part is a script that hands its
// name and its records to the search page as one string, a record a line, "ts<tab>author<tab>
// text" (line breaks of texts as '\r', tabs as spaces): QM.add("<file>", "..."). A browser reads
// one long string literal many times faster than as many small arrays, and search looks for a
// word in the whole string at once.
class SearchParts {
public:
  // Parts of the page named `page`: files "<page>.<n>.js".
  explicit SearchParts(std::string page) : m_page(std::move(page)) {}

  static constexpr std::size_t kPerPart = 4000;

  void add(std::string_view ts, std::string_view author, std::string_view text);
  // The parts' texts, the last one finished.
  std::vector<std::string>& finish();

private:
  void close();

  std::string m_page;
  std::vector<std::string> m_parts;
  std::string m_part;
  std::string m_field;
  std::size_t m_count = 0;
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

// The page of one conversation: its messages with their threads, files, attachments and
// reactions, rendered into `html` (the page's body), and their words into `search`.
class PageWriter {
public:
  PageWriter(const Archive& archive, std::string_view dirName, std::string& html,
             SearchParts& search);

  // Render the messages and threads of the parsed messages.json `doc`.
  void conversation(element doc);

  // "CET (UTC+01:00)" for every zone the page's times are in, joined by ", ".
  std::string zones() const;
  std::int64_t messageCount() const { return m_messages; }
  const std::string& lastTs() const { return m_lastTs; }

private:
  enum class Place { channel, thread };
  void message(element m, Place place, int parentDay);
  void thread(array replies, std::string_view parentTs);
  void author(const MessageView& m, std::string_view& name, std::string_view& key);
  void body(const MessageView& m);
  void files(const std::optional<element>& list, const std::optional<element>& single);
  void file(element f);
  void attachments(element list);
  void attachment(element a);
  void reactions(element list);
  void time(std::string_view ts, const LocalTime& t, bool withDate);
  void noteTs(std::string_view ts);

  const Archive& m_archive;
  std::string m_dir;
  std::string m_filesPrefix; // "../<dir>/files/", encoded
  std::string& m_html;
  std::string m_plain;
  Renderer m_render;
  SearchParts& m_search;
  std::int64_t m_messages = 0;
  std::string m_lastTs;
  std::vector<std::pair<std::string, long>> m_zones;
  LocalClock m_clock;
  std::unordered_map<std::string_view, array> m_threads; // parent ts -> replies
  std::unordered_map<std::string_view, bool> m_threadShown;
};

} // namespace qm::site
