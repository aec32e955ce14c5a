/*
 * Builds an HTML transcript by appending pieces to a string the caller owns, which is never
 * cleared here. The caller writes the head once, then an entry per message, and ends with
 * kHtmlPageClose from the header. Text that comes from the conversation goes through
 * appendHtmlEscaped, while the markup around it is fixed.
 */
#include "transcript/html.hpp"

#include <array>

#include "transcript/scan.hpp"

namespace qm {

namespace {

// The page's head with its own style sheet, so that the page needs nothing from outside.
// The title goes between the pieces, once in <title> and once in <h1>.
constexpr std::string_view kHeadBeforeTitle =
    "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>";
// The class names must match those written by appendHtmlEntry and kHtmlThreadOpen. Line breaks in
// a message show only because of pre-wrap on .text, as the entry writes them unchanged.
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
constexpr std::string_view kFileOpen = "<div class=\"file\">\U0001F4CE ";

// The escape of each byte that has one; the others stand for themselves.
constexpr std::array<std::string_view, 256> kEscapes = [] {
  // Bytes not set below map to an empty view, so this list and the bytes given to findByte in
  // appendHtmlEscaped must agree. A byte searched for but not set here would vanish from the page.
  std::array<std::string_view, 256> escapes{};
  escapes[static_cast<unsigned char>('&')] = "&amp;";
  escapes[static_cast<unsigned char>('\'')] = "&#39;";
  escapes[static_cast<unsigned char>('<')] = "&lt;";
  escapes[static_cast<unsigned char>('>')] = "&gt;";
  escapes[static_cast<unsigned char>('"')] = "&#34;";
  return escapes;
}();

void appendTitle(std::string& out, const Heading& heading) {
  appendHtmlEscaped(out, heading.type);
  out.append(": ");
  appendHtmlEscaped(out, heading.name);
}

} // namespace

void appendHtmlEscaped(std::string& out, std::string_view text) {
  // Runs of bytes that need no escape are copied whole.
  std::size_t pos = 0;
  // For "a<b" the stop is at 1: "a" and "&lt;" are appended, pos becomes 2, and "b" follows after
  // the loop. All five bytes are ASCII, so a multi-byte UTF-8 character is never split.
  for (auto at = findByte<'&', '\'', '<', '>', '"'>(text, 0); at < text.size();
       at = findByte<'&', '\'', '<', '>', '"'>(text, pos)) {
    out.append(text.data() + pos, at - pos);
    out.append(kEscapes[static_cast<unsigned char>(text[at])]);
    pos = at + 1;
  }
  out.append(text.data() + pos, text.size() - pos);
}

std::string htmlEscape(std::string_view text) {
  std::string out;
  // Only a lower bound, since escapes make the text longer.
  out.reserve(text.size());
  appendHtmlEscaped(out, text);
  return out;
}

void appendHtmlHead(std::string& out, const Heading& heading) {
  out.append(kHeadBeforeTitle);
  appendTitle(out, heading);
  out.append(kHeadAfterTitle);
  appendTitle(out, heading);
  out.append(kHeadEnd);
}

void appendHtmlEntry(std::string& out, const EntryParts& parts, const slack::MessageRecord& message,
                     const FileLinks& files) {
  out.append("<div class=\"msg\"><span class=\"ts\">");
  appendHtmlEscaped(out, parts.time);
  out.append("</span><span class=\"who\">");
  appendHtmlEscaped(out, parts.author);
  out.append("</span><div class=\"text\">");
  appendHtmlEscaped(out, parts.text);
  out.append("</div>");
  slack::forEachShownFile(message, [&](const slack::FileView& file) {
    if (auto local = files.find(file.id); local != files.end()) {
      out.append(kFileOpen);
      out.append("<a href=\"");
      // Paths were made with the platform's separator; a link always uses '/'.
      std::size_t start = out.size();
      appendHtmlEscaped(out, local->second);
      // Starts at an index, not a pointer, because appending may move the string. Beginning at
      // `start` leaves backslashes in the message's text alone.
      for (std::size_t i = start; i < out.size(); ++i) {
        if (out[i] == '\\') {
          out[i] = '/';
        }
      }
      out.append("\">");
      appendHtmlEscaped(out, file.name);
      out.append("</a></div>");
    } else if (!file.name.empty()) {
      out.append(kFileOpen);
      appendHtmlEscaped(out, file.name);
      out.append(" (not downloaded)</div>");
    }
  });
  // Closes the message's div after the files, so that they stay inside it.
  out.append(kMessageClose);
}

} // namespace qm
