#include "site/site.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <set>
#include <system_error>
#include <vector>

#include "core/files.hpp"
#include "core/sanitize.hpp"
#include "core/text.hpp"
#include "core/timefmt.hpp"
#include "site/archive.hpp"
#include "site/assets.hpp"
#include "site/dom.hpp"
#include "site/html.hpp"
#include "site/page.hpp"
#include "site/sources.hpp"

namespace qm::site {

namespace fs = std::filesystem;

namespace {

// 64-bit FNV-1a of `text`, going on from `h`: a short name that stays the same from build to
// build for what a hash is kept of.
std::uint64_t fnv1a(std::string_view text, std::uint64_t h = 14695981039346656037ull) {
  for (char c : text) {
    h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  }
  return h;
}

// Bumped when pages change their form, so that writeSiteIndex writes older pages again
// (2: cards of deleted and hidden files, one colour per bot, old emoji names).
constexpr std::int64_t kSummaryVersion = 2;

bool isConversationType(std::string_view type) {
  return std::find(std::begin(kConversationTypes), std::end(kConversationTypes), type) !=
         std::end(kConversationTypes);
}

// Append the whole file open at `from` (from its start) to the file open at `to`.
Result<void> copyFile(int from, int to, const fs::path& fromPath, const fs::path& toPath) {
  if (::lseek(from, 0, SEEK_SET) < 0) {
    return fail(pathError("seek", fromPath, errno));
  }
  std::string buffer(1 << 20, '\0');
  for (;;) {
    ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return fail(pathError("read", fromPath, errno));
    }
    if (n == 0) {
      return {};
    }
    TRY(writeAll(to, std::string_view(buffer.data(), static_cast<std::size_t>(n)), toPath));
  }
}

std::optional<fs::file_time_type> modified(const fs::path& path) {
  std::error_code ec;
  auto t = fs::last_write_time(path, ec);
  if (ec) {
    return std::nullopt;
  }
  return t;
}

std::string summaryJson(const ConversationSummary& s) {
  std::string out = "{\"version\":";
  appendNumber(out, kSummaryVersion);
  auto member = [&](const char* key, std::string_view value) {
    out.append(",\"").append(key).append("\":");
    appendJsString(out, value);
  };
  member("ID", s.id);
  member("Type", s.type);
  member("Name", s.name);
  member("dir", s.dir);
  member("page", s.page);
  out.append(",\"messages\":");
  appendNumber(out, s.messages);
  member("last", s.lastTs);
  out.append(",\"complete\":").append(s.complete ? "true" : "false");
  out.append(",\"parts\":");
  appendNumber(out, s.parts);
  out.append("}\n");
  return out;
}

std::optional<ConversationSummary> readSummary(const fs::path& path) {
  simdjson::dom::parser parser;
  auto doc = parseFile(parser, path);
  if (!doc || num(*doc, "version") != kSummaryVersion) {
    return std::nullopt;
  }
  ConversationSummary s;
  s.id = str(*doc, "ID");
  s.type = str(*doc, "Type");
  s.name = str(*doc, "Name");
  s.dir = str(*doc, "dir");
  s.page = str(*doc, "page");
  s.messages = num(*doc, "messages").value_or(0);
  s.lastTs = str(*doc, "last");
  s.complete = flag(*doc, "complete");
  s.parts = static_cast<int>(num(*doc, "parts").value_or(0));
  return s;
}

std::string pageHead(std::string_view title, std::string_view bodyClass, std::string_view toSite) {
  std::string out = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
                    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                    "<meta name=\"referrer\" content=\"no-referrer\">\n"
                    "<meta http-equiv=\"Content-Security-Policy\" content=\"";
  out.append(kContentSecurityPolicy);
  out.append("\">\n<title>");
  appendEscaped(out, title);
  out.append("</title>\n<link rel=\"stylesheet\" href=\"");
  out.append(toSite);
  out.append("site.css\">\n<script src=\"");
  out.append(toSite);
  out.append("site.js\" defer></script>\n</head><body class=\"");
  out.append(bodyClass);
  out.append("\">\n");
  return out;
}

// The name people know a conversation by: Slack names a group DM "mpdm-ada--bob--cy-1" after
// its members, shown as "ada, bob, cy".
std::string shownName(std::string_view type, std::string_view name) {
  if (type != "group-dm" || !name.starts_with("mpdm-")) {
    return std::string(name);
  }
  auto dash = name.rfind('-');
  std::string_view members = name.substr(5, dash - 5);
  std::string_view counter = name.substr(dash + 1);
  if (dash <= 5 || counter.empty() ||
      counter.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::string(name);
  }
  std::string out;
  for (std::size_t at = 0;;) {
    auto next = members.find("--", at);
    out.append(members.substr(at, next - at));
    if (next == std::string_view::npos) {
      break;
    }
    out.append(", ");
    at = next + 2;
  }
  return out;
}

std::string typeLabel(std::string_view type) {
  return type == "dm" ? "DM" : type == "group-dm" ? "Group DM" : "Private channel";
}

// The conversation folders of `root` that have a messages.json, sorted by name.
std::vector<std::string> foldersWithMessages(const fs::path& root) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(root, ec)) {
    std::error_code ec2;
    if (entry.is_directory(ec2) && fs::is_regular_file(entry.path() / "messages.json", ec2)) {
      out.push_back(entry.path().filename().string());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string dateOf(std::string_view ts) {
  auto seconds = slackTime(ts);
  if (!seconds) {
    return "";
  }
  auto t = localTime(*seconds);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &t.tm);
  return buf;
}

// The local date of `at`, a UTC time as the program writes it ("2024-03-05T14:07:09Z"); "" when
// it is not one.
std::string dateOfUtc(std::string_view at) {
  std::tm tm{};
  std::string text(at);
  if (text.size() != 20 || text[10] != 'T' || text.back() != 'Z' ||
      std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                  &tm.tm_hour, &tm.tm_min, &tm.tm_sec) != 6) {
    return "";
  }
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  return localDate(static_cast<std::int64_t>(timegm(&tm)));
}

// When the conversation in `folder` was last exported, from its _done.json; "" when unknown.
std::string exportedAt(const fs::path& folder) {
  simdjson::dom::parser parser;
  auto doc = parseFile(parser, folder / "_done.json");
  if (!doc) {
    return "";
  }
  std::string_view at = str(*doc, "exported_at");
  return dateOfUtc(at).empty() ? "" : std::string(at);
}

// The fixed files of the site: style, scripts and the search page.
Result<void> writeAssets(const fs::path& site) {
  TRY(writeFileIfChanged(site / "site.css", styleSheet()));
  TRY(writeFileIfChanged(site / "site.js", kSiteScript));
  TRY(writeFileIfChanged(site / "search.js", kSearchScript));
  TRY(writeFileIfChanged(site / "search.html", searchPage()));
  return {};
}

} // namespace

std::string pageName(std::string_view dirName) {
  std::string plain = sanitize(dirName);
  // The names of the site's own files in site/ and site/data/ are not for pages.
  bool reserved = plain == "search" || plain == "conversations" || plain == "manifest" ||
                  plain == "workspace" || plain == "inputs";
  if (plain == dirName && plain.size() <= 120 && !plain.starts_with('.') && !plain.empty() &&
      !reserved) {
    return plain;
  }
  const std::uint64_t h = fnv1a(dirName);
  char buf[20];
  std::snprintf(buf, sizeof buf, "~%016llx", static_cast<unsigned long long>(h));
  if (plain.size() > 100) {
    plain.resize(100);
  }
  while (!plain.empty() && (plain.front() == '.' || plain.front() == ' ')) {
    plain.erase(0, 1);
  }
  return plain + buf;
}

namespace {

// Every error of the site says where it comes from once, at the functions the program calls.
template <typename T> Result<T> fromSite(Result<T> result) {
  if (!result) {
    return fail(result.error().wrap("site"));
  }
  return result;
}

// Write the page of the conversation `header` in folder `dirName` from `source`: its body
// goes to a temporary file as it grows (a page can be many megabytes), and the page is then
// put together behind its head, which needs the count of messages and the zones of their times.
Result<ConversationSummary> writePage(const Archive& archive, const std::string& dirName,
                                      const ConversationHeader& header, MessageSource& source) {
  const fs::path& root = archive.root();
  const fs::path folder = root / dirName;
  ConversationSummary summary;
  summary.id = header.id;
  summary.type = header.type;
  summary.name = header.name;
  summary.dir = dirName;
  summary.page = pageName(dirName);
  summary.complete = pathExists(folder / "_done.json");

  const fs::path site = root / "site";
  const fs::path data = site / "data";
  TRY(makeDirs(data));
  const fs::path pagePath = site / (summary.page + ".html");

  std::optional<TempFile> spill;
  std::optional<Error> spillError;
  auto flush = [&](std::string& body) {
    if (spillError) {
      body.clear();
      return;
    }
    if (!spill) {
      auto created = TempFile::create(site / (summary.page + ".body"));
      if (!created) {
        spillError = created.error();
        body.clear();
        return;
      }
      spill.emplace(std::move(*created));
    }
    if (auto written = writeAll(spill->fd(), body, spill->tempPath()); !written) {
      spillError = written.error();
    }
    body.clear();
  };

  std::string body;
  SearchParts search(summary.page, data);
  PageWriter writer(archive, dirName, body, search, flush);
  writer.conversation(source);
  if (spillError) {
    return fail(*spillError);
  }
  summary.messages = writer.messageCount();
  summary.lastTs = writer.lastTs();

  std::string title =
      (header.type == "private-channel" ? "#" : "") + shownName(header.type, header.name);
  std::string head = pageHead(title, "conv", "");
  head.append("<header><a href=\"../index.html\">All conversations</a><h1>");
  appendEscaped(head, title);
  head.append("</h1><form action=\"search.html\" method=\"get\" role=\"search\">"
              "<input type=\"search\" name=\"q\" placeholder=\"Search all conversations\">"
              "</form></header>\n<main><p class=\"sub\">");
  head.append(typeLabel(header.type));
  head.append(" · ");
  appendNumber(head, summary.messages);
  head.append(summary.messages == 1 ? " message" : " messages");
  if (std::string zones = writer.zones(); !zones.empty()) {
    head.append(" · times in ");
    appendEscaped(head, zones);
  }
  head.append("</p>\n");
  body.append("</main></body></html>\n");

  auto page = TempFile::create(pagePath);
  if (!page) {
    return fail(page.error());
  }
  TRY(writeAll(page->fd(), head, pagePath));
  if (spill) {
    TRY(copyFile(spill->fd(), page->fd(), spill->tempPath(), pagePath));
  }
  TRY(writeAll(page->fd(), body, pagePath));
  if (::fchmod(page->fd(), 0644) != 0) {
    return fail(pathError("chmod", pagePath, errno));
  }
  TRY(page->commit());

  auto parts = search.finish();
  if (!parts) {
    return fail(parts.error());
  }
  summary.parts = *parts;
  // The summary last: one newer than messages.json says the page and its data are written.
  TRY(writeFileAtomic(data / (summary.page + ".json"), summaryJson(summary)));
  return summary;
}

// The page of the conversation in `dirName` from its messages.json on disk.
Result<ConversationSummary> writePageFromDisk(const Archive& archive, const std::string& dirName) {
  const fs::path messages = archive.root() / dirName / "messages.json";
  auto source = FileSource::open(messages);
  if (!source) {
    return fail(source.error());
  }
  const ConversationHeader header = (*source)->header();
  if (!isConversationType(header.type)) {
    return fail(messages.string() + ": not a DM, group DM or private channel");
  }
  return writePage(archive, dirName, header, **source);
}

// Every conversation name the site knows, by id, kept for the next run
// (site/data/conversations.json): mentions of a conversation show its name also when its folder
// is gone or not written yet.
std::string conversationNamesJson(const Archive& archive) {
  std::vector<std::pair<std::string_view, std::string_view>> known(
      archive.conversationNames().begin(), archive.conversationNames().end());
  std::sort(known.begin(), known.end());
  std::string names = "{";
  for (std::size_t i = 0; i < known.size(); ++i) {
    names.append(i ? ",\n" : "\n");
    appendJsString(names, known[i].first);
    names.push_back(':');
    appendJsString(names, known[i].second);
  }
  names.append("}\n");
  return names;
}

// What every page is written with beyond its own conversation (site/data/inputs.json): a hash
// of the conversation names `names`, of the files that name people and custom emoji, and of
// the local time zone (its offsets and names in winter and in summer).
std::string inputsJson(const Archive& archive, std::string_view names) {
  std::uint64_t h = fnv1a(names);
  for (const char* file : {"users.json", "workspace-users.json", "emoji.json"}) {
    auto text = readFile(archive.root() / file);
    h = fnv1a(text ? std::string_view(*text) : std::string_view(), fnv1a(file, h));
  }
  for (std::time_t t : {std::time_t{1610668800}, std::time_t{1626307200}}) { // 15 Jan, 15 Jul 2021
    std::tm tm{};
    localtime_r(&t, &tm);
    char zone[64];
    std::snprintf(zone, sizeof zone, "%ld %s", tm.tm_gmtoff, tm.tm_zone ? tm.tm_zone : "");
    h = fnv1a(zone, h);
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return std::string("{\"names\":\"") + hex + "\"}\n";
}

// Write the index, the search page and the search manifest from the summaries of every
// conversation folder. The page of a conversation whose summary is missing or older than its
// messages.json (every page when `rewrite`; every page but those of `written` when what pages
// show changed) is written first; one that cannot be written is listed as unreadable and its
// error added to `unreadable`.
Result<void> writeIndex(const Archive& archive, bool rewrite, const std::set<std::string>& written,
                        std::vector<Error>& unreadable) {
  const fs::path& root = archive.root();
  const fs::path site = root / "site";
  const fs::path data = site / "data";
  const std::string names = conversationNamesJson(archive);
  // A page shows people, conversations and custom emoji by the names the archive has for them,
  // and times in the local zone. When those changed since the pages were written (a channel
  // renamed, a person's name learnt, another zone), a page this run did not write is written
  // again, as `site` would write it now.
  const std::string inputs = inputsJson(archive, names);
  auto kept = readFile(data / "inputs.json");
  const bool namesChanged = !kept || *kept != inputs;
  std::vector<ConversationSummary> convs;
  std::string newest; // the latest time a conversation was exported
  for (const auto& dir : foldersWithMessages(root)) {
    const fs::path messages = root / dir / "messages.json";
    const fs::path summaryPath = root / "site" / "data" / (pageName(dir) + ".json");
    std::optional<ConversationSummary> summary;
    if (!rewrite && (!namesChanged || written.contains(dir))) {
      auto source = modified(messages);
      auto summaryTime = modified(summaryPath);
      auto pageTime = modified(root / "site" / (pageName(dir) + ".html"));
      if (source && summaryTime && pageTime && *summaryTime >= *source) {
        summary = readSummary(summaryPath);
      }
      if (summary && summary->dir != dir) {
        summary.reset();
      }
    }
    if (!summary) {
      ConversationHeader header = readConversationHeader(messages);
      if (header.type.empty() && header.id.empty()) {
        // The kind by the start of the folder's name, for one whose messages.json cannot be
        // read.
        header.type = conversationTypeOfFolder(dir);
      }
      if (!isConversationType(header.type)) {
        continue;
      }
      auto fresh = writePageFromDisk(archive, dir);
      if (!fresh) {
        // The rest of the site is still written; this conversation says why it is missing.
        ConversationSummary failed;
        failed.id = header.id;
        failed.type = header.type;
        failed.name = header.name.empty() ? dir : header.name;
        failed.dir = dir;
        failed.page = pageName(dir);
        std::string reason = fresh.error().message();
        if (std::string prefix = (root / dir).string() + "/"; reason.starts_with(prefix)) {
          reason.erase(0, prefix.size());
        }
        failed.unreadable = reason.empty() ? "unreadable" : reason;
        unreadable.push_back(fresh.error().wrap("site"));
        fresh = std::move(failed);
      }
      summary = std::move(*fresh);
    }
    summary->complete = pathExists(root / dir / "_done.json");
    if (summary->complete) {
      // Times as the program writes them sort as texts.
      newest = std::max(newest, exportedAt(root / dir));
    }
    convs.push_back(std::move(*summary));
  }

  auto byName = [](const ConversationSummary& a, const ConversationSummary& b) {
    auto la = lowerAscii(shownName(a.type, a.name));
    auto lb = lowerAscii(shownName(b.type, b.name));
    return la != lb ? la < lb : a.dir < b.dir;
  };
  std::stable_sort(convs.begin(), convs.end(), byName);

  TRY(makeDirs(data));
  TRY(writeAssets(site));

  // The index: the conversations grouped by kind, with a search box.
  // The title names the workspace, when the archive knows it, and the day of the archive.
  simdjson::dom::parser parser;
  auto workspace = parseFile(parser, data / "workspace.json");
  std::string title(workspace ? str(*workspace, "name") : "");
  title.append(title.empty() ? "Slack archive" : " – Slack archive");
  if (!newest.empty()) {
    title.append(", ").append(dateOfUtc(newest));
  }
  std::string index = pageHead(title, "index", "site/");
  index.append("<header><h1>");
  appendEscaped(index, title);
  index.append("</h1><form action=\"site/search.html\" method=\"get\" "
               "role=\"search\"><input type=\"search\" name=\"q\" placeholder=\"Search all "
               "conversations\"><button>Search</button></form></header>\n<main>\n");
  std::int64_t total = 0;
  for (const auto& c : convs) {
    total += c.messages;
  }
  index.append("<p class=\"sub\">");
  appendNumber(index, static_cast<long long>(convs.size()));
  index.append(convs.size() == 1 ? " conversation, " : " conversations, ");
  appendNumber(index, total);
  index.append(total == 1 ? " message</p>\n" : " messages</p>\n");
  struct Group {
    const char* type;
    const char* title;
  };
  for (Group g : {Group{"dm", "Direct messages"}, Group{"group-dm", "Group DMs"},
                  Group{"private-channel", "Private channels"}}) {
    bool any = false;
    for (const auto& c : convs) {
      if (c.type != g.type) {
        continue;
      }
      if (!any) {
        index.append("<h2>").append(g.title).append("</h2>\n<table class=\"convs\"><tr><th>Name"
                                                    "</th><th class=\"n\">Messages</th><th>Last "
                                                    "message</th></tr>\n");
        any = true;
      }
      if (!c.unreadable.empty()) {
        index.append("<tr><td>");
        if (c.type == "private-channel") {
          index.append("#");
        }
        appendEscaped(index, shownName(c.type, c.name));
        index.append("<span class=\"inc\">unreadable: ");
        appendEscaped(index, c.unreadable);
        index.append("</span></td><td class=\"n\"></td><td></td></tr>\n");
        continue;
      }
      index.append("<tr><td><a href=\"site/");
      appendPathEncoded(index, c.page);
      index.append(".html\">");
      if (c.type == "private-channel") {
        index.append("#");
      }
      appendEscaped(index, shownName(c.type, c.name));
      index.append("</a>");
      if (!c.complete) {
        index.append("<span class=\"inc\">incomplete</span>");
      }
      index.append("</td><td class=\"n\">");
      appendNumber(index, c.messages);
      index.append("</td><td>");
      index.append(dateOf(c.lastTs));
      index.append("</td></tr>\n");
    }
    if (any) {
      index.append("</table>\n");
    }
  }
  if (convs.empty()) {
    index.append("<p>No conversations yet: run quillmoor export.</p>\n");
  }
  index.append("</main></body></html>\n");

  // The search manifest: conversations [name, type, page] and parts [conversation, file].
  std::string manifest = "QM.manifest({\"convs\":[";
  std::string parts;
  std::size_t listed = 0;
  for (const auto& c : convs) {
    if (!c.unreadable.empty()) {
      continue;
    }
    manifest.append(listed ? ",\n[" : "\n[");
    appendJsString(manifest, shownName(c.type, c.name));
    manifest.push_back(',');
    appendJsString(manifest, c.type);
    manifest.push_back(',');
    appendJsString(manifest, c.page);
    manifest.push_back(']');
    for (int p = 1; p <= c.parts; ++p) {
      parts.append(parts.empty() ? "\n[" : ",\n[");
      appendNumber(parts, static_cast<long long>(listed));
      parts.push_back(',');
      appendJsString(parts, c.page + "." + std::to_string(p) + ".js");
      parts.push_back(']');
    }
    ++listed;
  }
  manifest.append("],\"parts\":[").append(parts).append("]});\n");

  // An update that changed nothing writes nothing. What the pages were written with goes
  // last, once every page is.
  TRY(writeFileIfChanged(data / "manifest.js", manifest));
  TRY(writeFileIfChanged(data / "conversations.json", names));
  TRY(writeFileIfChanged(root / "index.html", index));
  TRY(writeFileIfChanged(data / "inputs.json", inputs));
  return {};
}

} // namespace

Result<void> keepWorkspaceName(const fs::path& root, std::string_view name) {
  if (name.empty()) {
    return {};
  }
  const fs::path data = root / "site" / "data";
  TRY(makeDirs(data));
  std::string json = "{\"name\":";
  appendJsString(json, name);
  json.append("}\n");
  return writeFileIfChanged(data / "workspace.json", json);
}

Result<ConversationSummary> writeConversationPage(const fs::path& root,
                                                  const std::string& dirName) {
  return writeConversationPage(Archive::load(root), dirName);
}

Result<ConversationSummary> writeConversationPage(const Archive& archive,
                                                  const std::string& dirName) {
  return fromSite(writePageFromDisk(archive, dirName));
}

Result<ConversationSummary> writeConversationPage(const Archive& archive,
                                                  const std::string& dirName,
                                                  const ConversationHeader& header,
                                                  const std::vector<slack::MessageRecord>& messages,
                                                  const slack::ThreadMap& threads) {
  RecordSource source(messages, threads);
  return fromSite(writePage(archive, dirName, header, source));
}

Result<std::vector<Error>> writeSiteIndex(const Archive& archive,
                                          const std::set<std::string>& written) {
  std::vector<Error> unreadable;
  TRY(fromSite(writeIndex(archive, false, written, unreadable)));
  return unreadable;
}

Result<std::vector<Error>> writeSiteIndex(const fs::path& root) {
  return writeSiteIndex(Archive::load(root), {});
}

void removeSiteTemporaries(const fs::path& root) {
  removeStaleTemporaries(root / "site");
  removeStaleTemporaries(root / "site" / "data");
}

Result<std::vector<Error>> buildSite(const fs::path& root) {
  if (!fs::is_directory(root)) {
    return fail("site: " + root.string() + ": no archive here (run quillmoor export first)");
  }
  removeSiteTemporaries(root);
  Archive archive = Archive::load(root);
  std::vector<Error> unreadable;
  TRY(fromSite(writeIndex(archive, true, {}, unreadable)));
  return unreadable;
}

void removeConversationPage(const fs::path& root, std::string_view dirName) {
  const std::string page = pageName(dirName);
  const fs::path data = root / "site" / "data";
  ::unlink((root / "site" / (page + ".html")).c_str());
  ::unlink((data / (page + ".json")).c_str());
  // Its search data: <page>.<n>.js.
  std::error_code ec;
  for (fs::directory_iterator it(data, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!name.starts_with(page + ".") || !name.ends_with(".js")) {
      continue;
    }
    std::string_view n = std::string_view(name).substr(page.size() + 1);
    n.remove_suffix(3);
    if (!n.empty() &&
        std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      ::unlink(it->path().c_str());
    }
  }
}

} // namespace qm::site
