#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "site/archive.hpp"
#include "site/dom.hpp"

namespace qm::site {

// Renders message texts into a page: HTML into `html`, and the same words as plain text into
// `plain` (what search finds and shows). Every text from the archive is escaped; links are made
// only for http, https and mailto; emoji images only from the archive's emoji folder, reached
// from the page through `toRoot` ("../" for the pages in site/).
// `s` with Slack's three entities (&lt; &gt; &amp;) decoded: `s` itself when it has none, else
// the text decoded into `scratch`.
std::string_view decodeEntities(std::string_view s, std::string& scratch);

class Renderer {
public:
  Renderer(const Archive& archive, std::string& html, std::string& plain,
           std::string_view toRoot = "../")
      : m_archive(archive), m_html(html), m_plain(plain), m_toRoot(toRoot) {}

  // Slack's mark-up ("mrkdwn"): *bold*, _italic_, ~strike~, `code`, ```blocks```, "> " quotes,
  // <links|labels>, <@user>, <#channel>, <!here>, <!subteam^...>, <!date^...>, :emoji:, and
  // the entities &lt; &gt; &amp;.
  void markup(std::string_view text);

  // The rich_text blocks of `blocks`; `text` is the message's mark-up, where the labels of
  // user groups and channels are looked up. Return false when there is no rich_text block.
  bool richText(element blocks, std::string_view text);

  // Emoji `name` in skin tone `skinTone`: its character(s), else the characters of `unicode`
  // (rich text's hex form), else the custom emoji's image, else ":name:".
  void emoji(std::string_view name, int skinTone = 0, std::string_view unicode = {});

  // Text from the archive, escaped.
  void text(std::string_view t);
  // Markup of the page's own.
  void tag(std::string_view t) { m_html.append(t); }

  // A link to `url` showing `label` (the URL when empty), or only the label when the URL is
  // not one that may be a link.
  void link(std::string_view url, std::string_view label);
  void userMention(std::string_view id, std::string_view label);
  // A mention of conversation `id`: the name the archive knows, else `label`, else the id.
  void channelMention(std::string_view id, std::string_view label);

  std::string& html() { return m_html; }
  std::string& plain() { return m_plain; }

private:
  void block(std::string_view text);
  void inlineText(std::string_view s, int depth);
  void inlineLine(std::string_view s, int depth);
  void token(std::string_view content);
  void decoded(std::string_view s);
  void richElements(element list, bool asCode);
  void richSection(element section, bool asCode);
  void dropLineBreak();
  std::string_view labelInText(std::string_view prefix, std::string_view id);

  const Archive& m_archive;
  std::string& m_html;
  std::string& m_plain;
  std::string_view m_toRoot;
  std::string_view m_messageText;
  // The labels of the message's tokens ("#C1" -> "general", "!subteam^S1" -> "@core"), read
  // from m_messageText when rich text first asks for one.
  std::unordered_map<std::string_view, std::string_view> m_labels;
  bool m_labelsRead = false;
  std::string m_scratchKey;
  std::string m_url; // scratch buffers of decoded link targets and labels
  std::string m_label;
};

} // namespace qm::site
