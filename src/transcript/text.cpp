#include "transcript/text.hpp"

#include "core/timefmt.hpp"
#include "transcript/scan.hpp"

namespace qm {

namespace {

// One piece of mark-up found in a text: where it ends, what stands before the '|' and the
// label after it (empty when there is none, as when it is empty).
struct Markup {
  std::size_t end = 0;
  std::string_view name;
  std::string_view label;
};

bool isUpperOrDigit(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isLowerOrUnderscore(char c) {
  return (c >= 'a' && c <= 'z') || c == '_';
}

// The end of a piece of mark-up whose name runs from `from` to `to`: a '>' right after the
// name, or a '|' and a label up to the first '>'. A name stops at the first byte it may not
// hold, so giving back part of it never lets the rest match: this is the only way to end.
bool close(std::string_view text, std::size_t from, std::size_t to, Markup& found) {
  if (to == from || to >= text.size()) {
    return false;
  }
  found.name = text.substr(from, to - from);
  if (text[to] == '>') {
    found.label = {};
    found.end = to + 1;
    return true;
  }
  if (text[to] != '|') {
    return false;
  }
  auto gt = findByte<'>'>(text, to + 1);
  if (gt == text.size()) {
    return false;
  }
  found.label = text.substr(to + 1, gt - to - 1);
  found.end = gt + 1;
  return true;
}

// The index past the run of bytes from `at` that `allowed` accepts.
template <class Allowed>
std::size_t runEnd(std::string_view text, std::size_t at, Allowed allowed) {
  while (at < text.size() && allowed(text[at])) {
    ++at;
  }
  return at;
}

// "<" and a sigil, then one of two kinds letters and at least one of A-Z 0-9, then '>' or
// "|label>": a user ("<@", U or W) or a channel ("<#", C or G).
template <char First, char Second>
bool matchId(std::string_view text, std::size_t at, Markup& found) {
  std::size_t from = at + 2;
  if (from >= text.size() || (text[from] != First && text[from] != Second)) {
    return false;
  }
  std::size_t to = runEnd(text, from + 1, isUpperOrDigit);
  return to > from + 1 && close(text, from, to, found);
}

constexpr auto matchUser = matchId<'U', 'W'>;
constexpr auto matchChannel = matchId<'C', 'G'>;

// "<http://" or "<https://", at least one byte that is neither '|' nor '>', then '>' or
// "|label>": a link; its name is the whole address.
bool matchLink(std::string_view text, std::size_t at, Markup& found) {
  std::string_view rest = text.substr(at + 5);
  std::size_t from = at + 1;
  std::size_t address;
  if (rest.starts_with("://")) {
    address = at + 8;
  } else if (rest.starts_with("s://")) {
    address = at + 9;
  } else {
    return false;
  }
  std::size_t to = runEnd(text, address, [](char c) { return c != '|' && c != '>'; });
  return to > address && close(text, from, to, found);
}

// "<!" then at least one of a-z _, then '>' or "|label>": @here, @channel and the like.
bool matchSpecial(std::string_view text, std::size_t at, Markup& found) {
  std::size_t from = at + 2;
  std::size_t to = runEnd(text, from, isLowerOrUnderscore);
  return close(text, from, to, found);
}

// Replace every piece of mark-up that `match` finds where `lead` (which begins with '<')
// stands in `text`, from left to right, by what `replace` appends for it to `out`;
// replacements are not searched again. Returns false, with `out` untouched, when nothing
// matched: the text stays as it is.
template <class Match, class Replace>
bool replaceAll(std::string_view text, std::string_view lead, std::string& out, Match match,
                Replace replace) {
  std::size_t pos = 0;
  bool any = false;
  Markup found;
  for (auto at = findByte<'<'>(text, 0); at < text.size(); at = findByte<'<'>(text, at)) {
    if (at + 1 >= text.size() || text[at + 1] != lead[1] || !text.substr(at).starts_with(lead) ||
        !match(text, at, found)) {
      ++at;
      continue;
    }
    if (!any) {
      out.clear();
      any = true;
    }
    out.append(text.data() + pos, at - pos);
    replace(out, found);
    pos = found.end;
    at = pos;
  }
  if (any) {
    out.append(text.data() + pos, text.size() - pos);
  }
  return any;
}

// Whether `text` begins with `entity`, compared byte by byte: a library call costs more.
template <std::size_t N> bool entityAt(std::string_view text, const char (&entity)[N]) {
  if (text.size() < N - 1) {
    return false;
  }
  for (std::size_t i = 1; i < N - 1; ++i) {
    if (text[i] != entity[i]) {
      return false;
    }
  }
  return true;
}

// Decode &lt; &gt; and &amp; into `out`, one after the other in a single scan; false when
// there is none. Each of the three starts with the only '&' it holds and they differ in the
// next byte, so no two overlap and none is made by decoding another: a single scan finds
// what replacing them in turn would, and "&amp;lt;" still ends as "&lt;".
bool decodeEntities(std::string_view text, std::string& out) {
  std::size_t pos = 0;
  bool any = false;
  for (auto at = findByte<'&'>(text, 0); at < text.size(); at = findByte<'&'>(text, at)) {
    std::string_view rest = text.substr(at);
    char plain;
    std::size_t length;
    if (entityAt(rest, "&lt;")) {
      plain = '<';
      length = 4;
    } else if (entityAt(rest, "&gt;")) {
      plain = '>';
      length = 4;
    } else if (entityAt(rest, "&amp;")) {
      plain = '&';
      length = 5;
    } else {
      ++at;
      continue;
    }
    if (!any) {
      out.clear();
      any = true;
    }
    out.append(text.data() + pos, at - pos);
    out.push_back(plain);
    pos = at + length;
    at = pos;
  }
  if (any) {
    out.append(text.data() + pos, text.size() - pos);
  }
  return any;
}

// Append `text` to `out` with each line after the first led by `prefix` and four spaces.
void appendLines(std::string& out, std::string_view text, std::string_view prefix) {
  for (auto nl = findByte<'\n'>(text, 0); nl < text.size(); nl = findByte<'\n'>(text, 0)) {
    out.append(text.data(), nl + 1);
    out.append(prefix);
    out.append("    ");
    text.remove_prefix(nl + 1);
  }
  out.append(text);
}

} // namespace

std::string_view TextDecoder::decode(NameLookup& names, std::string_view text) {
  // The passes run in turn, each over what the one before made: a name put in by the first
  // may hold mark-up that a later one decodes. A pass that finds nothing copies nothing.
  std::string_view current = text;
  auto pass = [&](auto&& run) {
    std::string& out = current.data() == m_front.data() ? m_back : m_front;
    if (run(current, out)) {
      current = out;
    }
  };
  if (current.find('<') == std::string_view::npos) {
    pass(decodeEntities);
    return current;
  }
  pass([&](std::string_view in, std::string& out) {
    return replaceAll(in, "<@", out, matchUser, [&](std::string& to, const Markup& m) {
      to.push_back('@');
      to.append(names.user(std::string(m.name)));
    });
  });
  pass([](std::string_view in, std::string& out) {
    return replaceAll(in, "<#", out, matchChannel, [](std::string& to, const Markup& m) {
      to.push_back('#');
      to.append(m.label.empty() ? m.name : m.label);
    });
  });
  pass([](std::string_view in, std::string& out) {
    return replaceAll(in, "<http", out, matchLink, [](std::string& to, const Markup& m) {
      if (!m.label.empty() && m.label != m.name) {
        to.append(m.label);
        to.append(" (");
        to.append(m.name);
        to.push_back(')');
      } else {
        to.append(m.name);
      }
    });
  });
  pass([](std::string_view in, std::string& out) {
    return replaceAll(in, "<!", out, matchSpecial, [](std::string& to, const Markup& m) {
      to.push_back('@');
      to.append(m.label.empty() ? m.name : m.label);
    });
  });
  pass(decodeEntities);
  return current;
}

std::string decodeText(NameLookup& names, std::string_view text) {
  TextDecoder decoder;
  return std::string(decoder.decode(names, text));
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

void appendTextHeader(std::string& out, const Heading& heading) {
  out.append(heading.type);
  out.append(": ");
  out.append(heading.name);
  out.append(" (");
  out.append(heading.id);
  out.append(")\n\n");
}

void appendTextEntry(std::string& out, std::string_view prefix, const EntryParts& parts,
                     const slack::MessageRecord& message) {
  out.append(prefix);
  out.push_back('[');
  out.append(parts.time);
  out.append("] ");
  out.append(parts.author);
  out.append(": ");
  // The body's lines, file marks included, continue under the entry's own prefix.
  appendLines(out, parts.text, prefix);
  bool empty = parts.text.empty();
  slack::forEachShownFile(message, [&](const slack::FileView& file) {
    if (!empty) {
      out.push_back(' ');
    }
    out.append("(file: ");
    appendLines(out, file.name, prefix);
    out.push_back(')');
    empty = false;
  });
}

std::string renderMessage(NameLookup& names, std::string_view prefix,
                          const slack::MessageRecord& message) {
  std::string time = timeDisplay(slackTime(message.ts));
  std::string author = authorOf(names, message);
  TextDecoder decoder;
  std::string out;
  appendTextEntry(out, prefix, {time, author, decoder.decode(names, message.text)}, message);
  return out;
}

} // namespace qm
