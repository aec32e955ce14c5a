#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "slack/records.hpp"
#include "slack/records_codec.hpp"
#include "slack/records_tables.hpp"

// Pages of messages made by walking the record tables, for comparing the two ways a page is
// read (the direct decoder and the full one). Few texts a byte-level fuzzer makes are valid
// JSON, which is all the direct decoder reads; these pages mostly are, with the keys of the
// tables in any order, values of the right kind and now and then of a wrong one, repeated
// and unknown keys, escapes, white space and the odd forms of numbers and times.

namespace qm::fuzz {

// Where the choices come from: the bytes of a fuzzer's input (0 once they run out) or a
// pseudo-random sequence.
class Choices {
public:
  explicit Choices(std::string_view bytes) : m_bytes(bytes) {}
  explicit Choices(std::uint64_t seed) : m_state(seed | 1), m_random(true) {}

  // A number below `bound` (which is at least 1).
  std::uint32_t below(std::uint32_t bound) {
    std::uint32_t v = 0;
    if (m_random) {
      m_state ^= m_state << 13;
      m_state ^= m_state >> 7;
      m_state ^= m_state << 17;
      v = static_cast<std::uint32_t>(m_state >> 32);
    } else if (m_at < m_bytes.size()) {
      v = static_cast<unsigned char>(m_bytes[m_at++]);
      if (bound > 256 && m_at < m_bytes.size()) {
        v = v << 8 | static_cast<unsigned char>(m_bytes[m_at++]);
      }
    }
    return v % bound;
  }
  bool chance(std::uint32_t inEvery) { return below(inEvery) == 0; }

private:
  std::string_view m_bytes;
  std::size_t m_at = 0;
  std::uint64_t m_state = 0;
  bool m_random = false;
};

class PageMaker {
public:
  explicit PageMaker(Choices& c) : m_c(c) {}

  std::string page() {
    m_out.clear();
    m_out += "{";
    space();
    m_out += R"("ok":true,"messages":)";
    space();
    m_out += '[';
    const std::uint32_t count = m_c.below(4);
    for (std::uint32_t i = 0; i < count; ++i) {
      if (i > 0) {
        m_out += ',';
      }
      space();
      if (m_c.chance(20)) {
        m_out += "null";
      } else {
        record(slack::tables::kMessage, 0, {});
      }
    }
    m_out += ']';
    if (m_c.chance(2)) {
      m_out += R"(,"has_more":)";
      m_out += m_c.chance(2) ? "true" : "null";
    }
    if (m_c.chance(2)) {
      m_out += R"(,"response_metadata":{"next_cursor":)";
      text();
      m_out += '}';
    }
    space();
    m_out += '}';
    return m_out;
  }

private:
  using Field = slack::codec::Field;
  using Kind = slack::codec::Kind;

  // White space, now and then.
  void space() {
    if (m_c.chance(12)) {
      static constexpr std::string_view kSpaces[] = {" ", "\n  ", "\t", "\r\n"};
      m_out += kSpaces[m_c.below(4)];
    }
  }

  void key(std::string_view name) {
    m_out += '"';
    m_out += name;
    m_out += '"';
    space();
    m_out += ':';
    space();
  }

  void text() {
    static constexpr std::string_view kPieces[] = {
        "a",
        "word",
        "U01",
        "1700000000.000100",
        " ",
        "\\n",
        "\\\"",
        "\\\\",
        "\\/",
        "\\u00e9",
        "\\u003c",
        "\\ud83d\\ude00",
        "\\ud800",
        "\\u0001",
        "\\t",
        "é",
        "\xe2\x80\x94",
        "\xe2\x80\xa8",
        "<",
        "&",
        ">",
        "😀",
        "https://x/y?a=1&b=2",
        "\\u2028",
    };
    m_out += '"';
    const std::uint32_t n = m_c.below(6);
    for (std::uint32_t i = 0; i < n; ++i) {
      m_out += kPieces[m_c.below(std::size(kPieces))];
    }
    m_out += '"';
  }

  void number() {
    static constexpr std::string_view kNumbers[] = {"0",
                                                    "1",
                                                    "-1",
                                                    "42",
                                                    "1700000000",
                                                    "-0",
                                                    "1.5",
                                                    "1.50",
                                                    "1e3",
                                                    "2E-7",
                                                    "9223372036854775807",
                                                    "9223372036854775808",
                                                    "12345678901234567890",
                                                    "1e400",
                                                    "0.1",
                                                    "-12.25e+2"};
    m_out += kNumbers[m_c.below(std::size(kNumbers))];
  }

  // Any JSON value, `depth` levels down.
  void any(int depth) {
    switch (m_c.below(depth > 2 ? 4 : 6)) {
      case 0: m_out += "null"; return;
      case 1: m_out += m_c.chance(2) ? "true" : "false"; return;
      case 2: number(); return;
      case 3: text(); return;
      case 4: {
        m_out += '[';
        const std::uint32_t n = m_c.below(3);
        for (std::uint32_t i = 0; i < n; ++i) {
          m_out += i > 0 ? "," : "";
          any(depth + 1);
        }
        m_out += ']';
        return;
      }
      default: {
        m_out += '{';
        const std::uint32_t n = m_c.below(3);
        for (std::uint32_t i = 0; i < n; ++i) {
          m_out += i > 0 ? "," : "";
          key(m_c.chance(2) ? "a" : "b");
          any(depth + 1);
        }
        m_out += '}';
        return;
      }
    }
  }

  // The members of the record `schema`: some of its keys in table order or shuffled, now and
  // then one twice or one no table has. `first` is written first (a variant's "type").
  void record(const slack::codec::Schema& schema, int depth, std::string_view first) {
    m_out += '{';
    space();
    bool any = false;
    auto comma = [&] {
      if (any) {
        m_out += ',';
        space();
      }
      any = true;
    };
    if (!first.empty() && !m_c.chance(30)) {
      comma();
      key("type");
      m_out += '"';
      m_out += first;
      m_out += '"';
    }
    const std::size_t n = schema.fields.size();
    const std::uint32_t wanted =
        m_c.below(std::min<std::uint32_t>(12, static_cast<std::uint32_t>(n) + 1));
    const bool shuffled = m_c.chance(2);
    std::size_t at = m_c.below(static_cast<std::uint32_t>(n));
    for (std::uint32_t k = 0; k < wanted; ++k) {
      const Field& field = schema.fields[at];
      at = shuffled ? m_c.below(static_cast<std::uint32_t>(n)) : (at + 1 + m_c.below(3)) % n;
      if (field.key == "type" && !first.empty() && !m_c.chance(20)) {
        continue;
      }
      comma();
      key(m_c.chance(40) ? std::string_view("unknown") : field.key);
      value(field, depth + 1);
    }
    space();
    m_out += '}';
  }

  void value(const Field& field, int depth) {
    if (m_c.chance(14)) {
      m_out += "null";
      return;
    }
    if (m_c.chance(25) || depth > 5) {
      any(depth);
      return;
    }
    switch (field.kind) {
      case Kind::text: text(); return;
      case Kind::integer:
      case Kind::number: number(); return;
      case Kind::boolean: m_out += m_c.chance(2) ? "true" : "false"; return;
      case Kind::epoch:
      case Kind::numberLiteral:
        if (m_c.chance(2)) {
          number();
        } else {
          static constexpr std::string_view kQuoted[] = {
              "\"170\"", "\"null\"", "\"NULL\"", "\"1.5\"", "\"\"", "\"\\u0031\"", "\"-3\""};
          m_out += kQuoted[m_c.below(std::size(kQuoted))];
        }
        return;
      case Kind::record: record(*field.schema, depth, {}); return;
      case Kind::list:
      case Kind::profileFields: {
        if (m_c.chance(10)) {
          m_out += m_c.chance(2) ? "{}" : "[]";
          return;
        }
        m_out += '[';
        const std::uint32_t n = m_c.below(3);
        for (std::uint32_t i = 0; i < n; ++i) {
          m_out += i > 0 ? "," : "";
          space();
          value(*field.item, depth + 1);
        }
        m_out += ']';
        return;
      }
      case Kind::map: {
        m_out += '{';
        const std::uint32_t n = m_c.below(3);
        for (std::uint32_t i = 0; i < n; ++i) {
          m_out += i > 0 ? "," : "";
          key(m_c.chance(2) ? "C1" : "C0");
          value(*field.item, depth + 1);
        }
        m_out += '}';
        return;
      }
      case Kind::variant: {
        const auto& alternatives = field.variant->alternatives;
        if (alternatives.empty() || m_c.chance(12)) {
          record(slack::tables::kFileRefs, depth, "no_such_type");
          return;
        }
        const auto& alternative =
            alternatives[m_c.below(static_cast<std::uint32_t>(alternatives.size()))];
        record(*alternative.schema, depth, alternative.type);
        return;
      }
      case Kind::anyMap: any(depth); return;
    }
  }

  Choices& m_c;
  std::string m_out;
};

// Everything a caller can see of a decoded page, as one text.
inline std::string describePage(const Result<slack::MessagesPage>& page) {
  if (!page) {
    return "error: " + page.error().message();
  }
  std::string out =
      std::string("more ") + (page->hasMore ? "1" : "0") + " cursor " + page->nextCursor + "\n";
  for (const auto& m : page->messages) {
    out += m.json + "\n  " + m.ts + "|" + m.threadTs + "|" + m.user + "|" + m.username + "|" +
           m.botId + "|" + m.text + "|" + m.subtype + "|" + std::to_string(m.replyCount) + "\n";
    for (const auto& f : m.files) {
      out += "  file " + f.id + "|" + f.name + "|" + f.mimetype + "|" + f.urlPrivate + "|" +
             f.urlPrivateDownload + "|" + f.mode + "|" + (f.isExternal ? "1" : "0") + "\n";
    }
  }
  return out;
}

// Read `body` both ways. Return "" when the direct decoder leaves it to the full one or makes
// the same of it, else both results; `taken` tells whether the direct decoder read it.
inline std::string compareDirect(std::string_view body, bool& taken) {
  auto direct = slack::detail::decodeMessagesPageDirect(body);
  taken = direct.has_value();
  if (!taken) {
    return "";
  }
  std::string a = describePage(*direct);
  std::string b = describePage(slack::detail::decodeMessagesPageFull(body));
  return a == b ? "" : "direct: " + a + "\nfull:   " + b;
}

} // namespace qm::fuzz
