// Rich text, the block form of what people type in Slack's composer: sections of styled text,
// lists (ordered or bulleted, nested by their indent), quotes and preformatted blocks.
#include "site/render.hpp"

#include "site/html.hpp"

namespace qm::site {

using namespace std::string_view_literals;

namespace {

// An element without a "style" object counts as unstyled.
bool styled(element e, std::string_view style) {
  auto s = obj(e, "style");
  return s && flag(*s, style);
}

} // namespace

// The label Slack gave `id` in the message's mark-up, as in "<!subteam^S1|@core>" (prefix
// "!subteam^") or "<#C1|general>" (prefix "#"); "" when it has none.
std::string_view Renderer::labelInText(std::string_view prefix, std::string_view id) {
  // The mark-up is scanned once per message, and only when a channel or user group first asks for
  // a label; the flag is set before the scan, so a text without labels is not read again either.
  if (!m_labelsRead) {
    m_labelsRead = true;
    std::string_view t = m_messageText;
    for (auto at = t.find('<'); at != std::string_view::npos; at = t.find('<', at + 1)) {
      auto end = t.find('>', at);
      // A '<' that is never closed ends the scan; labels found before it stay usable.
      if (end == std::string_view::npos) {
        break;
      }
      std::string_view token = t.substr(at + 1, end - at - 1);
      auto bar = token.find('|');
      if (bar != std::string_view::npos) {
        // For "<#C1|general>" the key is "#C1" and the value "general", both views into the
        // message text. A token without a bar adds nothing, and of two labels for one key the
        // first stays.
        m_labels.emplace(token.substr(0, bar), token.substr(bar + 1));
      }
      at = end;
    }
  }
  // Prefix and id are joined in a member buffer to form the key as the scan stored it, "#" and
  // "C1" giving "#C1".
  m_scratchKey.assign(prefix).append(id);
  auto it = m_labels.find(m_scratchKey);
  return it == m_labels.end() ? std::string_view() : it->second;
}

// A section's last line break before a list, quote or block, which start on a line of their
// own anyway: kept, it would show as an empty line.
void Renderer::dropLineBreak() {
  // Only the HTML loses the break; the plain text keeps its own, so words before and after the
  // list or quote stay apart in search.
  if (!m_html.empty() && m_html.back() == '\n') {
    m_html.pop_back();
  }
}

// Renders the elements in order, each wrapped in its own style tags. With `asCode` the four styles
// are ignored, since the caller has already opened a <pre>, but links, mentions and emoji are
// still rendered as such.
void Renderer::richElements(element list, bool asCode) {
  array elements;
  if (list.get(elements) != simdjson::SUCCESS) {
    return;
  }
  for (element e : elements) {
    std::string_view type = str(e, "type");
    bool b = !asCode && styled(e, "bold");
    bool i = !asCode && styled(e, "italic");
    bool s = !asCode && styled(e, "strike");
    bool code = !asCode && styled(e, "code");
    // Tags open in the order b, i, s, code and must close in the reverse order below to nest
    // properly.
    if (b) {
      tag("<b>"sv);
    }
    if (i) {
      tag("<i>"sv);
    }
    if (s) {
      tag("<s>"sv);
    }
    if (code) {
      tag("<code>"sv);
    }
    if (type == "text") {
      text(str(e, "text"));
    } else if (type == "link") {
      link(str(e, "url"), str(e, "text"));
    } else if (type == "user") {
      userMention(str(e, "user_id"), {});
    } else if (type == "channel") {
      std::string_view id = str(e, "channel_id");
      channelMention(id, labelInText("#", id));
    } else if (type == "usergroup") {
      std::string_view id = str(e, "usergroup_id");
      std::string_view label = labelInText("!subteam^", id);
      tag("<span class=\"mn\">"sv);
      if (label.empty()) {
        text("@");
        text(id);
      } else {
        // The label comes from mark-up, so its entities are decoded before text() escapes it:
        // "R&amp;D" would otherwise show its entity literally.
        text(decodeEntities(label, m_label));
      }
      tag("</span>"sv);
    } else if (type == "emoji") {
      auto tone = num(e, "skin_tone");
      emoji(str(e, "name"), tone ? static_cast<int>(*tone) : 0, str(e, "unicode"));
    } else if (type == "broadcast") {
      tag("<span class=\"mn\">"sv);
      text("@");
      text(str(e, "range"));
      tag("</span>"sv);
    } else if (type == "date") {
      std::string_view fallback = str(e, "fallback");
      // The fallback is the date already written out as words; "text" serves only when it is
      // empty.
      text(fallback.empty() ? str(e, "text") : fallback);
    } else if (type == "team") {
      text(str(e, "team_id"));
    } else if (type == "color") {
      text(str(e, "value"));
    } else {
      // An element of a kind we do not know: its text, if it has one.
      text(str(e, "text"));
    }
    if (code) {
      tag("</code>"sv);
    }
    if (s) {
      tag("</s>"sv);
    }
    if (i) {
      tag("</i>"sv);
    }
    if (b) {
      tag("</b>"sv);
    }
  }
}

void Renderer::richSection(element section, bool asCode) {
  element elements;
  if (section["elements"].get(elements) == simdjson::SUCCESS) {
    richElements(elements, asCode);
  }
}

bool Renderer::richText(element blocks, std::string_view messageText) {
  array list;
  if (blocks.get(list) != simdjson::SUCCESS) {
    return false;
  }
  // The entries of m_labels are views into the previous message's text, so they are cleared before
  // this message's labels can be looked up.
  m_messageText = messageText;
  m_labels.clear();
  m_labelsRead = false;
  bool any = false;
  for (element block : list) {
    if (str(block, "type") != "rich_text") {
      continue;
    }
    // Set before the elements are looked at: a rich_text block without any still makes the result
    // true.
    any = true;
    auto parts = arr(block, "elements");
    if (!parts) {
      continue;
    }
    for (element part : *parts) {
      std::string_view type = str(part, "type");
      if (type == "rich_text_section") {
        richSection(part, false);
      } else if (type == "rich_text_list") {
        dropLineBreak();
        bool ordered = str(part, "style") == "ordered";
        auto indent = num(part, "indent").value_or(0);
        // Kept within 0 to 8, so the class is one of l0 to l8 whatever the archive says.
        indent = indent < 0 ? 0 : indent > 8 ? 8 : indent;
        tag(ordered ? "<ol class=\"l" : "<ul class=\"l");
        appendNumber(m_html, indent);
        tag("\""sv);
        // "offset" counts the items that come before this list, while HTML's start is the first
        // number shown: offset 2 gives start="3". Bulleted lists and offsets of zero or less get
        // no start.
        if (auto offset = num(part, "offset"); ordered && offset && *offset > 0) {
          tag(" start=\""sv);
          appendNumber(m_html, *offset + 1);
          tag("\""sv);
        }
        tag(">"sv);
        if (auto items = arr(part, "elements")) {
          for (element item : *items) {
            tag("<li>"sv);
            richSection(item, false);
            tag("</li>"sv);
            // The tags leave no trace in the plain text, so a line break there keeps the last word
            // of one item from joining the first of the next.
            m_plain.push_back('\n');
          }
        }
        tag(ordered ? "</ol>" : "</ul>");
      } else if (type == "rich_text_quote") {
        dropLineBreak();
        tag("<blockquote>"sv);
        richSection(part, false);
        tag("</blockquote>"sv);
        m_plain.push_back('\n');
      } else if (type == "rich_text_preformatted") {
        dropLineBreak();
        tag("<pre>"sv);
        richSection(part, true);
        tag("</pre>"sv);
        m_plain.push_back('\n');
      } else {
        // A part of an unknown kind is rendered like a section, so that its words are not lost.
        richSection(part, false);
      }
    }
  }
  m_messageText = {};
  return any;
}

} // namespace qm::site
