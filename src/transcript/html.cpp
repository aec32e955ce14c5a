#include "transcript/html.hpp"

#include <algorithm>

#include <fmt/core.h>

#include "core/files.hpp"
#include "core/timefmt.hpp"
#include "transcript/text.hpp"

namespace qm {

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

void appendMessage(std::string& out, Context& ctx, userCache& cache,
                   const slack::MessageRecord& message, const DownloadedFiles& files) {
  std::string time = timeDisplay(slackTime(message.ts));
  std::string author = authorOf(ctx, cache, message);
  std::string text = decodeText(ctx, cache, message.text);
  out += fmt::format(
      "<div class=\"msg\"><span class=\"ts\">{}</span><span class=\"who\">{}</span>"
      "<div class=\"text\">{}</div>",
      htmlEscape(time), htmlEscape(author), htmlEscape(text));
  for (const auto& file : message.files) {
    if (auto local = files.find(file.id); local != files.end()) {
      // Paths were made with the platform's separator; a link always uses '/'.
      std::string href = local->second;
      std::replace(href.begin(), href.end(), '\\', '/');
      out += fmt::format("<div class=\"file\">\U0001F4CE <a href=\"{}\">{}</a></div>",
                         htmlEscape(href), htmlEscape(file.name));
    } else if (!file.name.empty()) {
      out += fmt::format("<div class=\"file\">\U0001F4CE {} (not downloaded)</div>",
                         htmlEscape(file.name));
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
      case '&':
        out += "&amp;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

Result<void> writeHTML(Context& ctx, const std::filesystem::path& path, userCache& cache,
                       const History& history, const convInfo& conv,
                       const DownloadedFiles& files) {
  std::string title = htmlEscape(fmt::format("{}: {}", conv.Type, conv.Name));
  std::string out;
  out += kHeadBeforeTitle;
  out += title;
  out += kHeadAfterTitle;
  out += title;
  out += kHeadEnd;
  for (const auto& message : history.messages) {
    appendMessage(out, ctx, cache, message, files);
    if (message.threadTs.empty() || message.threadTs != message.ts) {
      continue;
    }
    auto thread = history.threads.find(message.ts);
    if (thread == history.threads.end() || thread->second.empty()) {
      continue;
    }
    out += kThreadOpen;
    for (const auto& reply : thread->second) {
      appendMessage(out, ctx, cache, reply, files);
    }
    out += kThreadClose;
  }
  out += kPageClose;
  return writeFileAtomic(path, out);
}

} // namespace qm
