#include "site/site.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdio>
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

namespace qm::site {

namespace fs = std::filesystem;

namespace {

// Bumped when pages change their form, so that writeSiteIndex writes older pages again.
constexpr std::int64_t kSummaryVersion = 1;

bool isConversationType(std::string_view type) {
  return type == "dm" || type == "group-dm" || type == "private-channel";
}

struct Header {
  std::string id;
  std::string type;
  std::string name;
};

Header headerOf(element doc) {
  Header h;
  if (auto conv = obj(doc, "conversation")) {
    h.id = str(*conv, "ID");
    h.type = str(*conv, "Type");
    h.name = str(*conv, "Name");
  }
  return h;
}

// The "conversation" member of a messages.json, read from the start of the file: the export
// writes it before the messages, so deciding which folders are conversations does not read
// whole histories. A file of another form is read whole.
Header readHeader(const fs::path& path) {
  std::string head;
  {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd) {
      head.resize(8192);
      ssize_t n = ::read(fd.get(), head.data(), head.size());
      head.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    }
  }
  simdjson::dom::parser parser;
  auto at = head.find("\"conversation\"");
  auto open = head.find('{', at == std::string::npos ? head.size() : at);
  if (open != std::string::npos) {
    // The object ends at the first '}' outside a string.
    bool inString = false;
    for (std::size_t i = open; i < head.size(); ++i) {
      char c = head[i];
      if (inString) {
        if (c == '\\') {
          ++i;
        } else if (c == '"') {
          inString = false;
        }
      } else if (c == '"') {
        inString = true;
      } else if (c == '{' && i != open) {
        break;
      } else if (c == '}') {
        std::string text = "{\"conversation\":" + head.substr(open, i + 1 - open) + "}";
        if (auto doc = parseText(parser, text, path)) {
          return headerOf(*doc);
        }
        break;
      }
    }
  }
  auto doc = parseFile(parser, path);
  return doc ? headerOf(*doc) : Header{};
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
  bool reserved = plain == "search" || plain == "conversations" || plain == "manifest";
  if (plain == dirName && plain.size() <= 120 && !plain.starts_with('.') && !plain.empty() &&
      !reserved) {
    return plain;
  }
  std::uint64_t h = 14695981039346656037ull;
  for (char c : dirName) {
    h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  }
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

Result<ConversationSummary> writePage(const Archive& archive, const std::string& dirName) {
  const fs::path& root = archive.root();
  const fs::path folder = root / dirName;
  auto doc = parseFile(archive.parser(), folder / "messages.json");
  if (!doc) {
    return fail(doc.error());
  }
  Header header = headerOf(*doc);
  if (!isConversationType(header.type)) {
    return fail((folder / "messages.json").string() + ": not a DM, group DM or private channel");
  }

  ConversationSummary summary;
  summary.id = header.id;
  summary.type = header.type;
  summary.name = header.name;
  summary.dir = dirName;
  summary.page = pageName(dirName);
  summary.complete = pathExists(folder / "_done.json");

  // The page is about two thirds the size of its history: reserved, it is not copied as it grows.
  std::string body;
  body.reserve(fileSize(folder / "messages.json").value_or(0) * 3 / 4);
  SearchParts search(summary.page);
  PageWriter writer(archive, dirName, body, search);
  writer.conversation(*doc);
  summary.messages = writer.messageCount();
  summary.lastTs = writer.lastTs();

  const fs::path site = root / "site";
  const fs::path data = site / "data";
  TRY(makeDirs(data));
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

  // The body goes to the file as it is: a page can be a few megabytes.
  body.append("</main></body></html>\n");
  const fs::path pagePath = site / (summary.page + ".html");
  auto page = TempFile::create(pagePath);
  if (!page) {
    return fail(page.error());
  }
  TRY(writeAll(page->fd(), head, pagePath));
  TRY(writeAll(page->fd(), body, pagePath));
  if (::fchmod(page->fd(), 0644) != 0) {
    return fail(pathError("chmod", pagePath, errno));
  }
  TRY(page->commit());

  auto& parts = search.finish();
  summary.parts = static_cast<int>(parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    TRY(writeFileAtomic(data / (summary.page + "." + std::to_string(i + 1) + ".js"), parts[i]));
  }
  // The summary last: one newer than messages.json says the page and its data are written.
  TRY(writeFileAtomic(data / (summary.page + ".json"), summaryJson(summary)));
  return summary;
}

Result<void> writeIndex(const fs::path& root) {
  std::optional<Archive> archive;
  std::vector<ConversationSummary> convs;
  for (const auto& dir : foldersWithMessages(root)) {
    const fs::path messages = root / dir / "messages.json";
    const fs::path summaryPath = root / "site" / "data" / (pageName(dir) + ".json");
    auto source = modified(messages);
    auto written = modified(summaryPath);
    auto pageTime = modified(root / "site" / (pageName(dir) + ".html"));
    std::optional<ConversationSummary> summary;
    if (source && written && pageTime && *written >= *source) {
      summary = readSummary(summaryPath);
    }
    if (summary && summary->dir != dir) {
      summary.reset();
    }
    if (!summary) {
      if (!isConversationType(readHeader(messages).type)) {
        continue;
      }
      if (!archive) {
        archive = Archive::load(root);
      }
      auto fresh = writePage(*archive, dir);
      if (!fresh) {
        return fail(fresh.error());
      }
      summary = std::move(*fresh);
    }
    summary->complete = pathExists(root / dir / "_done.json");
    convs.push_back(std::move(*summary));
  }

  auto byName = [](const ConversationSummary& a, const ConversationSummary& b) {
    auto la = lowerAscii(shownName(a.type, a.name));
    auto lb = lowerAscii(shownName(b.type, b.name));
    return la != lb ? la < lb : a.dir < b.dir;
  };
  std::stable_sort(convs.begin(), convs.end(), byName);

  const fs::path site = root / "site";
  const fs::path data = site / "data";
  TRY(makeDirs(data));
  TRY(writeAssets(site));

  // The index: the conversations grouped by kind, with a search box.
  std::string index = pageHead("Slack archive", "index", "site/");
  index.append("<header><h1>Slack archive</h1><form action=\"site/search.html\" method=\"get\" "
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
  std::string names = "{";
  std::string parts;
  for (std::size_t i = 0; i < convs.size(); ++i) {
    const auto& c = convs[i];
    manifest.append(i ? ",\n[" : "\n[");
    appendJsString(manifest, shownName(c.type, c.name));
    manifest.push_back(',');
    appendJsString(manifest, c.type);
    manifest.push_back(',');
    appendJsString(manifest, c.page);
    manifest.push_back(']');
    for (int p = 1; p <= c.parts; ++p) {
      parts.append(parts.empty() ? "\n[" : ",\n[");
      appendNumber(parts, static_cast<long long>(i));
      parts.push_back(',');
      appendJsString(parts, c.page + "." + std::to_string(p) + ".js");
      parts.push_back(']');
    }
    if (!c.id.empty()) {
      names.append(i ? ",\n" : "\n");
      appendJsString(names, c.id);
      names.push_back(':');
      appendJsString(names, c.name);
    }
  }
  manifest.append("],\"parts\":[").append(parts).append("]});\n");
  names.append("}\n");

  // An update that changed nothing writes nothing.
  TRY(writeFileIfChanged(data / "manifest.js", manifest));
  TRY(writeFileIfChanged(data / "conversations.json", names));
  TRY(writeFileIfChanged(root / "index.html", index));
  return {};
}

} // namespace

Result<ConversationSummary> writeConversationPage(const fs::path& root,
                                                  const std::string& dirName) {
  return writeConversationPage(Archive::load(root), dirName);
}

Result<ConversationSummary> writeConversationPage(const Archive& archive,
                                                  const std::string& dirName) {
  return fromSite(writePage(archive, dirName));
}

Result<void> writeSiteIndex(const fs::path& root) {
  return fromSite(writeIndex(root));
}

Result<void> buildSite(const fs::path& root) {
  if (!fs::is_directory(root)) {
    return fail("site: " + root.string() + ": no archive here (run quillmoor export first)");
  }
  Archive archive = Archive::load(root);
  std::vector<std::string> dirs;
  for (const auto& dir : foldersWithMessages(root)) {
    Header h = readHeader(root / dir / "messages.json");
    if (isConversationType(h.type)) {
      if (!h.id.empty()) {
        archive.addConversation(h.id, h.name);
      }
      dirs.push_back(dir);
    }
  }
  for (const auto& dir : dirs) {
    TRY(writeConversationPage(archive, dir));
  }
  return writeSiteIndex(root);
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
