#include "slack/records_codec.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>

#include "json/writer.hpp"

namespace qm::slack::codec {

using namespace std::string_view_literals;
using State = Decoder::State;

namespace {

// Parse a whole signed decimal that fits in 64 bits.
bool parseWhole(std::string_view text, std::int64_t& out) {
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text[0] == '-') {
      return false;
    }
  }
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool equalsNullIgnoringCase(std::string_view text) {
  return text.size() == 4 && (text[0] | 0x20) == 'n' && (text[1] | 0x20) == 'u' &&
         (text[2] | 0x20) == 'l' && (text[3] | 0x20) == 'l';
}

void appendInteger(std::string& out, std::int64_t value) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, static_cast<std::size_t>(res.ptr - buf));
}

// The whole seconds of a time whose token (number or string) is `token`: its text with every
// leading and trailing quote removed, where "null" in any case is 0. False when that is no
// whole number.
bool epochSeconds(std::string_view token, std::int64_t& seconds) {
  while (!token.empty() && token.front() == '"') {
    token.remove_prefix(1);
  }
  while (!token.empty() && token.back() == '"') {
    token.remove_suffix(1);
  }
  seconds = 0;
  return equalsNullIgnoringCase(token) || parseWhole(token, seconds);
}

// Whether a key in `state` is written.
bool written(const Field& field, State state) {
  switch (state) {
    case State::absent: return field.rule == Rule::always || field.rule == Rule::nullAbsent;
    case State::empty: return field.rule != Rule::omitEmpty;
    case State::present: return true;
  }
  return false;
}

// Tell `sink` (if any) that `field` is absent: sent as null, or as a value of another kind.
void tellAbsent(const Field& field, ViewSink* sink) {
  if (sink == nullptr) {
    return;
  }
  switch (field.kind) {
    case Kind::text: sink->text(field.key, {}); break;
    case Kind::integer: sink->integer(field.key, 0); break;
    case Kind::boolean: sink->boolean(field.key, false); break;
    case Kind::record:
    case Kind::list: sink->absent(field.key); break;
    default: break;
  }
}

// A list without elements: null when the field says so, [] otherwise.
void noElements(const Field& field, std::string& out, State& state) {
  out += (field.flags & kNoneIsNull) != 0 ? "null"sv : "[]"sv;
  state = State::empty;
}

// One member of a map, its value already written at [offset, offset + length) of a buffer.
struct Entry {
  std::string_view key;
  std::size_t offset;
  std::size_t length;
};

// Write `entries` as a JSON object: members in byte order of their names; of equal names the
// last one counts.
void writeSortedMembers(std::vector<Entry>& entries, const std::string& buf, std::string& out) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.key < b.key; });
  out += '{';
  bool first = true;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i + 1 < entries.size() && entries[i + 1].key == entries[i].key) {
      continue;
    }
    if (!first) {
      out += ',';
    }
    first = false;
    json::appendString(out, entries[i].key);
    out += ':';
    out.append(buf, entries[i].offset, entries[i].length);
  }
  out += '}';
}

// Sets a buffer back to the size it had, on every way out of a scope.
class Rewind {
public:
  explicit Rewind(std::string& buffer) : m_buffer(buffer), m_size(buffer.size()) {}
  ~Rewind() { m_buffer.resize(m_size); }
  Rewind(const Rewind&) = delete;
  Rewind& operator=(const Rewind&) = delete;
  std::size_t size() const { return m_size; }

private:
  std::string& m_buffer;
  std::size_t m_size;
};

// A key's length and three of its bytes, mixed: keys are short and mostly differ there, and
// a probe compares the whole key anyway.
std::size_t keyHash(std::string_view key) {
  if (key.empty()) {
    return 0;
  }
  const auto byte = [&](std::size_t i) { return static_cast<std::uint64_t>(key[i] & 0xff); };
  const std::uint64_t mixed =
      (key.size() << 24) ^ (byte(0) << 16) ^ (byte(key.size() / 2) << 8) ^ byte(key.size() - 1);
  return static_cast<std::size_t>((mixed * 0x9e3779b97f4a7c15u) >> 40);
}

} // namespace

// --- Tables -----------------------------------------------------------------------------

const Schema::Index& Schema::index() const {
  if (const Index* ready = m_index.load(std::memory_order_acquire)) {
    return *ready;
  }
  auto* built = new Index;
  // At most a quarter full, so that a probe ends after a slot or two.
  std::size_t size = 8;
  while (size < 4 * m_fields.size()) {
    size *= 2;
  }
  built->slots.assign(size, 0);
  for (std::size_t i = 0; i < m_fields.size(); ++i) {
    const Field& field = m_fields[i];
    if (built->find(field.key, m_fields) == SIZE_MAX) { // of a repeated key, the first counts
      std::size_t slot = keyHash(field.key) & (size - 1);
      while (built->slots[slot] != 0) {
        slot = (slot + 1) & (size - 1);
      }
      built->slots[slot] = static_cast<std::uint32_t>(i + 1);
    }
    std::string quoted = "\"";
    quoted += field.key;
    quoted += "\":";
    std::string absent;
    if (field.rule == Rule::nullAbsent) {
      absent = quoted + "null";
    } else if (field.rule == Rule::always) {
      absent = quoted;
      Decoder::zeroValue(field, absent);
    }
    if (!absent.empty()) {
      built->writtenWhenAbsent.push_back(i);
    }
    built->quoted.push_back(std::move(quoted));
    built->absent.push_back(std::move(absent));
  }
  // Two threads may build it at once; the first one's is kept.
  const Index* expected = nullptr;
  if (m_index.compare_exchange_strong(expected, built, std::memory_order_acq_rel)) {
    return *built;
  }
  delete built;
  return *expected;
}

std::size_t Schema::Index::find(std::string_view key, std::span<const Field> fields) const {
  const std::size_t mask = slots.size() - 1;
  for (std::size_t slot = keyHash(key) & mask;; slot = (slot + 1) & mask) {
    const std::uint32_t entry = slots[slot];
    if (entry == 0) {
      return SIZE_MAX;
    }
    if (fields[entry - 1].key == key) {
      return entry - 1;
    }
  }
}

// --- Reading ----------------------------------------------------------------------------

Decoder& threadDecoder() {
  thread_local Decoder decoder;
  return decoder;
}

std::string& Decoder::scratch(std::size_t depth) {
  while (m_scratch.size() <= depth) {
    m_scratch.emplace_back();
  }
  return m_scratch[depth];
}

void Decoder::release() {
  m_input.release(kKeptRoom);
  if (m_parser.capacity() > kKeptRoom) {
    m_parser = json::od::parser{};
  }
  // A failure leaves what it was reading where it stopped.
  auto clear = [](std::string& buffer) {
    buffer.clear();
    if (buffer.capacity() > kKeptScratch) {
      buffer.shrink_to_fit();
    }
  };
  clear(m_temp);
  clear(m_error);
  for (std::string& buffer : m_scratch) {
    clear(buffer);
  }
  m_texts.clear();
  m_texts.shrink_to_fit();
  m_members.clear();
  if (m_members.capacity() * sizeof(Member) > kKeptRoom) {
    m_members.shrink_to_fit();
  }
  m_pieces.clear();
  if (m_pieces.capacity() * sizeof(Piece) > kKeptRoom) {
    m_pieces.shrink_to_fit();
  }
}

std::size_t Decoder::heldBytes() const {
  std::size_t held = m_input.heldBytes() + m_parser.capacity() + m_temp.capacity() +
                     m_error.capacity() + m_members.capacity() * sizeof(Member) +
                     m_pieces.capacity() * sizeof(Piece);
  for (const std::string& buffer : m_scratch) {
    held += buffer.capacity();
  }
  for (const std::string& text : m_texts) {
    held += text.capacity();
  }
  return held;
}

std::string_view Decoder::keep(std::string_view content) {
  std::string& text = m_texts.emplace_back();
  if (!json::unescape(content, text)) {
    m_texts.pop_back();
    return {};
  }
  return text;
}

bool Decoder::fieldKey(json::od::field& field, std::string_view& key) {
  auto view = m_input.view();
  std::string_view content;
  bool escaped = false;
  if (!json::stringContent(field.key().raw(), view.data() + view.length(), content, escaped)) {
    return fail("json: invalid member name");
  }
  if (!escaped) {
    key = content;
    return true;
  }
  std::size_t before = m_texts.size();
  key = keep(content);
  return m_texts.size() > before || fail("json: invalid escape in member name");
}

bool Decoder::stringValue(json::od::value& value, std::string_view key, std::string_view& text) {
  std::string_view content;
  bool escaped = false;
  if (!json::stringToken(value.raw_json_token(), content, escaped)) {
    return fail("json: invalid string in field " + std::string(key));
  }
  if (!escaped) {
    text = content;
    return true;
  }
  std::size_t before = m_texts.size();
  text = keep(content);
  return m_texts.size() > before || fail("json: invalid escape in field " + std::string(key));
}

bool Decoder::fail(std::string message) {
  if (m_error.empty()) {
    m_error = std::move(message);
  }
  return false;
}

bool Decoder::failJson(simdjson::error_code error, std::string_view key) {
  m_jsonError = error;
  std::string message = "json: ";
  message += simdjson::error_message(error);
  if (!key.empty()) {
    message += " (in field "sv;
    message += key;
    message += ')';
  }
  return fail(std::move(message));
}

// A value of another kind where a text or boolean of the answer is read is absent: only the
// records keep what they do not expect.
bool Decoder::readText(json::od::value value, std::string_view key, std::string& out) {
  out.clear();
  json::od::json_type type;
  if (auto error = value.type().get(type)) {
    return failJson(error, key);
  }
  if (type != json::od::json_type::string) {
    return true;
  }
  std::string_view text;
  if (!stringValue(value, key, text)) {
    return false;
  }
  out.assign(text);
  return true;
}

bool Decoder::readBool(json::od::value value, std::string_view key, bool& out) {
  out = false;
  json::od::json_type type;
  if (auto error = value.type().get(type)) {
    return failJson(error, key);
  }
  if (type != json::od::json_type::boolean) {
    return true;
  }
  if (auto error = value.get_bool().get(out)) {
    return failJson(error, key);
  }
  return true;
}

bool Decoder::readObject(json::od::value& value, std::string_view key, json::od::object& out,
                         bool& found) {
  json::od::json_type type;
  if (auto error = value.type().get(type)) {
    return failJson(error, key);
  }
  found = type == json::od::json_type::object;
  if (found) {
    if (auto error = value.get_object().get(out)) {
      return failJson(error, key);
    }
  }
  return true;
}

bool Decoder::readArray(json::od::value& value, std::string_view key, json::od::array& out,
                        bool& found) {
  json::od::json_type type;
  if (auto error = value.type().get(type)) {
    return failJson(error, key);
  }
  found = type == json::od::json_type::array;
  if (found) {
    if (auto error = value.get_array().get(out)) {
      return failJson(error, key);
    }
  }
  return true;
}

// --- Records ----------------------------------------------------------------------------

bool Decoder::record(const Schema& schema, json::od::value value, std::string& out,
                     ViewSink* sink) {
  json::od::json_type type;
  if (auto error = value.type().get(type)) {
    return failJson(error, "");
  }
  if (type == json::od::json_type::null) {
    zeroRecord(schema, out);
    return true;
  }
  if (type != json::od::json_type::object) {
    return asSent(value, "", out);
  }
  json::od::object object;
  if (auto error = value.get_object().get(object)) {
    return failJson(error, "");
  }
  return recordFromObject(schema, object, out, sink, 0);
}

bool Decoder::recordExact(const Schema& schema, json::od::value value, std::string& out,
                          ViewSink* sink) {
  out.clear();
  out.shrink_to_fit();
  return record(schema, value, out, sink);
}

void Decoder::zeroRecord(const Schema& schema, std::string& out) {
  out += '{';
  bool first = true;
  for (const std::string& text : schema.index().absent) {
    if (!text.empty()) {
      out += first ? ""sv : ","sv;
      out += text;
      first = false;
    }
  }
  out += '}';
}

void Decoder::zeroValue(const Field& field, std::string& out) {
  switch (field.kind) {
    case Kind::text: out += "\"\""sv; break;
    case Kind::integer:
    case Kind::epoch:
    case Kind::numberLiteral:
    case Kind::number: out += '0'; break;
    case Kind::boolean: out += "false"sv; break;
    case Kind::record: zeroRecord(*field.schema, out); break;
    case Kind::profileFields: out += "{}"sv; break;
    case Kind::list:
    case Kind::map:
    case Kind::variant:
    case Kind::anyMap: out += "null"sv; break;
  }
}

// The members come in any order: each value is written to the scratch buffer of this depth
// as it is read, and the record is put together at the end: the named members in table order,
// then the others in the order they came.
bool Decoder::recordFromObject(const Schema& schema, json::od::object object, std::string& out,
                               ViewSink* sink, std::size_t depth) {
  const Schema::Index& index = schema.index();
  std::string& buf = scratch(depth);
  Rewind rewind(buf);
  // The members of this record sit on top of those of the records it is nested in; they are
  // taken by number, as nested records may move the vector.
  const std::size_t base = m_members.size();
  struct Pop {
    std::vector<Member>& members;
    std::size_t size;
    ~Pop() { members.resize(size); }
  } pop{m_members, base};
  const bool read = forEachMember(object, "", [&](std::string_view key, json::od::field& f) {
    const std::size_t offset = buf.size();
    const std::size_t number = index.find(key, schema.fields());
    if (number == kUnknown) {
      if (!unknownMember(f, buf)) {
        return false;
      }
      m_members.push_back(Member{kUnknown, offset, buf.size() - offset, State::present, key});
      return true;
    }
    State state = State::absent;
    if (!value(schema.fields()[number], f.value(), buf, state, sink, depth + 1)) {
      return false;
    }
    m_members.push_back(Member{number, offset, buf.size() - offset, state, {}});
    return true;
  });
  if (!read) {
    return false;
  }
  // The named members in table order, the others in the order they came (members that came
  // later have their values further on in the buffer). Of a named key that came more than
  // once, the last value counts.
  const auto first = m_members.begin() + static_cast<std::ptrdiff_t>(base);
  std::sort(first, m_members.end(), [](const Member& a, const Member& b) {
    return a.number != b.number ? a.number < b.number : a.offset < b.offset;
  });
  const auto unknown =
      std::find_if(first, m_members.end(), [](const Member& m) { return m.number == kUnknown; });
  const std::vector<std::size_t>& always = index.writtenWhenAbsent;
  m_pieces.clear();
  auto came = first;
  auto absent = always.begin();
  while (came != unknown || absent != always.end()) {
    const std::size_t number = std::min(came != unknown ? came->number : kUnknown,
                                        absent != always.end() ? *absent : kUnknown);
    const Member* member = nullptr;
    for (; came != unknown && came->number == number; ++came) {
      member = &*came;
    }
    if (absent != always.end() && *absent == number) {
      ++absent;
    }
    if (member == nullptr || member->state == State::absent) {
      if (!index.absent[number].empty()) {
        m_pieces.push_back({index.absent[number], {}});
      }
    } else if (written(schema.fields()[number], member->state)) {
      m_pieces.push_back(
          {index.quoted[number], std::string_view(buf).substr(member->offset, member->length)});
    }
  }
  // Of a key no table names that came more than once, the last value counts, written where
  // the key came first (as a JSON parser that keeps the order of keys reads it): the record
  // keeps one member per key, as it does for named keys.
  const auto firstUnknown = static_cast<std::size_t>(unknown - m_members.begin());
  for (std::size_t i = firstUnknown; i < m_members.size(); ++i) {
    const Member& member = m_members[i];
    bool earlier = false;
    const Member* last = &member;
    for (std::size_t j = firstUnknown; j < m_members.size(); ++j) {
      if (m_members[j].key == member.key) {
        earlier = earlier || j < i;
        last = &m_members[j];
      }
    }
    if (!earlier) {
      m_pieces.push_back({{}, std::string_view(buf).substr(last->offset, last->length)});
    }
  }
  // The record is written at its size: at the top, `out` is the record's own text.
  std::size_t size = 2 + (m_pieces.empty() ? 0 : m_pieces.size() - 1);
  for (const Piece& piece : m_pieces) {
    size += piece.key.size() + piece.value.size();
  }
  std::size_t at = out.size();
  out.resize(at + size);
  auto put = [&](std::string_view text) {
    if (!text.empty()) {
      std::memcpy(out.data() + at, text.data(), text.size());
      at += text.size();
    }
  };
  put("{");
  for (std::size_t i = 0; i < m_pieces.size(); ++i) {
    put(i > 0 ? ","sv : ""sv);
    put(m_pieces[i].key);
    put(m_pieces[i].value);
  }
  put("}");
  return true;
}

bool Decoder::unknownMember(json::od::field& field, std::string& out) {
  // The key's own token, from its opening quote.
  const char* raw = field.key().raw();
  auto view = m_input.view();
  std::string_view content;
  bool escaped = false;
  if (!json::stringContent(raw, view.data() + view.length(), content, escaped)) {
    return fail("json: invalid member name");
  }
  if (!asSent(std::string_view(raw - 1, content.size() + 2), "", out)) {
    return false;
  }
  out += ':';
  return asSent(field.value(), "", out);
}

bool Decoder::value(const Field& field, json::od::value& value, std::string& out, State& state,
                    ViewSink* sink, std::size_t depth) {
  Nesting nesting(*this);
  json::od::json_type type;
  if (auto error = value.type().get(type)) {
    return failJson(error, field.key);
  }
  state = State::present;
  if (type == json::od::json_type::null) {
    // A null read over an earlier member of the same name.
    tellAbsent(field, sink);
    state = State::absent;
    return true;
  }
  // A value of a kind the field does not take is kept as it came, and the view reads the field
  // as absent.
  auto other = [&] {
    tellAbsent(field, sink);
    return asSent(value, field.key, out);
  };
  if (nesting.tooDeep()) {
    return other();
  }
  std::string_view number;
  if (type == json::od::json_type::number) {
    number = json::trimEnd(value.raw_json_token());
    if (!json::isNumber(number)) {
      return fail("json: invalid number " + std::string(number) + " in field " +
                  std::string(field.key));
    }
  }
  switch (field.kind) {
    case Kind::text:
      if (type != json::od::json_type::string) {
        return other();
      }
      return textValue(field, value, out, state, sink);
    case Kind::integer: {
      std::int64_t whole = 0;
      if (type != json::od::json_type::number || value.get_int64().get(whole)) {
        return other(); // also a fraction, or a number beyond 64 bits
      }
      if (sink != nullptr) {
        sink->integer(field.key, whole);
      }
      appendInteger(out, whole);
      state = whole == 0 ? State::empty : State::present;
      return true;
    }
    case Kind::boolean: {
      bool flag = false;
      if (type != json::od::json_type::boolean) {
        return other();
      }
      if (auto error = value.get_bool().get(flag)) {
        return failJson(error, field.key);
      }
      if (sink != nullptr) {
        sink->boolean(field.key, flag);
      }
      out += flag ? "true"sv : "false"sv;
      state = flag ? State::present : State::empty;
      return true;
    }
    case Kind::epoch: {
      // The value's own text, quotes and all.
      std::int64_t seconds = 0;
      if ((type != json::od::json_type::number && type != json::od::json_type::string) ||
          !epochSeconds(json::trimEnd(value.raw_json_token()), seconds)) {
        return other();
      }
      appendInteger(out, seconds);
      state = seconds == 0 ? State::empty : State::present;
      return true;
    }
    case Kind::numberLiteral: {
      if (type == json::od::json_type::number) {
        out += number;
        return true;
      }
      std::string_view text;
      if (type != json::od::json_type::string) {
        return other();
      }
      if (!stringValue(value, field.key, text)) {
        return false;
      }
      if (!json::isNumber(text)) {
        return other();
      }
      out += text;
      return true;
    }
    case Kind::number: {
      double real = 0;
      if (type != json::od::json_type::number || value.get_double().get(real)) {
        return other(); // also a number beyond the range of a double
      }
      json::appendDouble(out, real);
      state = real == 0 ? State::empty : State::present;
      return true;
    }
    case Kind::record: {
      if (type != json::od::json_type::object) {
        return other();
      }
      json::od::object object;
      if (auto error = value.get_object().get(object)) {
        return failJson(error, field.key);
      }
      return recordFromObject(*field.schema, object, out,
                              sink != nullptr ? sink->record(field.key) : nullptr, depth);
    }
    case Kind::list: {
      if (type == json::od::json_type::object && (field.flags & kBraceIsEmpty) != 0) {
        json::od::object object;
        bool empty = false;
        if (auto error = value.get_object().get(object)) {
          return failJson(error, field.key);
        }
        if (auto error = object.is_empty().get(empty)) {
          return failJson(error, field.key);
        }
        if (empty) {
          noElements(field, out, state);
          return true;
        }
        if (!asSent(object, field.key, out)) {
          return false;
        }
        tellAbsent(field, sink);
        return true;
      }
      if (type != json::od::json_type::array) {
        return other();
      }
      return listValue(field, value, out, state, sink, depth);
    }
    case Kind::map:
    case Kind::profileFields:
    case Kind::anyMap:
    case Kind::variant: {
      if (type == json::od::json_type::array && field.kind == Kind::profileFields) {
        json::od::array array;
        bool empty = false;
        if (auto error = value.get_array().get(array)) {
          return failJson(error, field.key);
        }
        if (auto error = array.is_empty().get(empty)) {
          return failJson(error, field.key);
        }
        if (empty) {
          state = State::absent; // [] is none
          return true;
        }
        std::string_view raw;
        if (auto error = array.raw_json().get(raw)) {
          return failJson(error, field.key);
        }
        tellAbsent(field, sink);
        return asSent(raw, field.key, out);
      }
      if (type != json::od::json_type::object) {
        return other();
      }
      if (field.kind == Kind::anyMap) {
        return anyValue(value, out, depth);
      }
      json::od::object object;
      if (auto error = value.get_object().get(object)) {
        return failJson(error, field.key);
      }
      if (field.kind == Kind::variant) {
        return variantValue(field, object, out, depth);
      }
      return mapValue(field, object, out, state, depth);
    }
  }
  return false;
}

// A text is written with our escapes; the service's own are decoded first.
bool Decoder::textValue(const Field& field, json::od::value& value, std::string& out, State& state,
                        ViewSink* sink) {
  std::string_view text;
  bool escaped = false;
  if (!json::stringToken(value.raw_json_token(), text, escaped)) {
    return fail("json: invalid string in field " + std::string(field.key));
  }
  if (escaped) {
    m_temp.clear();
    if (!json::unescape(text, m_temp)) {
      return fail("json: invalid escape in field " + std::string(field.key));
    }
    text = m_temp;
  }
  if (sink != nullptr) {
    sink->text(field.key, text);
  }
  json::appendString(out, text);
  state = text.empty() ? State::empty : State::present;
  return true;
}

// --- Containers -------------------------------------------------------------------------

bool Decoder::listValue(const Field& field, json::od::value& value, std::string& out, State& state,
                        ViewSink* sink, std::size_t depth) {
  json::od::array array;
  if (auto error = value.get_array().get(array)) {
    return failJson(error, field.key);
  }
  if (sink != nullptr) {
    sink->listStart(field.key);
  }
  const Field& item = *field.item;
  // The item has no key of its own: it is named by the list's key.
  Field named = item;
  named.key = field.key;
  const std::size_t start = out.size();
  out += '[';
  bool first = true;
  for (auto element : array) {
    if (auto error = element.error()) {
      return failJson(error, field.key);
    }
    json::od::value& v = element.value_unsafe();
    out += first ? ""sv : ","sv;
    first = false;
    json::od::json_type type;
    if (auto error = v.type().get(type)) {
      return failJson(error, field.key);
    }
    // A null element: null among elements chosen by their type, the zero value otherwise (a
    // record's view starts afresh for it).
    if (type == json::od::json_type::null) {
      if (item.kind == Kind::variant) {
        out += "null"sv;
        continue;
      }
      if (item.kind == Kind::record && sink != nullptr) {
        sink->record(field.key);
      }
      zeroValue(item, out);
      continue;
    }
    // Only records of a list have views, and an element of another kind has none.
    ViewSink* itemSink =
        item.kind == Kind::record && type == json::od::json_type::object ? sink : nullptr;
    State elementState = State::absent;
    if (!this->value(named, v, out, elementState, itemSink, depth)) {
      return false;
    }
  }
  if (first) {
    out.resize(start);
    noElements(field, out, state);
    return true;
  }
  out += ']';
  return true;
}

bool Decoder::mapValue(const Field& field, json::od::object object, std::string& out, State& state,
                       std::size_t depth) {
  std::string& buf = scratch(depth);
  Rewind rewind(buf);
  std::vector<Entry> entries;
  const Field& item = *field.item;
  Field named = item;
  named.key = field.key;
  const bool read = forEachMember(object, field.key, [&](std::string_view key, json::od::field& f) {
    const std::size_t offset = buf.size();
    State elementState = State::absent;
    if (!value(named, f.value(), buf, elementState, nullptr, depth + 1)) {
      return false;
    }
    if (elementState == State::absent) {
      zeroValue(item, buf);
    }
    entries.push_back(Entry{key, offset, buf.size() - offset});
    return true;
  });
  if (!read) {
    return false;
  }
  writeSortedMembers(entries, buf, out);
  state = entries.empty() ? State::empty : State::present;
  return true;
}

// Any JSON: numbers as doubles (one beyond their range as it came), members sorted.
bool Decoder::anyValue(json::od::value& value, std::string& out, std::size_t depth) {
  constexpr std::string_view kKey = "event_payload";
  Nesting nesting(*this);
  if (nesting.tooDeep()) {
    return asSent(value, kKey, out);
  }
  json::od::json_type type;
  if (auto error = value.type().get(type)) {
    return failJson(error, kKey);
  }
  switch (type) {
    case json::od::json_type::null: out += "null"sv; return true;
    case json::od::json_type::boolean: {
      bool flag = false;
      if (auto error = value.get_bool().get(flag)) {
        return failJson(error, kKey);
      }
      out += flag ? "true"sv : "false"sv;
      return true;
    }
    case json::od::json_type::number: {
      const std::string_view token = json::trimEnd(value.raw_json_token());
      double number = 0;
      if (!json::isNumber(token)) {
        return fail("json: invalid number " + std::string(token) + " in field " +
                    std::string(kKey));
      }
      if (value.get_double().get(number)) {
        out += token;
      } else {
        json::appendDouble(out, number);
      }
      return true;
    }
    case json::od::json_type::string: {
      std::string_view text;
      if (!stringValue(value, kKey, text)) {
        return false;
      }
      json::appendString(out, text);
      return true;
    }
    case json::od::json_type::array: {
      json::od::array array;
      if (auto error = value.get_array().get(array)) {
        return failJson(error, kKey);
      }
      out += '[';
      bool first = true;
      for (auto element : array) {
        if (auto error = element.error()) {
          return failJson(error, kKey);
        }
        out += first ? ""sv : ","sv;
        first = false;
        if (!anyValue(element.value_unsafe(), out, depth)) {
          return false;
        }
      }
      out += ']';
      return true;
    }
    case json::od::json_type::object: break;
  }
  json::od::object object;
  if (auto error = value.get_object().get(object)) {
    return failJson(error, kKey);
  }
  std::string& buf = scratch(depth);
  Rewind rewind(buf);
  std::vector<Entry> entries;
  const bool read = forEachMember(object, kKey, [&](std::string_view key, json::od::field& f) {
    const std::size_t offset = buf.size();
    if (!anyValue(f.value(), buf, depth + 1)) {
      return false;
    }
    entries.push_back(Entry{key, offset, buf.size() - offset});
    return true;
  });
  if (!read) {
    return false;
  }
  writeSortedMembers(entries, buf, out);
  return true;
}

// The "type" picks the record. Of repeated members the last one counts, in records too, so
// every member is looked at for the "type" before the record is read. An element whose type
// no record has (or that names none) is kept as it came.
bool Decoder::variantValue(const Field& field, json::od::object object, std::string& out,
                           std::size_t depth) {
  // Slack sends the "type" first. The record it picks is read straight away, without a look
  // at every member beforehand (which walks the element's whole tree once per level it is
  // nested in); when the record, whose first key is its type, turns out to have another type
  // (a later "type" counted), it is read again the long way.
  const std::size_t start = out.size();
  const Schema* schema = nullptr;
  std::string_view first;
  if (!firstType(field, object, schema, first)) {
    return false;
  }
  if (schema != nullptr) {
    if (recordFromObject(*schema, object, out, nullptr, depth)) {
      m_temp.assign("{\"type\":"sv);
      json::appendString(m_temp, first);
      if (std::string_view(out).substr(start).starts_with(m_temp)) {
        return true;
      }
    }
    // A failure too is met again the long way, where it is told as before.
    out.resize(start);
    m_error.clear();
    m_jsonError = simdjson::SUCCESS;
    if (auto error = object.reset().error()) {
      return failJson(error, field.key);
    }
  }
  std::string_view type;
  bool named = false;
  const bool read = forEachMember(object, field.key, [&](std::string_view key, json::od::field& f) {
    if (key != "type") {
      return true;
    }
    json::od::value typed = f.value();
    json::od::json_type kind;
    if (auto error = typed.type().get(kind)) {
      return failJson(error, key);
    }
    named = kind == json::od::json_type::string;
    return !named || stringValue(typed, key, type);
  });
  if (!read) {
    return false;
  }
  if (auto error = object.reset().error()) {
    return failJson(error, field.key);
  }
  if (named) {
    for (const Alternative& alternative : field.variant->alternatives) {
      if (alternative.type == type) {
        return recordFromObject(*alternative.schema, object, out, nullptr, depth);
      }
    }
  }
  return asSent(object, field.key, out);
}

// The record picked by `object`'s first member when that is a "type" naming one whose first
// field is its type (`type` set to it), or nullptr; `object` is reset either way.
bool Decoder::firstType(const Field& field, json::od::object& object, const Schema*& picked,
                        std::string_view& type) {
  picked = nullptr;
  for (auto member : object) {
    json::od::field* f = member.error() ? nullptr : &member.value_unsafe();
    std::string_view key;
    json::od::value typed;
    json::od::json_type kind;
    if (f == nullptr || !fieldKey(*f, key) || key != "type" ||
        (typed = f->value()).type().get(kind) || kind != json::od::json_type::string ||
        !stringValue(typed, key, type)) {
      break;
    }
    for (const Alternative& alternative : field.variant->alternatives) {
      if (alternative.type == type) {
        const auto fields = alternative.schema->fields();
        if (!fields.empty() && fields[0].key == "type" && fields[0].kind == Kind::text) {
          picked = alternative.schema;
        }
        break;
      }
    }
    break;
  }
  // What went wrong is found again the long way.
  m_error.clear();
  m_jsonError = simdjson::SUCCESS;
  if (auto error = object.reset().error()) {
    return failJson(error, field.key);
  }
  return true;
}

// --- Values kept as they came -----------------------------------------------------------

bool Decoder::asSent(json::od::value& value, std::string_view key, std::string& out) {
  json::od::json_type type;
  if (auto error = value.type().get(type)) {
    return failJson(error, key);
  }
  if (type == json::od::json_type::object) {
    json::od::object object;
    if (auto error = value.get_object().get(object)) {
      return failJson(error, key);
    }
    return asSent(object, key, out);
  }
  std::string_view raw;
  if (type == json::od::json_type::array) {
    json::od::array array;
    if (auto error = value.get_array().get(array)) {
      return failJson(error, key);
    }
    if (auto error = array.raw_json().get(raw)) {
      return failJson(error, key);
    }
  } else {
    raw = value.raw_json_token();
  }
  return asSent(raw, key, out);
}

bool Decoder::asSent(json::od::object& object, std::string_view key, std::string& out) {
  std::string_view raw;
  if (auto error = object.raw_json().get(raw)) {
    return failJson(error, key);
  }
  return asSent(raw, key, out);
}

// `raw` is a part of the text as parsed: the bytes as they arrived are written.
bool Decoder::asSent(std::string_view raw, std::string_view key, std::string& out) {
  if (!json::appendCompact(out, m_input.original(json::trimEnd(raw)))) {
    return fail("json: invalid JSON in field " + std::string(key));
  }
  return true;
}

} // namespace qm::slack::codec
