#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "transcript/text.hpp"

namespace qm {

// Escape & ' < > " for HTML, in one pass.
std::string htmlEscape(std::string_view text);

// Append `text` to `out` escaped as htmlEscape does.
void appendHtmlEscaped(std::string& out, std::string_view text);

// The end of the page, and the frame around a thread's replies.
inline constexpr std::string_view kHtmlPageClose = "</body></html>\n";
inline constexpr std::string_view kHtmlThreadOpen = "<div class=\"thread\">\n";
inline constexpr std::string_view kHtmlThreadClose = "</div>\n";

// Append the page's head, with its own style sheet and the conversation's title, to `out`.
void appendHtmlHead(std::string& out, const Heading& heading);

// File id to the path of its copy relative to the conversation's folder ("files/<id>-<name>").
using FileLinks = std::map<std::string, std::string>;

// Append the page's entry of `message` made of `parts` to `out`: its time, author, text and
// files, those among `files` as links.
void appendHtmlEntry(std::string& out, const EntryParts& parts, const slack::MessageRecord& message,
                     const FileLinks& files);

} // namespace qm
