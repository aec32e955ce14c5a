/*
 * Turns a conversation's messages into HTML and, beside it, into script files of search records.
 * PageWriter::conversation drives it: each message is read into a MessageView and goes through
 * author, time, body, files, attachments and reactions, and a thread's first message then nests
 * its replies by way of thread and message again. The renderer and the file and attachment code
 * all add to m_plain, which message clears, fills and hands to SearchParts::add before any reply
 * is written. SearchParts writes a part whenever it is full, and finish must follow the last add
 * to write the rest and report the first error.
 */
#include "site/page.hpp"

#include <cstdio>

#include "core/files.hpp"
#include "core/sanitize.hpp"
#include "core/text.hpp"
#include "core/timefmt.hpp"
#include "site/html.hpp"

namespace qm::site {

using namespace std::string_view_literals;

namespace {

// 64 colours for attachment bars, two bits per channel: the bar of a bot's "#36a64f" is the
// nearest of them, named by a class of the page's own style sheet, so no style comes from data.
std::string colourClass(std::string_view colour) {
  if (colour == "good") {
    colour = "2eb67d";
  } else if (colour == "warning") {
    colour = "ecb22e";
  } else if (colour == "danger") {
    colour = "e01e5a";
  }
  if (colour.starts_with('#')) {
    colour.remove_prefix(1);
  }
  if (colour.size() != 6) {
    return "k";
  }
  // The class is 'k' and one digit from 0 to 3 per channel, rounded to the nearest of 0, 85, 170
  // and 255. For "36a64f" the channels are 54, 166 and 79, which give (162+127)/255 = 1,
  // (498+127)/255 = 2 and (237+127)/255 = 1, so "k121". A colour of another length or with a
  // character that is not a hex digit gives the bare "k".
  std::string k = "k";
  for (int i = 0; i < 3; ++i) {
    int hi = 0;
    int lo = 0;
    for (int j = 0; j < 2; ++j) {
      char c = colour[static_cast<std::size_t>(i * 2 + j)];
      int v = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (v < 0) {
        return "k";
      }
      (j == 0 ? hi : lo) = v;
    }
    int value = hi * 16 + lo;
    k.push_back(static_cast<char>('0' + (value * 3 + 127) / 255));
  }
  return k;
}

// The colour (c0 to c11) of an author's initial, the same for them on every page.
int authorColour(std::string_view key) {
  // A 32-bit FNV-1a hash of the key's bytes. It depends on nothing but the key, unlike std::hash,
  // whose values may differ between libraries, so an author's colour is stable from run to run.
  // The multiplication is meant to wrap, which unsigned arithmetic allows.
  std::uint32_t h = 2166136261u;
  for (char c : key) {
    h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  }
  return static_cast<int>(h % 12);
}

// The first character of `name`, upper case when it is an ASCII letter.
std::string initial(std::string_view name) {
  if (name.empty()) {
    return "?";
  }
  auto c = static_cast<unsigned char>(name[0]);
  // The first byte tells how long a UTF-8 character is, so that it is not cut in the middle. A
  // stray continuation byte (0x80 to 0xbf) counts as one byte, and substr stops at the end of a
  // name that is cut short.
  std::size_t len = c < 0x80 ? 1 : c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
  std::string out(name.substr(0, len));
  if (out[0] >= 'a' && out[0] <= 'z') {
    out[0] = static_cast<char>(out[0] - 'a' + 'A');
  }
  return out;
}

// Units are powers of 1024, and the unit is chosen before rounding: 1536 bytes give "2 KB",
// 5767168 give "5.5 MB", and 1048575, one byte short of a megabyte, still gives "1024 KB".
std::string fileSizeText(std::int64_t size) {
  char buf[32];
  if (size < 1024) {
    std::snprintf(buf, sizeof buf, "%lld B", static_cast<long long>(size));
  } else if (size < 1024 * 1024) {
    std::snprintf(buf, sizeof buf, "%.0f KB", static_cast<double>(size) / 1024);
  } else if (size < 1024LL * 1024 * 1024) {
    std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(size) / (1024 * 1024));
  } else {
    std::snprintf(buf, sizeof buf, "%.1f GB", static_cast<double>(size) / (1024 * 1024 * 1024));
  }
  return buf;
}

bool isImage(std::string_view mimetype, std::string_view name) {
  if (mimetype.starts_with("image/")) {
    return true;
  }
  // The extension decides whenever the type does not say image, not only when it is missing:
  // "photo.PNG" sent as application/octet-stream is an image too.
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) {
    return false;
  }
  std::string ext = lowerAscii(name.substr(dot + 1));
  for (const char* known : {"png", "jpg", "jpeg", "gif", "webp", "bmp", "svg", "avif"}) {
    if (ext == known) {
      return true;
    }
  }
  return false;
}

} // namespace

// Goes through the object once instead of looking up each member by name. A member of an
// unexpected type leaves the text field as it was, and something that is not an object gives an
// empty view. The strings and elements point into the parsed document, so the result must not be
// used after that document is gone.
MessageView readMessage(element m) {
  MessageView v;
  object o;
  if (m.get(o) != simdjson::SUCCESS) {
    return v;
  }
  for (auto [key, value] : o) {
    auto text = [&](std::string_view& into) {
      std::string_view s;
      if (value.get(s) == simdjson::SUCCESS) {
        into = s;
      }
    };
    if (key == "ts") {
      text(v.ts);
    } else if (key == "text") {
      text(v.text);
    } else if (key == "user") {
      text(v.user);
    } else if (key == "blocks") {
      v.blocks = value;
    } else if (key == "thread_ts") {
      text(v.threadTs);
    } else if (key == "subtype") {
      text(v.subtype);
    } else if (key == "files") {
      v.files = value;
    } else if (key == "file") {
      v.file = value;
    } else if (key == "attachments") {
      v.attachments = value;
    } else if (key == "reactions") {
      v.reactions = value;
    } else if (key == "edited") {
      v.edited = value.is_object();
    } else if (key == "bot_id") {
      text(v.botId);
    } else if (key == "username") {
      text(v.username);
    } else if (key == "bot_profile") {
      v.botProfile = value;
    } else if (key == "user_profile") {
      v.userProfile = value;
    }
  }
  return v;
}

LocalTime localTime(std::int64_t seconds) {
  LocalTime t;
  auto s = static_cast<std::time_t>(seconds);
  localtime_r(&s, &t.tm);
  // The day as one number, 5 March 2024 being 20240305, so that two days can be compared with a
  // single test.
  t.day = (t.tm.tm_year + 1900) * 10000 + (t.tm.tm_mon + 1) * 100 + t.tm.tm_mday;
  return t;
}

// Keeps the broken-down time of the start of the last quarter hour, since neighbouring messages
// often share one and localtime_r is slow by comparison. The reference returned is to m_time,
// which the next call overwrites: a caller that needs the value longer must copy it. Times before
// 1970 skip the cache, because division rounds towards zero and would put them in the wrong
// quarter.
const LocalTime& LocalClock::at(std::int64_t seconds) {
  std::int64_t quarter = seconds >= 0 ? seconds / 900 : -1;
  if (quarter < 0) {
    m_time = localTime(seconds);
    return m_time;
  }
  if (quarter != m_quarter) {
    m_quarter = quarter;
    m_start = localTime(quarter * 900);
  }
  // Within the quarter hour only minutes and seconds move, and never past the hour.
  m_time = m_start;
  // For second 1000 the quarter is 1 and starts at 900, so `into` is 100: one minute and 40
  // seconds are added to the start. The carry from seconds to minutes matters only when the start
  // itself has seconds.
  auto into = static_cast<int>(seconds - quarter * 900);
  m_time.tm.tm_sec += into % 60;
  m_time.tm.tm_min += into / 60 + m_time.tm.tm_sec / 60;
  m_time.tm.tm_sec %= 60;
  return m_time;
}

// Adds one record of time, author and text to the part being built, opening the part when it is
// empty. The part's name is written before close counts it, hence m_parts + 1 here and plain
// m_parts there; the two must agree, as the script names the file it is in.
void SearchParts::add(std::string_view ts, std::string_view author, std::string_view text) {
  if (m_count == 0) {
    m_part.append("QM.add("sv);
    appendJsString(m_part, m_page + "." + std::to_string(m_parts + 1) + ".js");
    m_part.append(",\""sv);
  } else {
    m_part.append("\\n"sv);
  }
  // Line breaks and tabs separate records and fields: inside a field they become '\r' and ' '.
  auto field = [&](std::string_view value) {
    // Most fields need no change and are escaped straight from the source; the others are changed
    // in m_field, a buffer kept between calls. The separators are written as escapes outside this
    // function, while a backslash typed in a message is itself escaped, so a typed "\n" cannot
    // pass for a separator.
    if (value.find('\n') == std::string_view::npos && value.find('\t') == std::string_view::npos) {
      appendJsStringContent(m_part, value);
      return;
    }
    m_field.assign(value);
    for (auto& c : m_field) {
      if (c == '\n') {
        c = '\r';
      } else if (c == '\t') {
        c = ' ';
      }
    }
    appendJsStringContent(m_part, m_field);
  };
  field(ts);
  m_part.append("\\t"sv);
  field(author);
  m_part.append("\\t"sv);
  field(text);
  if (++m_count == kPerPart) {
    close();
  }
}

void SearchParts::close() {
  m_part.append("\");\n"sv);
  ++m_parts;
  // Only the first error is kept, and nothing is written after it. The part is still counted and
  // cleared, so add can go on as before and the caller learns of the failure from finish.
  if (!m_error) {
    auto written =
        writeFileAtomic(m_data / (m_page + "." + std::to_string(m_parts) + ".js"), m_part);
    if (!written) {
      m_error = written.error();
    }
  }
  m_part.clear();
  m_count = 0;
}

// Writes the last part if it holds any record, then returns the number of parts. With no records
// at all no file is written and the result is 0.
Result<int> SearchParts::finish() {
  if (m_count > 0) {
    close();
  }
  if (m_error) {
    return fail(*m_error);
  }
  return m_parts;
}

PageWriter::PageWriter(const Archive& archive, std::string_view dirName, std::string& html,
                       SearchParts& search, std::function<void(std::string&)> flush)
    : m_archive(archive), m_dir(dirName), m_html(html), m_render(archive, html, m_plain),
      m_search(search), m_flush(std::move(flush)) {
  // The prefix is built once and already encoded, so file can put it into an attribute without
  // escaping it again. It leads from the page's directory up one level and into the conversation's
  // own files.
  m_filesPrefix = "../";
  appendPathEncoded(m_filesPrefix, dirName);
  m_filesPrefix += "/files/";
}

std::string PageWriter::zones() const {
  std::string out;
  for (const auto& [name, offset] : m_zones) {
    if (!out.empty()) {
      out += ", ";
    }
    char buf[32];
    // The sign is taken off first, as division and remainder of a negative offset would give
    // negative parts. 19800 seconds are 330 minutes, "UTC+05:30", and -12600 give "UTC-03:30". A
    // zone with a name reads like "IST (UTC+05:30)".
    long minutes = (offset < 0 ? -offset : offset) / 60;
    std::snprintf(buf, sizeof buf, "UTC%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
    out += name.empty() ? std::string(buf) : name + " (" + buf + ")";
  }
  return out;
}

void PageWriter::noteTs(std::string_view ts) {
  // Timestamps have the same number of digits for centuries, so text order is time order.
  if (ts.size() > m_lastTs.size() || (ts.size() == m_lastTs.size() && ts > m_lastTs)) {
    m_lastTs = ts;
  }
}

// Writes the history in the source's order, then the threads that message did not show under their
// first message. m_source is set only for the length of this call, and message and thread rely on
// it.
void PageWriter::conversation(MessageSource& source) {
  m_source = &source;
  int day = 0;
  source.forEachMessage([&](element m) {
    if (!m.is_object()) {
      return;
    }
    ++m_messages;
    std::string_view ts = str(m, "ts");
    const auto& t = m_clock.at(slackTime(ts).value_or(0));
    // A heading comes whenever the local day differs from that of the message before, so the
    // source has to deliver messages in time order for each day to have one heading. A timestamp
    // that cannot be read counts as second 0. `t` refers to the clock's own storage and is not
    // used after message, which moves the clock.
    if (t.day != day) {
      day = t.day;
      char weekday[16];
      char month[16];
      std::strftime(weekday, sizeof weekday, "%A", &t.tm);
      std::strftime(month, sizeof month, "%B", &t.tm);
      char buf[128];
      std::snprintf(buf, sizeof buf, "<h2 class=\"day\">%s, %d %s %d</h2>\n", weekday, t.tm.tm_mday,
                    month, t.tm.tm_year + 1900);
      m_html.append(buf);
    }
    message(m, Place::channel, 0);
    // The page is handed over only between top-level messages. body and attachment remember
    // positions in m_html while they work, and these would mean nothing if the text were taken
    // away under them.
    if (m_flush && m_html.size() >= kFlushAt) {
      m_flush(m_html);
    }
  });
  // Threads whose first message is not in the history (deleted, or past its start).
  bool heading = false;
  for (const auto& ts : source.threads()) {
    if (m_threadShown.count(ts)) {
      continue;
    }
    if (!heading) {
      m_html.append("<h2 class=\"day\">Threads of messages not in the archive</h2>\n"sv);
      heading = true;
    }
    m_html.append("<div class=\"m orphan\">"sv);
    thread(ts);
    m_html.append("</div>\n"sv);
    if (m_flush && m_html.size() >= kFlushAt) {
      m_flush(m_html);
    }
  }
  m_source = nullptr;
}

void PageWriter::time(std::string_view ts, const LocalTime& t, bool withDate) {
  m_html.append(" <a class=\"t\" href=\"#"sv);
  appendEscaped(m_html, ts);
  m_html.append("\">"sv);
  if (withDate) {
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%d ", &t.tm);
    m_html.append(buf);
  }
  auto two = [&](int v) {
    m_html.push_back(static_cast<char>('0' + v / 10 % 10));
    m_html.push_back(static_cast<char>('0' + v % 10));
  };
  two(t.tm.tm_hour);
  m_html.push_back(':');
  two(t.tm.tm_min);
  m_html.append("</a>"sv);
  std::string zone = t.tm.tm_zone ? t.tm.tm_zone : "";
  long offset = t.tm.tm_gmtoff;
  // Each pair of zone name and offset is noted once, for zones to list. A place with summer time
  // can therefore have two entries. The list stays so short that a plain search is enough.
  for (const auto& z : m_zones) {
    if (z.first == zone && z.second == offset) {
      return;
    }
  }
  m_zones.emplace_back(zone, offset);
}

// Finds the name to show and the key for the colour. The name comes from the bot's profile, then
// from `username` when there is no user or there is a bot id, then from the archive, then from the
// profile sent with the message, and last from an id. A `username` on an ordinary user's message
// is thus ignored. Both results may point into the message or the archive.
void PageWriter::author(const MessageView& m, std::string_view& name, std::string_view& key) {
  std::string_view found;
  if (m.botProfile) {
    found = str(*m.botProfile, "name");
  }
  if (found.empty() && (m.user.empty() || !m.botId.empty())) {
    found = m.username;
  }
  if (found.empty() && !m.user.empty()) {
    found = m_archive.userName(m.user);
    if (found.empty() && m.userProfile) {
      found = str(*m.userProfile, "display_name");
      if (found.empty()) {
        found = str(*m.userProfile, "real_name");
      }
    }
  }
  if (found.empty()) {
    found = !m.user.empty() ? m.user : m.botId;
  }
  name = found.empty() ? "unknown" : found;
  // A bot's messages carry its bot id, and some also the id of the user it posts as: the bot id
  // comes first, so that the bot has one colour.
  key = !m.botId.empty() ? m.botId : !m.user.empty() ? m.user : name;
}

void PageWriter::message(element e, Place place, int parentDay) {
  const MessageView m = readMessage(e);
  std::string_view ts = m.ts;
  std::string_view subtype = m.subtype;
  std::string_view threadTs = m.threadTs;
  noteTs(ts);
  auto t = m_clock.at(slackTime(ts).value_or(0));
  // A reply also sent to the channel is in the history and in its thread: the channel's copy
  // has the anchor and is the one search finds.
  bool inThreadCopy = place == Place::thread && subtype == "thread_broadcast";
  std::string_view name;
  std::string_view key;
  author(m, name, key);

  m_html.append("<div class=\"m\""sv);
  // Leaving the id out keeps it unique in the page. The time link of the thread's copy has the
  // same "#ts" target and so leads to the channel's copy.
  if (!inThreadCopy) {
    m_html.append(" id=\""sv);
    appendEscaped(m_html, ts);
    m_html.push_back('"');
  }
  m_html.append("><i class=\"av c"sv);
  appendNumber(m_html, authorColour(key));
  m_html.append("\">"sv);
  appendEscaped(m_html, initial(name));
  m_html.append("</i><b>"sv);
  appendEscaped(m_html, name);
  m_html.append("</b>"sv);
  if (!m.botId.empty()) {
    m_html.append(" <span class=\"app\">app</span>"sv);
  }
  // In the channel the day headings tell the date. A reply shows it only when its day is not that
  // of the thread's first message.
  time(ts, t, place == Place::thread && t.day != parentDay);
  if (subtype == "thread_broadcast") {
    if (place == Place::channel) {
      m_html.append("<div class=\"note\">replied to a thread: <a href=\"#"sv);
      appendEscaped(m_html, threadTs);
      m_html.append("\">see the thread</a></div>"sv);
    } else {
      m_html.append("<div class=\"note\">also sent to the channel</div>"sv);
    }
  } else if (subtype == "huddle_thread") {
    m_html.append("<div class=\"note\">huddle</div>"sv);
  }

  m_plain.clear();
  body(m);
  if (m.files || m.file) {
    files(m.files, m.file);
  }
  if (m.attachments) {
    attachments(*m.attachments);
  }
  if (m.reactions) {
    reactions(*m.reactions);
  }
  // The record must be added before thread is called: each reply goes through message, which
  // clears m_plain and would lose this message's words.
  if (!inThreadCopy) {
    m_search.add(ts, name, m_plain);
  }

  // Only a thread's first message, whose thread_ts is its own ts, opens the thread, and only in
  // the channel, so replies never nest further. The ts is noted in m_threadShown so that
  // conversation does not write the thread again at the end.
  if (place == Place::channel && !threadTs.empty() && threadTs == ts && m_source->hasThread(ts)) {
    m_threadShown.emplace(ts);
    thread(ts);
  }
  m_html.append("</div>\n"sv);
}

void PageWriter::thread(std::string_view parentTs) {
  // The parent's ts is kept: a history's elements may not outlive the next message read.
  const std::string parent(parentTs);
  std::size_t count = 0;
  // The replies are read twice because their number stands in the summary, ahead of them. Both
  // passes leave out the first message, which a source may deliver with its replies, and must use
  // the same test or the number would be wrong.
  m_source->forEachReply(parent, [&](element r) {
    if (r.is_object() && str(r, "ts") != parent) {
      ++count;
    }
  });
  if (count == 0) {
    return;
  }
  int parentDay = localTime(slackTime(parent).value_or(0)).day;
  m_html.append("<details class=\"th\"><summary>"sv);
  appendNumber(m_html, static_cast<long long>(count));
  m_html.append(count == 1 ? " reply" : " replies");
  m_html.append("</summary>\n"sv);
  m_source->forEachReply(parent, [&](element r) {
    if (r.is_object() && str(r, "ts") != parent) {
      message(r, Place::thread, parentDay);
    }
  });
  m_html.append("</details>"sv);
}

// Writes the message's text from the best form it has: rich text blocks, else the plain `text` as
// mark-up, else, when that is empty, the texts found in section, header and context blocks.
void PageWriter::body(const MessageView& m) {
  std::string_view text = m.text;
  std::size_t before = m_html.size();
  m_html.append("<div class=\"x\">"sv);
  std::size_t start = m_html.size();
  bool rich = m.blocks && m_render.richText(*m.blocks, text);
  if (!rich) {
    array list;
    if (text.empty() && m.blocks && m.blocks->get(list) == simdjson::SUCCESS) {
      // A bot's message may be only blocks of mark-up: their texts, then.
      {
        for (element b : list) {
          std::string_view type = str(b, "type");
          if (type == "section" || type == "header" || type == "context") {
            if (auto t = obj(b, "text")) {
              m_render.markup(str(*t, "text"));
              m_render.text("\n");
            }
            if (auto fields = arr(b, "elements")) {
              for (element f : *fields) {
                m_render.markup(str(f, "text"));
              }
            }
          }
        }
      }
    } else {
      m_render.markup(text);
    }
  }
  if (m.edited) {
    m_html.append(" <span class=\"ed\">(edited)</span>"sv);
  }
  // Nothing was written after the opening tag, as in a message of only files, so the tag is taken
  // back instead of leaving an empty box. The "(edited)" mark counts as content.
  if (m_html.size() == start) {
    m_html.resize(before);
    return;
  }
  m_html.append("</div>"sv);
}

void PageWriter::files(const std::optional<element>& filesMember,
                       const std::optional<element>& fileMember) {
  array list;
  bool hasList = filesMember && filesMember->get(list) == simdjson::SUCCESS;
  if (hasList) {
    for (element f : list) {
      if (f.is_object()) {
        file(f);
      }
    }
  }
  // An old share of one file, unless "files" has it too.
  if (fileMember && fileMember->is_object()) {
    std::string_view id = str(*fileMember, "id");
    bool seen = false;
    if (hasList) {
      for (element f : list) {
        // An empty id never matches, so a file without one is shown rather than taken for a
        // duplicate.
        seen = seen || (!id.empty() && str(f, "id") == id);
      }
    }
    if (!seen) {
      file(*fileMember);
    }
  }
}

void PageWriter::file(element f) {
  std::string_view id = str(f, "id");
  std::string_view name = str(f, "name");
  std::string_view title = str(f, "title");
  std::string_view mode = str(f, "mode");
  // Slack keeps only the id of a file deleted since, or hidden by the workspace's plan; its id
  // means nothing to a reader, so the card says what became of it.
  bool deleted = mode == "tombstone";
  bool hidden = mode == "hidden_by_limit";
  std::string_view shown = !name.empty()    ? name
                           : !title.empty() ? title
                           : deleted        ? ""
                           : hidden         ? ""
                                            : id;
  // Such a card returns before anything goes into m_plain, so search does not find words that
  // stand for a missing file.
  if (shown.empty()) {
    m_html.append(deleted ? "<div class=\"file nf\"><b>deleted file</b></div>"sv
                          : "<div class=\"file nf\"><b>hidden file</b></div>"sv);
    return;
  }
  std::string local;
  if (isSafePathComponent(id) && !deleted && !hidden) {
    // The name on disk is the id, '-' and the sanitized name, and has to be the one the file was
    // saved under. The id goes into a path, so it is used only when it is a single safe component.
    // A missing or empty file counts as not downloaded, and the card then has no link.
    local = std::string(id) + "-" + sanitize(name);
    auto size = fileSize(m_archive.root() / m_dir / "files" / local);
    if (!size || *size == 0) {
      local.clear();
    }
  }
  m_plain.push_back(' ');
  m_plain.append(shown);
  std::string href;
  if (!local.empty()) {
    href = m_filesPrefix;
    appendPathEncoded(href, local);
  }
  if (!local.empty() && isImage(str(f, "mimetype"), name)) {
    m_html.append("<a class=\"img\" href=\""sv);
    m_html.append(href);
    m_html.append("\"><img src=\""sv);
    m_html.append(href);
    m_html.append("\" alt=\""sv);
    appendEscaped(m_html, shown);
    m_html.append("\" title=\""sv);
    appendEscaped(m_html, shown);
    m_html.append("\" loading=\"lazy\"></a>"sv);
    return;
  }
  std::string_view type = str(f, "pretty_type");
  if (type.empty()) {
    type = str(f, "filetype");
  }
  if (local.empty()) {
    m_html.append("<div class=\"file nf\"><b>"sv);
  } else {
    m_html.append("<a class=\"file\" href=\""sv);
    m_html.append(href);
    m_html.append("\"><b>"sv);
  }
  appendEscaped(m_html, shown);
  m_html.append("</b><small>"sv);
  if (!type.empty()) {
    appendEscaped(m_html, type);
  }
  if (auto size = num(f, "size"); size && *size > 0) {
    m_html.append(type.empty() ? "" : " · ");
    m_html.append(fileSizeText(*size));
  }
  if (deleted || hidden) {
    // The " · " is written only when a type or size stands before it, so the line never starts
    // with a separator.
    bool described = !type.empty() || num(f, "size").value_or(0) > 0;
    m_html.append(described ? " · "sv : ""sv);
    m_html.append(deleted ? "deleted</small></div>"sv : "hidden</small></div>"sv);
  } else if (local.empty()) {
    m_html.append(" · not downloaded"sv);
    m_html.append("</small></div>"sv);
  } else {
    m_html.append("</small></a>"sv);
  }
}

void PageWriter::attachments(element listMember) {
  array list;
  if (listMember.get(list) != simdjson::SUCCESS) {
    return;
  }
  for (element a : list) {
    if (a.is_object()) {
      attachment(a);
    }
  }
}

void PageWriter::attachment(element a) {
  // Any one of these signs makes it a quoted message, which has its own heading and is drawn as
  // "share" instead of with a coloured bar.
  bool shared = flag(a, "is_share") || flag(a, "is_msg_unfurl") || arr(a, "message_blocks");
  m_html.append("<div class=\"at "sv);
  m_html.append(shared ? "share" : colourClass(str(a, "color")));
  m_html.append("\">"sv);
  std::size_t start = m_html.size();
  // Both helpers write nothing for empty text, not even the box, which the test for the fallback
  // at the end depends on. The space added to m_plain keeps the last word of one part from joining
  // the first of the next in search.
  auto line = [&](const char* cls, std::string_view text, bool markup) {
    if (text.empty()) {
      return;
    }
    m_html.append("<div class=\""sv).append(cls).append("\">");
    if (markup) {
      m_render.markup(text);
    } else {
      m_render.text(text);
    }
    m_plain.push_back(' ');
    m_html.append("</div>"sv);
  };
  auto linked = [&](const char* cls, std::string_view text, std::string_view url) {
    if (text.empty()) {
      return;
    }
    m_html.append("<div class=\""sv).append(cls).append("\">");
    m_render.link(url, text);
    m_plain.push_back(' ');
    m_html.append("</div>"sv);
  };
  if (shared) {
    std::string from = "Shared message";
    std::string_view author = str(a, "author_name");
    if (author.empty()) {
      author = str(a, "author_subname");
    }
    m_html.append("<div class=\"sh\">"sv);
    m_render.text(flag(a, "is_share") ? "Forwarded message" : "Shared message");
    if (!author.empty()) {
      m_html.append(" from <b>"sv);
      m_render.text(author);
      m_html.append("</b>"sv);
    }
    if (std::string_view channel = str(a, "channel_name"); !channel.empty()) {
      m_html.append(" in "sv);
      m_render.channelMention(str(a, "channel_id"), channel);
    }
    if (auto seconds = slackTime(str(a, "ts"))) {
      m_html.append(" · "sv);
      m_html.append(timeDisplay(seconds));
    }
    m_html.append("</div><div class=\"x\">"sv);
    m_plain.push_back(' ');
    bool rich = false;
    if (auto blocks = arr(a, "message_blocks")) {
      for (element mb : *blocks) {
        if (auto msg = obj(mb, "message")) {
          element b;
          if ((*msg)["blocks"].get(b) == simdjson::SUCCESS) {
            // richText stands on the left so that it runs for every block list. The other way
            // round, the first success would stop the later ones from being written.
            rich = m_render.richText(b, str(a, "text")) || rich;
          }
        }
      }
    }
    if (!rich) {
      m_render.markup(str(a, "text"));
    }
    m_html.append("</div>"sv);
    files(member(a, "files"), member(a, "file"));
  } else {
    line("pre", str(a, "pretext"), true);
    std::string_view author = str(a, "author_name");
    linked("au", author, str(a, "author_link"));
    linked("tt", str(a, "title"), str(a, "title_link"));
    line("x", str(a, "text"), true);
    if (auto fields = arr(a, "fields")) {
      m_html.append("<div class=\"fs\">"sv);
      for (element f : *fields) {
        m_html.append(flag(f, "short") ? "<div class=\"f s\"><b>" : "<div class=\"f\"><b>");
        m_render.text(str(f, "title"));
        m_html.append("</b><div>"sv);
        m_plain.push_back(' ');
        m_render.markup(str(f, "value"));
        m_plain.push_back(' ');
        m_html.append("</div></div>"sv);
      }
      m_html.append("</div>"sv);
    }
    // Pictures of attachments are on other hosts: a link to them, never loaded.
    for (const char* key : {"image_url", "thumb_url"}) {
      std::string_view url = str(a, key);
      // The full picture is tried before the thumbnail and the first acceptable address ends the
      // loop, so there is at most one link.
      if (isSafeLink(url)) {
        m_html.append("<div class=\"im\">"sv);
        m_render.link(url, "image");
        m_html.append("</div>"sv);
        break;
      }
    }
    line("ft", str(a, "footer"), true);
    files(member(a, "files"), member(a, "file"));
  }
  // The fallback shows only when the attachment gave nothing else. A shared message has always
  // written its heading by now, so this concerns the other kind.
  if (m_html.size() == start) {
    line("x", str(a, "fallback"), false);
  }
  m_html.append("</div>"sv);
}

void PageWriter::reactions(element listMember) {
  array list;
  if (listMember.get(list) != simdjson::SUCCESS) {
    return;
  }
  m_html.append("<div class=\"rs\">"sv);
  // Drawing an emoji also adds its name or characters to m_plain, so the text is saved here and
  // put back after the loop.
  std::string plainBefore = m_plain;
  for (element r : list) {
    m_html.append("<span class=\"r\" title=\""sv);
    if (auto users = arr(r, "users")) {
      bool first = true;
      for (element u : *users) {
        std::string_view id;
        if (u.get(id) != simdjson::SUCCESS) {
          // Skipping before `first` changes keeps a value that is not a string from leaving a
          // stray comma.
          continue;
        }
        std::string_view who = m_archive.userName(id);
        if (!first) {
          m_html.append(", "sv);
        }
        first = false;
        appendEscaped(m_html, who.empty() ? id : who);
      }
    }
    m_html.append("\">"sv);
    auto name = str(r, "name");
    // "thumbsup::skin-tone-2" names a tone after the name.
    int tone = 0;
    if (auto sep = name.find("::skin-tone-"); sep != std::string_view::npos) {
      // The separator is 12 characters long: in "thumbsup::skin-tone-2" it is found at 8, so the
      // digit is at 20. The suffix is cut off even when no valid tone follows it, so that the name
      // can still be looked up.
      std::string_view digit = name.substr(sep + 12);
      if (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '6') {
        tone = digit[0] - '0';
      }
      name = name.substr(0, sep);
    }
    m_render.emoji(name, tone);
    m_html.append(" <b>"sv);
    appendNumber(m_html, num(r, "count").value_or(0));
    m_html.append("</b></span>"sv);
  }
  m_html.append("</div>"sv);
  // Reactions are not words of the message.
  m_plain = std::move(plainBefore);
}

} // namespace qm::site
