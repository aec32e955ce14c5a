#include "slack/records_direct.hpp"

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "slack/records_codec_detail.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

// Each reader below does what the same part of Decoder does, for the inputs it accepts; where
// Decoder would fail, or would need a repair of the text, it gives up instead.

namespace qm::slack::codec {

using namespace std::string_view_literals;

namespace {

// Deeper values give up: Decoder refuses records nested more than 256 levels deep, and this
// keeps well clear of that.
constexpr std::size_t kMaxDepth = 200;

// Counts the levels of values being read.
struct Nesting {
  std::size_t& level;
  explicit Nesting(std::size_t& l) : level(l) { ++level; }
  ~Nesting() { --level; }
  Nesting(const Nesting&) = delete;
  Nesting& operator=(const Nesting&) = delete;
};

// The first quote, backslash or control character from `q` on, or `end`.
const char* nextStop(const char* q, const char* end) {
#ifdef __SSE2__
  const __m128i below = _mm_set1_epi8(0x1F);
  while (end - q >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, below), below),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')),
                                                  _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (mask != 0) {
      return q + __builtin_ctz(mask);
    }
    q += 16;
  }
#endif
  while (q < end && *q != '"' && *q != '\\' && static_cast<unsigned char>(*q) >= 0x20) {
    ++q;
  }
  return q;
}

} // namespace

DirectDecoder& threadDirectDecoder() {
  thread_local DirectDecoder decoder;
  return decoder;
}

bool DirectDecoder::start(std::string_view body) {
  m_p = body.data();
  m_end = body.data() + body.size();
  m_failed = false;
  m_nesting = 0;
  if (!simdjson::validate_utf8(body.data(), body.size())) {
    return giveUp();
  }
  whitespace();
  return true;
}

bool DirectDecoder::finish() {
  whitespace();
  return !m_failed && m_p == m_end;
}

bool DirectDecoder::literal(std::string_view word) {
  if (static_cast<std::size_t>(m_end - m_p) < word.size() ||
      std::string_view(m_p, word.size()) != word) {
    return giveUp();
  }
  m_p += word.size();
  return true;
}

bool DirectDecoder::null() {
  if (peek() != 'n') {
    return false;
  }
  return literal("null");
}

bool DirectDecoder::beginObject() {
  if (peek() != '{') {
    return giveUp();
  }
  ++m_p;
  return true;
}

bool DirectDecoder::beginArray() {
  if (peek() != '[') {
    return giveUp();
  }
  ++m_p;
  return true;
}

// Before a member or element: white space, then the end of the container (`close`) or, after
// the first one, a comma. Whether one more member or element comes.
[[gnu::always_inline]] inline bool DirectDecoder::more(bool& first, char close) {
  if (m_failed) {
    return false;
  }
  whitespace();
  const char c = peek();
  if (c == close) {
    ++m_p;
    return false;
  }
  if (!first) {
    if (c != ',') {
      return giveUp();
    }
    ++m_p;
    whitespace();
  }
  first = false;
  return true;
}

bool DirectDecoder::nextMember(bool& first, std::string_view& name) {
  return member(first, name);
}

bool DirectDecoder::nextElement(bool& first) {
  return more(first, ']');
}

// A member's key and the colon after it; the value's first byte is next.
[[gnu::always_inline]] inline bool DirectDecoder::key(std::string_view& name) {
  if (peek() != '"') {
    return giveUp();
  }
  const char* start = m_p + 1;
  const char* q = nextStop(start, m_end);
  if (q >= m_end || *q != '"') {
    return giveUp(); // an escape or a control character in a key, or no end
  }
  name = std::string_view(start, static_cast<std::size_t>(q - start));
  m_p = q + 1;
  whitespace();
  if (peek() != ':') {
    return giveUp();
  }
  ++m_p;
  whitespace();
  return true;
}

// The whole token of the string that comes next, quotes included. A control character in it
// gives up: simdjson refuses the whole text for one.
bool DirectDecoder::stringToken(std::string_view& token) {
  if (peek() != '"') {
    return giveUp();
  }
  const char* q = m_p + 1;
  for (;;) {
    q = nextStop(q, m_end);
    if (q >= m_end || static_cast<unsigned char>(*q) < 0x20) {
      return giveUp();
    }
    if (*q == '"') {
      break;
    }
    if (m_end - q < 2 || static_cast<unsigned char>(q[1]) < 0x20) {
      return giveUp();
    }
    q += 2; // an escape: its second byte is no end
  }
  token = std::string_view(m_p, static_cast<std::size_t>(q + 1 - m_p));
  m_p = q + 1;
  return true;
}

// The number that comes next, which must be JSON's to the letter.
bool DirectDecoder::numberToken(std::string_view& token) {
  const std::size_t length =
      json::numberLength(std::string_view(m_p, static_cast<std::size_t>(m_end - m_p)));
  if (length == 0) {
    return giveUp();
  }
  token = std::string_view(m_p, length);
  m_p += length;
  return true;
}

bool DirectDecoder::skipString() {
  std::string_view token;
  return stringToken(token);
}

bool DirectDecoder::skip() {
  return skipValue(0);
}

bool DirectDecoder::skipValue(std::size_t depth) {
  if (depth > kMaxDepth) {
    return giveUp();
  }
  switch (peek()) {
    case '"': return skipString();
    case 't': return literal("true");
    case 'f': return literal("false");
    case 'n': return literal("null");
    case '{': {
      ++m_p;
      bool first = true;
      while (more(first, '}')) {
        // Keys of values passed over may have escapes.
        if (!skipString()) {
          return false;
        }
        whitespace();
        if (peek() != ':') {
          return giveUp();
        }
        ++m_p;
        whitespace();
        if (!skipValue(depth + 1)) {
          return false;
        }
      }
      return !m_failed;
    }
    case '[': {
      ++m_p;
      bool first = true;
      while (more(first, ']')) {
        if (!skipValue(depth + 1)) {
          return false;
        }
      }
      return !m_failed;
    }
    default: {
      std::string_view token;
      return numberToken(token);
    }
  }
}

bool DirectDecoder::readBool(bool& out) {
  switch (peek()) {
    case 'n': out = false; return literal("null");
    case 't': out = true; return literal("true");
    case 'f': out = false; return literal("false");
    default: return giveUp();
  }
}

bool DirectDecoder::readText(std::string& out) {
  if (peek() == 'n') {
    out.clear();
    return literal("null");
  }
  std::string_view text;
  if (!textOf(text)) {
    return false;
  }
  out.assign(text);
  return true;
}

// The text of the string that comes next, unescaped (into m_text when it has escapes).
bool DirectDecoder::textOf(std::string_view& text) {
  std::string_view token;
  std::string_view content;
  bool escaped = false;
  if (!stringToken(token) || !json::stringToken(token, content, escaped)) {
    return giveUp();
  }
  text = content;
  if (escaped) {
    m_text.clear();
    if (!json::unescape(content, m_text)) {
      return giveUp();
    }
    text = m_text;
  }
  return true;
}

bool DirectDecoder::recordExact(const Schema& schema, std::string& out, ViewSink* sink) {
  m_record.clear();
  if (peek() == 'n') {
    if (!literal("null")) {
      return false;
    }
    Decoder::zeroRecord(schema, m_record);
  } else if (peek() != '{' || !recordFromObject(schema, m_record, sink, 0)) {
    return giveUp();
  }
  out.assign(m_record.data(), m_record.size());
  return true;
}

// As Decoder::recordFromObject: members in table order are written straight to `out`; after
// the first one out of order, values go to the scratch buffer and the record is put together
// at the end. A key that comes twice gives up.
bool DirectDecoder::recordFromObject(const Schema& schema, json::Buffer& out, ViewSink* sink,
                                     std::size_t depth, std::size_t* typeCount) {
  const std::size_t fieldCount = schema.fields.size();
  const Schema::Index& idx = schema.lookup();
  RecordBuilder record(schema, idx, out, scratch(depth), slots(depth, fieldCount));
  std::size_t previous = 0; // the slot of successor guessing the next member's field
  ++m_p;                    // the '{'
  bool firstMember = true;
  std::string_view name;
  while (more(firstMember, '}')) {
    // The key expected next is compared with the text as it stands ("key":), which spares
    // finding where the key ends; any other key is read and looked up.
    const std::size_t guess = idx.successor[previous].load(std::memory_order_relaxed);
    const Field* field = nullptr;
    if (guess < fieldCount && static_cast<std::size_t>(m_end - m_p) >= idx.quoted[guess].size() &&
        sameKey(std::string_view(m_p, idx.quoted[guess].size()), idx.quoted[guess])) {
      field = &schema.fields[guess];
      name = field->key;
      m_p += idx.quoted[guess].size();
      whitespace();
    } else {
      if (!key(name)) {
        return false;
      }
      field = schema.find(idx, name);
    }
    if (typeCount != nullptr && name == "type"sv) {
      ++*typeCount;
    }
    if (field == nullptr) {
      if (!skipValue(depth + 1)) {
        return false;
      }
      continue;
    }
    const auto index = static_cast<std::size_t>(field - schema.fields.data());
    if (index != guess) {
      idx.successor[previous].store(static_cast<std::uint8_t>(index), std::memory_order_relaxed);
    }
    previous = index + 1;
    if (record.came(index)) {
      return giveUp(); // a key again: Decoder knows which one counts
    }
    State state = State::absent;
    if (!value(*field, record.begin(index), state, sink, depth + 1)) {
      return false;
    }
    record.end(*field, state);
  }
  if (m_failed) {
    return false;
  }
  record.finish();
  return true;
}

bool DirectDecoder::value(const Field& field, json::Buffer& out, State& state, ViewSink* sink,
                          std::size_t depth) {
  if (m_nesting >= kMaxDepth) {
    return giveUp();
  }
  Nesting nesting(m_nesting);
  const char c = peek();
  if (c == 'n') {
    return literal("null") && (nullValue(field, out, state, sink) || giveUp());
  }
  switch (field.kind) {
    case Kind::text:
      if (c != '"') {
        return giveUp();
      }
      return textValue(field, out, state, sink);
    case Kind::integer: {
      std::string_view token;
      std::int64_t number = 0;
      // simdjson's own reading of "-0" is left to Decoder.
      if ((c != '-' && (c < '0' || c > '9')) || !numberToken(token) || token.starts_with("-0"sv) ||
          !parseWhole(token, number)) {
        return giveUp();
      }
      integerValue(field, number, out, state, sink);
      return true;
    }
    case Kind::boolean: {
      bool flag = c == 't';
      if (c != 't' && c != 'f') {
        return giveUp();
      }
      if (!literal(flag ? "true"sv : "false"sv)) {
        return false;
      }
      booleanValue(field, flag, out, state, sink);
      return true;
    }
    case Kind::epoch: {
      // The value's own text, quotes and all.
      std::string_view token;
      if (c == '"') {
        if (!stringToken(token)) {
          return false;
        }
      } else if (c == '-' || (c >= '0' && c <= '9')) {
        if (!numberToken(token)) {
          return false;
        }
      } else {
        return giveUp();
      }
      std::int64_t seconds = 0;
      if (!epochSeconds(token, seconds)) {
        return giveUp();
      }
      appendInteger(out, seconds);
      state = seconds == 0 ? State::empty : State::present;
      return true;
    }
    case Kind::numberLiteral: {
      std::string_view token;
      if (c == '"') {
        std::string_view text;
        if (!textOf(text)) {
          return false;
        }
        if (!json::isNumber(text)) {
          return giveUp();
        }
        out += text;
      } else if (c == '-' || (c >= '0' && c <= '9')) {
        if (!numberToken(token)) {
          return false;
        }
        out += token;
      } else {
        return giveUp();
      }
      state = State::present;
      return true;
    }
    case Kind::record:
      if (c != '{') {
        return giveUp();
      }
      state = State::present;
      return recordFromObject(*field.schema, out,
                              sink != nullptr ? sink->record(field.key) : nullptr, depth);
    case Kind::list: return listValue(field, out, state, sink, depth);
    case Kind::map:
      if (c != '{') {
        return giveUp();
      }
      return mapValue(field, out, state, depth);
    case Kind::variant: state = State::present; return variantValue(field, out, depth);
    case Kind::number: {
      double number = 0;
      if ((c != '-' && (c < '0' || c > '9')) || !doubleValue(number)) {
        return giveUp();
      }
      json::appendDouble(out, number);
      state = number == 0 ? State::empty : State::present;
      return true;
    }
    case Kind::anyMap:
      if (c != '{') {
        return giveUp();
      }
      state = State::present;
      return anyValue(out, depth);
    case Kind::profileFields: break; // only in users, which Decoder reads
  }
  return giveUp();
}

// A number as simdjson reads it into a double: the nearest one. One out of range gives up.
bool DirectDecoder::doubleValue(double& number) {
  std::string_view token;
  if (!numberToken(token)) {
    return false;
  }
  const char* const last = token.data() + token.size();
  auto [ptr, error] = std::from_chars(token.data(), last, number);
  return (error == std::errc() && ptr == last) || giveUp();
}

// Any JSON, as Decoder::anyValue writes it: numbers as doubles, members sorted by name.
bool DirectDecoder::anyValue(json::Buffer& out, std::size_t depth) {
  if (m_nesting >= kMaxDepth) {
    return giveUp();
  }
  Nesting nesting(m_nesting);
  switch (peek()) {
    case 'n': out += "null"sv; return literal("null");
    case 't': out += "true"sv; return literal("true");
    case 'f': out += "false"sv; return literal("false");
    case '"': {
      std::string_view text;
      if (!textOf(text)) {
        return false;
      }
      json::appendValidString(out, text);
      return true;
    }
    case '[': {
      ++m_p;
      out += '[';
      bool first = true;
      bool any = false;
      while (more(first, ']')) {
        if (any) {
          out += ',';
        }
        any = true;
        if (!anyValue(out, depth)) {
          return false;
        }
      }
      out += ']';
      return !m_failed;
    }
    case '{': break;
    default: {
      double number = 0;
      if (!doubleValue(number)) {
        return false;
      }
      json::appendDouble(out, number);
      return true;
    }
  }
  json::Buffer& buf = scratch(depth);
  const std::size_t base = buf.size();
  std::vector<Entry> entries;
  ++m_p;
  bool first = true;
  std::string_view name;
  while (member(first, name)) {
    const std::size_t offset = buf.size();
    if (!anyValue(buf, depth + 1)) {
      return false;
    }
    entries.push_back(Entry{name, offset, buf.size() - offset});
  }
  if (m_failed) {
    return false;
  }
  writeSortedMembers(entries, buf, out);
  buf.resize(base);
  return true;
}

bool DirectDecoder::textValue(const Field& field, json::Buffer& out, State& state, ViewSink* sink) {
  const char* const at = m_p;
  const auto available = static_cast<std::size_t>(m_end - at);
  std::string_view token;
  bool escapes = false;
  // Most texts have nothing to escape and no escape but those we write: they are written as
  // they came. The scan may read thirty-one bytes past its end, so it stops short of the text's.
  if (available > 32) {
    const std::size_t run = json::canonicalRun(at, 1, available - 32, escapes, true);
    if (run < available - 32 && at[run] == '"') {
      token = std::string_view(at, run + 1);
      m_p = at + run + 1;
    }
  }
  if (token.empty()) {
    if (!stringToken(token)) {
      return false;
    }
    if (json::canonicalRun(token.data(), 1, token.size() - 1, escapes) != token.size() - 1) {
      return reescapedText(field, token, out, state, sink);
    }
  }
  if (sink != nullptr) {
    std::string_view text = token.substr(1, token.size() - 2);
    if (escapes) {
      m_temp.clear();
      if (!json::unescape(text, m_temp)) {
        return giveUp();
      }
      text = m_temp;
    }
    sink->text(field.key, text);
  }
  out += token;
  state = token.size() == 2 ? State::empty : State::present;
  return true;
}

// A text whose token has bytes we escape or escapes we write otherwise: decoded and written
// with our escapes.
bool DirectDecoder::reescapedText(const Field& field, std::string_view token, json::Buffer& out,
                                  State& state, ViewSink* sink) {
  std::string_view content;
  bool escaped = false;
  if (!json::stringToken(token, content, escaped)) {
    return giveUp();
  }
  std::string_view text = content;
  if (escaped && sink == nullptr) {
    if (!json::appendStringContent(out, content)) {
      return giveUp();
    }
    state = State::present; // an escape stands for at least one character
    return true;
  }
  if (escaped) {
    m_temp.clear();
    if (!json::unescape(content, m_temp)) {
      return giveUp();
    }
    text = m_temp;
  }
  unescapedText(field, text, out, state, sink);
  return true;
}

bool DirectDecoder::listValue(const Field& field, json::Buffer& out, State& state, ViewSink* sink,
                              std::size_t depth) {
  if (peek() == '{' && (field.flags & kBraceIsEmpty) != 0) {
    // Only the exact text {} means no element.
    if (m_end - m_p < 2 || m_p[1] != '}') {
      return giveUp();
    }
    m_p += 2;
    noElements(field, out, state);
    return true;
  }
  if (!beginArray()) {
    return false;
  }
  const Field& item = *field.item;
  const std::size_t start = beginList(field, out, sink);
  bool first = true;
  bool any = false;
  // The item has no key of its own: it takes the list's.
  Field named = item;
  named.key = field.key;
  ViewSink* itemSink = item.kind == Kind::record ? sink : nullptr;
  while (more(first, ']')) {
    if (any) {
      out += ',';
    }
    any = true;
    if (peek() == 'n' && refusesNullElement(item)) {
      return giveUp();
    }
    State elementState = State::absent;
    if (!value(named, out, elementState, itemSink, depth)) {
      return false;
    }
    if (elementState == State::absent) {
      Decoder::zeroValue(item, out);
    }
  }
  if (m_failed) {
    return false;
  }
  endList(field, first, start, out, state);
  return true;
}

bool DirectDecoder::mapValue(const Field& field, json::Buffer& out, State& state,
                             std::size_t depth) {
  json::Buffer& buf = scratch(depth);
  const std::size_t base = buf.size();
  std::vector<Entry> entries;
  const Field& item = *field.item;
  Field named = item;
  named.key = field.key;
  ++m_p; // the '{'
  bool first = true;
  std::string_view name;
  while (member(first, name)) {
    const std::size_t offset = buf.size();
    State elementState = State::absent;
    if (!value(named, buf, elementState, nullptr, depth + 1)) {
      return false;
    }
    if (elementState == State::absent) {
      Decoder::zeroValue(item, buf);
    }
    entries.push_back(Entry{name, offset, buf.size() - offset});
  }
  if (m_failed) {
    return false;
  }
  writeSortedMembers(entries, buf, out);
  buf.resize(base);
  state = entries.empty() ? State::empty : State::present;
  return true;
}

// The "type" picks the record. Nearly always it is the first member and comes once, and only
// such objects are read here (those of a type outside the list too); the rest go to Decoder.
bool DirectDecoder::variantValue(const Field& field, json::Buffer& out, std::size_t depth) {
  if (peek() != '{') {
    return giveUp();
  }
  const char* const object = m_p;
  const Variant& v = *field.variant;
  ++m_p;
  bool first = true;
  std::string_view name;
  std::string_view token;
  if (!member(first, name) || name != "type"sv || peek() != '"' || !stringToken(token)) {
    return giveUp();
  }
  const std::string_view type = token.substr(1, token.size() - 2);
  if (type.find('\\') != std::string_view::npos) {
    return giveUp();
  }
  m_p = object;
  for (const Alternative& alternative : v.alternatives) {
    if (alternative.type == type) {
      std::size_t types = 0;
      if (!recordFromObject(*alternative.schema, out, nullptr, depth, &types)) {
        return false;
      }
      return types == 1 || giveUp();
    }
  }
  if (v.otherwise == Otherwise::fail || v.otherwise == Otherwise::failQuoted || !passOver(v)) {
    return giveUp();
  }
  if (v.otherwise == Otherwise::null) {
    out += "null"sv;
    return true;
  }
  m_temp.clear();
  if (!json::appendCompact(m_temp,
                           std::string_view(object, static_cast<std::size_t>(m_p - object)))) {
    return giveUp();
  }
  out += m_temp;
  return true;
}

// Pass over an object of a type outside the variant's list. Its "type" must come once (else a
// later one would count), and a "block_id" that is read must be a text or null.
bool DirectDecoder::passOver(const Variant& v) {
  ++m_p;
  bool first = true;
  std::string_view name;
  std::size_t types = 0;
  while (member(first, name)) {
    if (name == "type"sv) {
      ++types;
    } else if (v.readsBlockId && name == "block_id"sv && peek() != '"' && peek() != 'n') {
      return giveUp();
    }
    if (!skipValue(1)) {
      return false;
    }
  }
  return !m_failed && (types == 1 || giveUp());
}

} // namespace qm::slack::codec
