// Slack's mark-up as the client shows it. Slack escapes '&', '<' and '>' in what people type,
// so a raw '<' starts one of its tokens (<url|label>, <@U123>, ...) and "&gt; " starts a quote.
// Bots may send raw text; whatever does not read as mark-up stays text.
#include "site/render.hpp"

#include <array>

#include "site/emoji.hpp"
#include "site/html.hpp"

namespace qm::site {

using namespace std::string_view_literals;

namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool isEmojiNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '+' || c == '\'';
}

// The quote marker at the start of a line: "&gt;" as Slack sends it, or a raw '>'.
std::size_t quoteMarker(std::string_view line) {
  if (line.starts_with("&gt;")) {
    return 4;
  }
  if (line.starts_with(">")) {
    return 1;
  }
  return 0;
}

// A delimiter of *bold*, _italic_ or ~strike~ at `i` opens a span when it follows the start,
// white space or punctuation and is followed by a character that is not white space.
bool opensSpan(std::string_view s, std::size_t i) {
  char d = s[i];
  if (i > 0 && (isWordChar(s[i - 1]) || s[i - 1] == d)) {
    return false;
  }
  return i + 1 < s.size() && !isSpace(s[i + 1]) && s[i + 1] != d;
}

// The span opened at `i` ends at the first same delimiter of the line that follows a character
// that is not white space and is not followed by a letter or digit; npos when there is none.
std::size_t closingDelimiter(std::string_view s, std::size_t i) {
  char d = s[i];
  for (std::size_t j = i + 2; j < s.size(); ++j) {
    if (s[j] == d && !isSpace(s[j - 1]) && (j + 1 == s.size() || !isWordChar(s[j + 1]))) {
      return j;
    }
  }
  return std::string_view::npos;
}

// The characters where inline mark-up may start.
constexpr auto kInline = [] {
  std::array<bool, 256> t{};
  for (char c : {'<', '`', '*', '_', '~', ':'}) {
    t[static_cast<unsigned char>(c)] = true;
  }
  return t;
}();

// Whether a token's target reads as a URL: a scheme, then no white space or quote.
bool looksLikeUrl(std::string_view target) {
  std::size_t i = 0;
  while (i < target.size() &&
         ((target[i] >= 'a' && target[i] <= 'z') || (target[i] >= 'A' && target[i] <= 'Z') ||
          (i > 0 && ((target[i] >= '0' && target[i] <= '9') || target[i] == '+' ||
                     target[i] == '.' || target[i] == '-')))) {
    ++i;
  }
  if (i == 0 || i >= target.size() || target[i] != ':') {
    return false;
  }
  for (char c : target) {
    if (isSpace(c) || c == '"' || c == '\'' || c == '<') {
      return false;
    }
  }
  return true;
}

} // namespace

std::string_view decodeEntities(std::string_view s, std::string& out) {
  if (s.find('&') == std::string_view::npos) {
    return s;
  }
  out.clear();
  for (std::size_t i = 0; i < s.size(); ++i) {
    std::string_view rest = s.substr(i);
    if (rest.starts_with("&amp;")) {
      out.push_back('&'), i += 4;
    } else if (rest.starts_with("&lt;")) {
      out.push_back('<'), i += 3;
    } else if (rest.starts_with("&gt;")) {
      out.push_back('>'), i += 3;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

void Renderer::text(std::string_view t) {
  appendEscaped(m_html, t);
  m_plain.append(t);
}

void Renderer::link(std::string_view url, std::string_view label) {
  if (label.empty()) {
    label = url;
  }
  if (!isSafeLink(url)) {
    text(label);
    return;
  }
  m_html.append("<a href=\""sv);
  appendEscaped(m_html, url);
  m_html.append("\">"sv);
  text(label);
  m_html.append("</a>"sv);
}

void Renderer::userMention(std::string_view id, std::string_view label) {
  std::string_view name = m_archive.userName(id);
  if (name.empty()) {
    name = label.empty() ? id : label;
  }
  m_html.append("<span class=\"mn\">"sv);
  text("@");
  text(name);
  m_html.append("</span>"sv);
}

void Renderer::channelMention(std::string_view id, std::string_view label) {
  // The name the archive knows is the one `list` shows; a label is what Slack wrote into the
  // text when the message was sent, and may be older.
  std::string_view name = m_archive.conversationName(id);
  if (name.empty()) {
    name = label;
  }
  if (name.empty()) {
    name = id;
  }
  m_html.append("<span class=\"mn\">"sv);
  text("#");
  text(name);
  m_html.append("</span>"sv);
}

void Renderer::emoji(std::string_view name, int skinTone, std::string_view unicode) {
  // The workspace's own emoji come first: one named like a standard emoji that came later
  // still shows as the workspace knew it.
  std::string_view standard;
  std::string_view file = m_archive.customEmojiFile(name, standard);
  if (!file.empty()) {
    m_html.append("<img class=\"em\" src=\""sv);
    m_html.append(m_toRoot);
    m_html.append("emoji/"sv);
    appendPathEncoded(m_html, file);
    m_html.append("\" alt=\":"sv);
    appendEscaped(m_html, name);
    m_html.append(":\" title=\":"sv);
    appendEscaped(m_html, name);
    m_html.append(":\">"sv);
    m_plain.append(":"sv).append(name).append(":");
    return;
  }
  std::string_view chars = standardEmoji(standard.empty() ? name : standard, skinTone);
  if (!chars.empty()) {
    m_html.append(chars);
    m_plain.append(chars);
    return;
  }
  std::size_t before = m_html.size();
  if (!unicode.empty() && appendUnicodeHex(m_html, unicode)) {
    m_plain.append(std::string_view(m_html).substr(before));
    return;
  }
  text(":");
  text(name);
  text(":");
}

// Text with Slack's three entities decoded; other '&' stay as they are.
void Renderer::decoded(std::string_view s) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      continue;
    }
    std::string_view rest = s.substr(i);
    std::string_view c;
    std::size_t len = 0;
    if (rest.starts_with("&lt;")) {
      c = "<", len = 4;
    } else if (rest.starts_with("&gt;")) {
      c = ">", len = 4;
    } else if (rest.starts_with("&amp;")) {
      c = "&", len = 5;
    } else {
      continue;
    }
    text(s.substr(start, i - start));
    text(c);
    start = i + len;
    i += len - 1;
  }
  text(s.substr(start));
}

void Renderer::markup(std::string_view s) {
  // Code blocks first: between two ``` nothing is mark-up.
  while (!s.empty()) {
    auto open = s.find("```");
    std::size_t close = open == std::string_view::npos ? open : s.find("```", open + 3);
    if (close == std::string_view::npos) {
      block(s);
      return;
    }
    auto before = s.substr(0, open);
    if (before.ends_with('\n')) {
      before.remove_suffix(1);
    }
    block(before);
    auto code = s.substr(open + 3, close - open - 3);
    if (code.starts_with('\n')) {
      code.remove_prefix(1);
    }
    m_html.append("<pre>"sv);
    m_plain.push_back(' ');
    // Links stay links in code; everything else is shown as typed.
    for (std::size_t i = 0; i < code.size();) {
      auto lt = code.find('<', i);
      auto gt = lt == std::string_view::npos ? lt : code.find('>', lt);
      if (gt == std::string_view::npos) {
        decoded(code.substr(i));
        break;
      }
      decoded(code.substr(i, lt - i));
      token(code.substr(lt + 1, gt - lt - 1));
      i = gt + 1;
    }
    m_html.append("</pre>"sv);
    m_plain.push_back(' ');
    s = s.substr(close + 3);
    if (s.starts_with('\n')) {
      s.remove_prefix(1);
    }
  }
}

// Lines outside code blocks: runs of lines that start with "&gt;" are a quote, and "&gt;&gt;&gt;"
// quotes the rest of the text.
void Renderer::block(std::string_view s) {
  while (!s.empty()) {
    auto eol = s.find('\n');
    std::string_view line = s.substr(0, eol);
    if (line.starts_with("&gt;&gt;&gt;") || line.starts_with(">>>")) {
      std::string_view rest = s.substr(line.starts_with(">>>") ? 3 : 12);
      if (rest.starts_with(' ')) {
        rest.remove_prefix(1);
      }
      m_html.append("<blockquote>"sv);
      inlineText(rest, 0);
      m_html.append("</blockquote>"sv);
      return;
    }
    if (quoteMarker(line) > 0) {
      m_html.append("<blockquote>"sv);
      bool first = true;
      while (!s.empty()) {
        eol = s.find('\n');
        line = s.substr(0, eol);
        std::size_t marker = quoteMarker(line);
        if (marker == 0) {
          break;
        }
        line.remove_prefix(marker);
        if (line.starts_with(' ')) {
          line.remove_prefix(1);
        }
        if (!first) {
          text("\n");
        }
        first = false;
        inlineText(line, 0);
        s = eol == std::string_view::npos ? std::string_view() : s.substr(eol + 1);
      }
      m_html.append("</blockquote>"sv);
      continue;
    }
    // Plain lines up to the next quote.
    std::size_t end = 0;
    for (;;) {
      auto next = s.find('\n', end);
      if (next == std::string_view::npos) {
        end = s.size();
        break;
      }
      if (quoteMarker(s.substr(next + 1)) > 0) {
        end = next;
        break;
      }
      end = next + 1;
    }
    inlineText(s.substr(0, end), 0);
    s = s.substr(end);
    if (s.starts_with('\n')) {
      s.remove_prefix(1);
    }
  }
}

void Renderer::inlineText(std::string_view s, int depth) {
  // Nothing inline spans a line break.
  for (;;) {
    auto nl = s.find('\n');
    inlineLine(s.substr(0, nl), depth);
    if (nl == std::string_view::npos) {
      return;
    }
    text("\n"sv);
    s.remove_prefix(nl + 1);
  }
}

void Renderer::inlineLine(std::string_view s, int depth) {
  std::size_t start = 0;
  auto flush = [&](std::size_t i) { decoded(s.substr(start, i - start)); };
  // The next '>' and '`' are looked for once and kept, and a delimiter with no closing one
  // is not looked for again: a line of many '<' or '*' takes one pass, not one per character.
  std::size_t nextGt = 0;
  std::size_t nextTick = 0;
  bool unclosed[3] = {false, false, false};
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (!kInline[static_cast<unsigned char>(c)]) {
      continue;
    }
    if (c == '<') {
      if (nextGt != std::string_view::npos && nextGt <= i) {
        nextGt = s.find('>', i + 1);
      }
      if (nextGt != std::string_view::npos && nextGt > i + 1) {
        flush(i);
        token(s.substr(i + 1, nextGt - i - 1));
        start = nextGt + 1;
        i = nextGt;
      }
    } else if (c == '`') {
      if (nextTick != std::string_view::npos && nextTick <= i) {
        nextTick = s.find('`', i + 1);
      }
      if (nextTick != std::string_view::npos && nextTick > i + 1) {
        std::size_t close = nextTick;
        flush(i);
        m_html.append("<code>"sv);
        std::string_view code = s.substr(i + 1, close - i - 1);
        for (std::size_t k = 0; k < code.size();) {
          auto lt = code.find('<', k);
          auto gt = lt == std::string_view::npos ? lt : code.find('>', lt);
          if (gt == std::string_view::npos) {
            decoded(code.substr(k));
            break;
          }
          decoded(code.substr(k, lt - k));
          token(code.substr(lt + 1, gt - lt - 1));
          k = gt + 1;
        }
        m_html.append("</code>"sv);
        start = close + 1;
        i = close;
      }
    } else if (c == '*' || c == '_' || c == '~') {
      int kind = c == '*' ? 0 : c == '_' ? 1 : 2;
      if (depth >= 6 || unclosed[kind] || !opensSpan(s, i)) {
        continue;
      }
      auto close = closingDelimiter(s, i);
      if (close == std::string_view::npos) {
        unclosed[kind] = true;
        continue;
      }
      flush(i);
      std::string_view tag = kind == 0 ? "b"sv : kind == 1 ? "i"sv : "s"sv;
      m_html.append("<"sv).append(tag).append(">"sv);
      inlineLine(s.substr(i + 1, close - i - 1), depth + 1);
      m_html.append("</"sv).append(tag).append(">"sv);
      start = close + 1;
      i = close;
    } else if (c == ':') {
      std::size_t j = i + 1;
      while (j < s.size() && j - i <= 100 && isEmojiNameChar(s[j])) {
        ++j;
      }
      if (j < s.size() && s[j] == ':' && j > i + 1) {
        std::string_view name = s.substr(i + 1, j - i - 1);
        int tone = 0;
        std::string_view after = s.substr(j + 1);
        if (after.starts_with("skin-tone-") && after.size() >= 12 && after[11] == ':' &&
            after[10] >= '1' && after[10] <= '6') {
          tone = after[10] - '0';
        }
        std::string_view standard;
        if (!standardEmoji(name).empty() || !m_archive.customEmojiFile(name, standard).empty() ||
            !standard.empty()) {
          flush(i);
          emoji(name, tone);
          start = j + 1 + (tone > 0 ? 12 : 0);
          i = start - 1;
        }
      }
    }
  }
  flush(s.size());
}

// What is between '<' and '>': a user, channel or special mention, or a link.
void Renderer::token(std::string_view content) {
  auto bar = content.find('|');
  std::string_view target = content.substr(0, bar);
  std::string_view label =
      bar == std::string_view::npos ? std::string_view() : content.substr(bar + 1);
  if (target.starts_with('@')) {
    userMention(target.substr(1), label);
  } else if (target.starts_with('#')) {
    channelMention(target.substr(1), label);
  } else if (target.starts_with('!')) {
    std::string_view what = target.substr(1);
    if (what == "here" || what == "channel" || what == "everyone") {
      m_html.append("<span class=\"mn\">"sv);
      text("@");
      text(what);
      m_html.append("</span>"sv);
    } else if (what.starts_with("subteam^")) {
      m_html.append("<span class=\"mn\">"sv);
      if (label.empty()) {
        text("@");
        text(what.substr(8));
      } else {
        decoded(label);
      }
      m_html.append("</span>"sv);
    } else {
      // <!date^...|fallback> and other commands: their fallback text.
      decoded(label.empty() ? what : label);
    }
  } else if (looksLikeUrl(target)) {
    // A link's target and label came with Slack's entities; the browser needs the plain URL.
    std::string_view url = decodeEntities(target, m_url);
    std::string_view shown = decodeEntities(label, m_label);
    link(url, shown.empty() ? url : shown);
  } else {
    // Not a token at all (a raw "<b>" from a bot, say): the whole thing is text.
    text("<");
    decoded(content);
    text(">");
  }
}

} // namespace qm::site
