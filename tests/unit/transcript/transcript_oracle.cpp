// The transcript writers as they were before the hand-written decoder and the shared walk:
// four regular expressions and three replacements per text, one string per piece. Kept as
// the reference the faster code is compared with, in tests and in bench/bench_transcripts.
#include "unit/transcript/transcript_oracle.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <memory>

#include <fmt/core.h>
#include <re2/re2.h>

#include "core/files.hpp"
#include "core/timefmt.hpp"
#include "transcript/text.hpp"

namespace qm::oracle {

namespace {

// The mark-up Slack puts in message texts, compiled once and then only read.
struct TextPatterns {
  std::unique_ptr<RE2> user;
  std::unique_ptr<RE2> channel;
  std::unique_ptr<RE2> link;
  std::unique_ptr<RE2> special;
};

std::unique_ptr<RE2> compile(const char* pattern) {
  // The patterns are plain ASCII, so matching byte by byte finds exactly the matches that
  // matching by character would find in UTF-8 text; it also lets a label that holds a stray
  // invalid byte still match [^>], as it would if that byte were read as U+FFFD.
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  options.set_log_errors(false);
  return std::make_unique<RE2>(pattern, options);
}

const TextPatterns& patterns() {
  static const TextPatterns compiled{
      compile(R"(<@([UW][A-Z0-9]+)(?:\|[^>]*)?>)"),
      compile(R"(<#([CG][A-Z0-9]+)(?:\|([^>]*))?>)"),
      compile(R"(<(https?://[^|>]+)(?:\|([^>]*))?>)"),
      compile(R"(<!([a-z_]+)(?:\|([^>]*))?>)"),
  };
  return compiled;
}

using Groups = std::array<re2::StringPiece, 3>;

std::string_view group(const Groups& groups, std::size_t i) {
  // A group that took no part in the match has no data; it reads as empty.
  return groups[i].data() ? std::string_view(groups[i].data(), groups[i].size())
                          : std::string_view();
}

// Replace every non-overlapping match of `re` in `text`, from left to right, by what
// `replace` makes of that match. Replacements are not searched again. Every match of `re`
// begins with the plain text `lead`, so the regular expression only runs where `lead` stands:
// most messages have no mark-up at all, and those are copied without a match attempt.
std::string replaceAll(const RE2& re, std::string_view lead, std::string_view text,
                       const std::function<std::string(const Groups&)>& replace) {
  std::string out;
  out.reserve(text.size());
  re2::StringPiece input(text.data(), text.size());
  std::size_t pos = 0;
  Groups groups;
  const int count = std::min(re.NumberOfCapturingGroups() + 1, static_cast<int>(groups.size()));
  for (std::size_t at = text.find(lead); at != std::string_view::npos; at = text.find(lead, at)) {
    if (!re.Match(input, at, text.size(), RE2::ANCHOR_START, groups.data(), count)) {
      ++at;
      continue;
    }
    out.append(text.substr(pos, at - pos));
    out += replace(groups);
    // `lead` is not empty, so a match is never empty and the search moves on.
    pos = at + groups[0].size();
    at = pos;
  }
  if (pos < text.size()) {
    out.append(text.substr(pos));
  }
  return out;
}

std::string replaceEvery(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (auto hit = text.find(from); hit != std::string_view::npos; hit = text.find(from, pos)) {
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

} // namespace

std::string decodeText(NameLookup& names, std::string_view text) {
  const TextPatterns& p = patterns();
  std::string out = replaceAll(*p.user, "<@", text, [&](const Groups& g) {
    return fmt::format("@{}", names.user(std::string(group(g, 1))));
  });
  out = replaceAll(*p.channel, "<#", out, [](const Groups& g) {
    auto label = group(g, 2);
    return fmt::format("#{}", label.empty() ? group(g, 1) : label);
  });
  out = replaceAll(*p.link, "<http", out, [](const Groups& g) {
    auto url = group(g, 1);
    auto label = group(g, 2);
    if (!label.empty() && label != url) {
      return fmt::format("{} ({})", label, url);
    }
    return std::string(url);
  });
  out = replaceAll(*p.special, "<!", out, [](const Groups& g) {
    auto label = group(g, 2);
    return fmt::format("@{}", label.empty() ? group(g, 1) : label);
  });
  // "&amp;" goes last, so "&amp;lt;" ends as the text "&lt;", not as "<".
  out = replaceEvery(out, "&lt;", "<");
  out = replaceEvery(out, "&gt;", ">");
  return replaceEvery(out, "&amp;", "&");
}

std::optional<std::int64_t> slackTime(std::string_view ts) {
  auto seconds = ts.substr(0, ts.find('.'));
  std::string_view digits = seconds;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) {
    return std::nullopt;
  }
  // from_chars takes a '-' but no '+', so the sign is read above and the digits parsed
  // with it put back, keeping the full range down to INT64_MIN.
  std::string text = fmt::format("{}{}", negative ? "-" : "", digits);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

std::string authorOf(NameLookup& names, const slack::MessageRecord& message) {
  if (!message.user.empty()) {
    return names.user(message.user);
  }
  if (!message.username.empty()) {
    return message.username;
  }
  if (!message.botId.empty()) {
    return "bot:" + message.botId;
  }
  return "(unknown)";
}

std::string renderMessage(NameLookup& names, std::string_view prefix,
                          const slack::MessageRecord& message) {
  std::string time = timeDisplay(oracle::slackTime(message.ts));
  std::string author = oracle::authorOf(names, message);
  std::string body = oracle::decodeText(names, message.text);
  for (const auto& file : message.files) {
    if (!body.empty()) {
      body += ' ';
    }
    body += fmt::format("(file: {})", file.name);
  }
  body = replaceEvery(body, "\n", fmt::format("\n{}    ", prefix));
  return fmt::format("{}[{}] {}: {}", prefix, time, author, body);
}

Result<void> writeText(NameLookup& names, const std::filesystem::path& path, const History& history,
                       const convInfo& conv) {
  std::string out = fmt::format("{}: {} ({})\n\n", conv.Type, conv.Name, conv.ID);
  for (const auto& message : history.messages) {
    out += oracle::renderMessage(names, "", message);
    out += '\n';
    if (message.threadTs.empty() || message.threadTs != message.ts) {
      continue;
    }
    auto thread = history.threads.find(message.ts);
    if (thread == history.threads.end()) {
      continue;
    }
    for (const auto& reply : thread->second) {
      out += oracle::renderMessage(names, kReplyPrefix, reply);
      out += '\n';
    }
  }
  return writeFileAtomic(path, out);
}

namespace {

// The page's head with its own style sheet, so that the page needs nothing from outside.
// The title goes between the pieces, once in <title> and once in <h1>.
constexpr std::string_view kHeadBeforeTitle =
    "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>";
constexpr std::string_view kHeadAfterTitle =
    "</title>\n"
    "<style>\n"
    "body { font-family: -apple-system, \"Segoe UI\", sans-serif; max-width: 60rem; "
    "margin: 2rem auto; padding: 0 1rem; color: #1d1c1d; }\n"
    ".msg { margin: 0.6rem 0; }\n"
    ".ts { color: #888; font-size: 0.8rem; margin-right: 0.5rem; }\n"
    ".who { font-weight: 700; margin-right: 0.5rem; }\n"
    ".text { white-space: pre-wrap; margin: 0.1rem 0 0 0; }\n"
    ".thread { margin-left: 2rem; border-left: 3px solid #ddd; padding-left: 0.8rem; }\n"
    ".file a { font-size: 0.9rem; }\n"
    "h1 { font-size: 1.3rem; }\n"
    "</style></head><body>\n"
    "<h1>";
constexpr std::string_view kHeadEnd = "</h1>\n";
constexpr std::string_view kMessageClose = "</div>\n";
constexpr std::string_view kThreadOpen = "<div class=\"thread\">\n";
constexpr std::string_view kThreadClose = "</div>\n";
constexpr std::string_view kPageClose = "</body></html>\n";

void appendMessage(std::string& out, NameLookup& names, const slack::MessageRecord& message,
                   const DownloadedFiles& files) {
  std::string time = timeDisplay(oracle::slackTime(message.ts));
  std::string author = oracle::authorOf(names, message);
  std::string text = oracle::decodeText(names, message.text);
  out +=
      fmt::format("<div class=\"msg\"><span class=\"ts\">{}</span><span class=\"who\">{}</span>"
                  "<div class=\"text\">{}</div>",
                  oracle::htmlEscape(time), oracle::htmlEscape(author), oracle::htmlEscape(text));
  for (const auto& file : message.files) {
    if (auto local = files.find(file.id); local != files.end()) {
      // Paths were made with the platform's separator; a link always uses '/'.
      std::string href = local->second;
      std::replace(href.begin(), href.end(), '\\', '/');
      out += fmt::format("<div class=\"file\">\U0001F4CE <a href=\"{}\">{}</a></div>",
                         oracle::htmlEscape(href), oracle::htmlEscape(file.name));
    } else if (!file.name.empty()) {
      out += fmt::format("<div class=\"file\">\U0001F4CE {} (not downloaded)</div>",
                         oracle::htmlEscape(file.name));
    }
  }
  out += kMessageClose;
}

} // namespace

std::string htmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '\'': out += "&#39;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      default: out += c;
    }
  }
  return out;
}

Result<void> writeHTML(NameLookup& names, const std::filesystem::path& path, const History& history,
                       const convInfo& conv, const DownloadedFiles& files) {
  std::string title = oracle::htmlEscape(fmt::format("{}: {}", conv.Type, conv.Name));
  std::string out;
  out += kHeadBeforeTitle;
  out += title;
  out += kHeadAfterTitle;
  out += title;
  out += kHeadEnd;
  for (const auto& message : history.messages) {
    appendMessage(out, names, message, files);
    if (message.threadTs.empty() || message.threadTs != message.ts) {
      continue;
    }
    auto thread = history.threads.find(message.ts);
    if (thread == history.threads.end() || thread->second.empty()) {
      continue;
    }
    out += kThreadOpen;
    for (const auto& reply : thread->second) {
      appendMessage(out, names, reply, files);
    }
    out += kThreadClose;
  }
  out += kPageClose;
  return writeFileAtomic(path, out);
}

} // namespace qm::oracle
