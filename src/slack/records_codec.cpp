#include "slack/records_codec.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>

#include "core/quote.hpp"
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

// Tell `sink` (if any) that `field` was sent as null: its zero value, or its record or list
// starting afresh.
void nullToSink(const Field& field, ViewSink* sink) {
  if (sink == nullptr) {
    return;
  }
  switch (field.kind) {
    case Kind::text: sink->text(field.key, {}); break;
    case Kind::integer: sink->integer(field.key, 0); break;
    case Kind::boolean: sink->boolean(field.key, false); break;
    case Kind::record: sink->record(field.key); break;
    case Kind::list: sink->listStart(field.key); break;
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

} // namespace

// --- Tables -----------------------------------------------------------------------------

const Schema::Index& Schema::index() const {
  if (const Index* ready = m_index.load(std::memory_order_acquire)) {
    return *ready;
  }
  auto* built = new Index;
  for (std::size_t i = 0; i < m_fields.size(); ++i) {
    const Field& field = m_fields[i];
    built->numbers.emplace(field.key, i);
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

bool Decoder::failKind(json::od::value& value, std::string_view key, std::string_view want) {
  json::od::json_type type;
  if (auto error = value.type().get(type)) {
    return failJson(error, key);
  }
  std::string message = "json: cannot unmarshal ";
  message += json::kindName(type);
  message += " into field "sv;
  message += key;
  message += " of type "sv;
  message += want;
  return fail(std::move(message));
}

bool Decoder::readText(json::od::value value, std::string_view key, std::string& out) {
  json::od::json_type type;
  if (auto error = value.type().get(type)) {
    return failJson(error, key);
  }
  if (type == json::od::json_type::null) {
    out.clear();
    return true;
  }
  if (type != json::od::json_type::string) {
    return failKind(value, key, "string");
  }
  std::string_view text;
  if (!stringValue(value, key, text)) {
    return false;
  }
  out.assign(text);
  return true;
}

bool Decoder::readBool(json::od::value value, std::string_view key, bool& out) {
  json::od::json_type type;
  if (auto error = value.type().get(type)) {
    return failJson(error, key);
  }
  if (type == json::od::json_type::null) {
    out = false;
    return true;
  }
  if (type != json::od::json_type::boolean) {
    return failKind(value, key, "bool");
  }
  if (auto error = value.get_bool().get(out)) {
    return failJson(error, key);
  }
  return true;
}

bool Decoder::readObject(json::od::value& value, std::string_view key, json::od::object& out) {
  json::od::json_type type;
  if (auto error = value.type().get(type)) {
    return failJson(error, key);
  }
  if (type != json::od::json_type::object) {
    return failKind(value, key, "object");
  }
  if (auto error = value.get_object().get(out)) {
    return failJson(error, key);
  }
  return true;
}

bool Decoder::readArray(json::od::value& value, std::string_view key, json::od::array& out) {
  json::od::json_type type;
  if (auto error = value.type().get(type)) {
    return failJson(error, key);
  }
  if (type != json::od::json_type::array) {
    return failKind(value, key, "array");
  }
  if (auto error = value.get_array().get(out)) {
    return failJson(error, key);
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
  json::od::object object;
  if (!readObject(value, "", object)) {
    return false;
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
// as it is read, and the record is put together in table order at the end.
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
  for (auto member : object) {
    if (auto error = member.error()) {
      return failJson(error, "");
    }
    json::od::field& f = member.value_unsafe();
    std::string_view key;
    if (!fieldKey(f, key)) {
      return false;
    }
    const auto found = index.numbers.find(key);
    if (found == index.numbers.end()) {
      continue; // a member no record knows
    }
    const std::size_t number = found->second;
    const std::size_t offset = buf.size();
    State state = State::absent;
    if (!value(schema.fields()[number], f.value(), buf, state, sink, depth + 1)) {
      return false;
    }
    m_members.push_back(Member{number, offset, buf.size() - offset, state});
  }
  // In table order: the fields that came and those written when absent. Of a key that came
  // more than once, the last value counts.
  const auto first = m_members.begin() + static_cast<std::ptrdiff_t>(base);
  // (Members that came later have their values further on in the buffer.)
  std::sort(first, m_members.end(), [](const Member& a, const Member& b) {
    return a.number != b.number ? a.number < b.number : a.offset < b.offset;
  });
  const std::vector<std::size_t>& always = index.writtenWhenAbsent;
  m_pieces.clear();
  auto came = first;
  auto absent = always.begin();
  while (came != m_members.end() || absent != always.end()) {
    const std::size_t number = std::min(came != m_members.end() ? came->number : SIZE_MAX,
                                        absent != always.end() ? *absent : SIZE_MAX);
    const Member* member = nullptr;
    for (; came != m_members.end() && came->number == number; ++came) {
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
  // The record is written at its size: at the top, `out` is the record's own text.
  std::size_t size = 2 + (m_pieces.empty() ? 0 : m_pieces.size() - 1);
  for (const Piece& piece : m_pieces) {
    size += piece.key.size() + piece.value.size();
  }
  std::size_t at = out.size();
  out.resize(at + size);
  auto put = [&](std::string_view text) {
    std::memcpy(out.data() + at, text.data(), text.size());
    at += text.size();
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

bool Decoder::value(const Field& field, json::od::value& value, std::string& out, State& state,
                    ViewSink* sink, std::size_t depth) {
  Nesting nesting(*this);
  if (nesting.tooDeep()) {
    return fail(kTooDeep);
  }
  json::od::json_type type;
  if (auto error = value.type().get(type)) {
    return failJson(error, field.key);
  }
  state = State::present;
  if (type == json::od::json_type::null) {
    if (field.kind == Kind::variant) {
      if ((field.flags & kNullFails) != 0) {
        return fail(std::string(field.variant->failure) +
                    (field.variant->otherwise == Otherwise::failQuoted ? "\"\"" : ""));
      }
      if (field.variant->nullIsNull) {
        out += "null"sv;
        return true;
      }
    }
    // A null read over an earlier member of the same name.
    nullToSink(field, sink);
    state = State::absent;
    return true;
  }
  switch (field.kind) {
    case Kind::text:
      if (type != json::od::json_type::string) {
        return failKind(value, field.key, "string");
      }
      return textValue(field, value, out, state, sink);
    case Kind::integer: {
      if (type != json::od::json_type::number) {
        return failKind(value, field.key, "int64");
      }
      std::int64_t number = 0;
      if (value.get_int64().get(number)) {
        std::string_view token = json::trimEnd(value.raw_json_token());
        return fail("json: cannot unmarshal number " + std::string(token) + " into field " +
                    std::string(field.key) + " of type int64");
      }
      if (sink != nullptr) {
        sink->integer(field.key, number);
      }
      appendInteger(out, number);
      state = number == 0 ? State::empty : State::present;
      return true;
    }
    case Kind::boolean: {
      if (type != json::od::json_type::boolean) {
        return failKind(value, field.key, "bool");
      }
      bool flag = false;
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
      if (type != json::od::json_type::number && type != json::od::json_type::string &&
          type != json::od::json_type::boolean) {
        return failKind(value, field.key, "EpochSeconds");
      }
      // The value's own text, quotes and all.
      std::string_view token = json::trimEnd(value.raw_json_token());
      std::int64_t seconds = 0;
      if (!epochSeconds(token, seconds)) {
        return fail("json: cannot unmarshal " + std::string(token) + " into field " +
                    std::string(field.key) + " of type EpochSeconds");
      }
      appendInteger(out, seconds);
      state = seconds == 0 ? State::empty : State::present;
      return true;
    }
    case Kind::numberLiteral: {
      std::string_view token = json::trimEnd(value.raw_json_token());
      if (type == json::od::json_type::number) {
        if (!json::isNumber(token)) {
          return fail("json: invalid number " + std::string(token) + " in field " +
                      std::string(field.key));
        }
        out += token;
        return true;
      }
      if (type != json::od::json_type::string) {
        return failKind(value, field.key, "Number");
      }
      std::string_view text;
      if (!stringValue(value, field.key, text)) {
        return false;
      }
      if (!json::isNumber(text)) {
        return fail("json: invalid number literal, trying to unmarshal " + quote(token) +
                    " into Number");
      }
      out += text;
      return true;
    }
    case Kind::number: {
      if (type != json::od::json_type::number) {
        return failKind(value, field.key, "float64");
      }
      double number = 0;
      if (value.get_double().get(number)) {
        std::string_view token = json::trimEnd(value.raw_json_token());
        return fail("json: cannot unmarshal number " + std::string(token) + " into field " +
                    std::string(field.key) + " of type float64");
      }
      json::appendDouble(out, number);
      state = number == 0 ? State::empty : State::present;
      return true;
    }
    case Kind::record: {
      json::od::object object;
      if (!readObject(value, field.key, object)) {
        return false;
      }
      return recordFromObject(*field.schema, object, out,
                              sink != nullptr ? sink->record(field.key) : nullptr, depth);
    }
    case Kind::list: return listValue(field, value, out, state, sink, depth);
    case Kind::map: {
      json::od::object object;
      if (!readObject(value, field.key, object)) {
        return false;
      }
      return mapValue(field, object, out, state, depth);
    }
    case Kind::variant: return variantValue(field, value, out, depth);
    case Kind::profileFields: {
      if (type == json::od::json_type::array) {
        bool matches = false;
        if (!exactText(value, "[]", matches)) {
          return false;
        }
        if (!matches) {
          return fail("json: cannot unmarshal array into field " + std::string(field.key) +
                      " of type object");
        }
        state = State::absent;
        return true;
      }
      json::od::object object;
      if (!readObject(value, field.key, object)) {
        return false;
      }
      return mapValue(field, object, out, state, depth);
    }
    case Kind::anyMap:
      if (type != json::od::json_type::object) {
        return failKind(value, field.key, "object");
      }
      return anyValue(value, out, depth);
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

bool Decoder::exactText(json::od::value& value, std::string_view text, bool& matches) {
  std::string_view raw;
  json::od::json_type type;
  if (auto error = value.type().get(type)) {
    return failJson(error, "");
  }
  if (type == json::od::json_type::array) {
    json::od::array array;
    if (auto error = value.get_array().get(array)) {
      return failJson(error, "");
    }
    if (auto error = array.raw_json().get(raw)) {
      return failJson(error, "");
    }
  } else {
    json::od::object object;
    if (auto error = value.get_object().get(object)) {
      return failJson(error, "");
    }
    if (auto error = object.raw_json().get(raw)) {
      return failJson(error, "");
    }
  }
  matches = json::trimEnd(raw) == text;
  return true;
}

bool Decoder::listValue(const Field& field, json::od::value& value, std::string& out, State& state,
                        ViewSink* sink, std::size_t depth) {
  json::od::json_type type;
  if (auto error = value.type().get(type)) {
    return failJson(error, field.key);
  }
  if (type == json::od::json_type::object && (field.flags & kBraceIsEmpty) != 0) {
    bool matches = false;
    if (!exactText(value, "{}", matches)) {
      return false;
    }
    if (!matches) {
      return fail("json: cannot unmarshal object into field " + std::string(field.key) +
                  " of type array");
    }
    noElements(field, out, state);
    return true;
  }
  json::od::array array;
  if (!readArray(value, field.key, array)) {
    return false;
  }
  if (sink != nullptr) {
    sink->listStart(field.key);
  }
  const Field& item = *field.item;
  // The item has no key of its own: errors name the list's key.
  Field named = item;
  named.key = field.key;
  // A record item asks `sink` for its own sink under the list's key.
  ViewSink* itemSink = item.kind == Kind::record ? sink : nullptr;
  // Variants take a null element only when they fail in their own way or write it as null.
  const bool refusesNull =
      item.kind == Kind::variant && (item.flags & kNullFails) == 0 && !item.variant->nullIsNull;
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
    json::od::json_type elementType;
    if (auto error = v.type().get(elementType)) {
      return failJson(error, field.key);
    }
    if (elementType == json::od::json_type::null && refusesNull) {
      return failKind(v, field.key, "object");
    }
    State elementState = State::absent;
    if (!this->value(named, v, out, elementState, itemSink, depth)) {
      return false;
    }
    if (elementState == State::absent) {
      zeroValue(item, out);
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
  for (auto member : object) {
    if (auto error = member.error()) {
      return failJson(error, field.key);
    }
    json::od::field& f = member.value_unsafe();
    std::string_view key;
    if (!fieldKey(f, key)) {
      return false;
    }
    std::size_t offset = buf.size();
    State elementState = State::absent;
    if (!value(named, f.value(), buf, elementState, nullptr, depth + 1)) {
      return false;
    }
    if (elementState == State::absent) {
      zeroValue(item, buf);
    }
    entries.push_back(Entry{key, offset, buf.size() - offset});
  }
  writeSortedMembers(entries, buf, out);
  state = entries.empty() ? State::empty : State::present;
  return true;
}

bool Decoder::anyValue(json::od::value& value, std::string& out, std::size_t depth) {
  Nesting nesting(*this);
  if (nesting.tooDeep()) {
    return fail(kTooDeep);
  }
  json::od::json_type type;
  if (auto error = value.type().get(type)) {
    return failJson(error, "event_payload");
  }
  switch (type) {
    case json::od::json_type::null: out += "null"sv; return true;
    case json::od::json_type::boolean: {
      bool flag = false;
      if (auto error = value.get_bool().get(flag)) {
        return failJson(error, "event_payload");
      }
      out += flag ? "true"sv : "false"sv;
      return true;
    }
    case json::od::json_type::number: {
      double number = 0;
      if (value.get_double().get(number)) {
        std::string_view token = json::trimEnd(value.raw_json_token());
        return fail("json: cannot unmarshal number " + std::string(token) +
                    " into field event_payload of type float64");
      }
      json::appendDouble(out, number);
      return true;
    }
    case json::od::json_type::string: {
      std::string_view text;
      if (!stringValue(value, "event_payload", text)) {
        return false;
      }
      json::appendString(out, text);
      return true;
    }
    case json::od::json_type::array: {
      json::od::array array;
      if (auto error = value.get_array().get(array)) {
        return failJson(error, "event_payload");
      }
      out += '[';
      bool first = true;
      for (auto element : array) {
        if (auto error = element.error()) {
          return failJson(error, "event_payload");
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
    return failJson(error, "event_payload");
  }
  std::string& buf = scratch(depth);
  Rewind rewind(buf);
  std::vector<Entry> entries;
  for (auto member : object) {
    if (auto error = member.error()) {
      return failJson(error, "event_payload");
    }
    json::od::field& f = member.value_unsafe();
    std::string_view key;
    if (!fieldKey(f, key)) {
      return false;
    }
    std::size_t offset = buf.size();
    if (!anyValue(f.value(), buf, depth + 1)) {
      return false;
    }
    entries.push_back(Entry{key, offset, buf.size() - offset});
  }
  writeSortedMembers(entries, buf, out);
  return true;
}

// The "type" picks the record. Of repeated members the last one counts, in records too, so
// every member is looked at for the "type" before the record is read.
bool Decoder::variantValue(const Field& field, json::od::value& value, std::string& out,
                           std::size_t depth) {
  json::od::object object;
  if (!readObject(value, field.key, object)) {
    return false;
  }
  const Variant& v = *field.variant;
  std::string_view type;
  for (auto member : object) {
    if (auto error = member.error()) {
      return failJson(error, field.key);
    }
    json::od::field& f = member.value_unsafe();
    std::string_view key;
    if (!fieldKey(f, key)) {
      return false;
    }
    const bool isType = key == "type";
    if (!isType && !(key == "block_id" && v.readsBlockId)) {
      continue;
    }
    json::od::value typed = f.value();
    json::od::json_type kind;
    if (auto error = typed.type().get(kind)) {
      return failJson(error, key);
    }
    std::string_view text;
    if (kind == json::od::json_type::string) {
      if (!stringValue(typed, key, text)) {
        return false;
      }
    } else if (kind != json::od::json_type::null) {
      return failKind(typed, key, "string");
    }
    if (isType) {
      type = text;
    }
  }
  if (auto error = object.reset().error()) {
    return failJson(error, field.key);
  }
  for (const Alternative& alternative : v.alternatives) {
    if (alternative.type == type) {
      return recordFromObject(*alternative.schema, object, out, nullptr, depth);
    }
  }
  switch (v.otherwise) {
    case Otherwise::fail: return fail(std::string(v.failure) + std::string(type));
    case Otherwise::failQuoted: return fail(std::string(v.failure) + quote(type));
    case Otherwise::null: out += "null"sv; return true;
    case Otherwise::verbatim: break;
  }
  return verbatim(object, field.key, out);
}

// The JSON of `object` as it arrived (before any repair), in compact form.
bool Decoder::verbatim(json::od::object object, std::string_view key, std::string& out) {
  std::string_view raw;
  if (auto error = object.raw_json().get(raw)) {
    return failJson(error, key);
  }
  if (!json::appendCompact(out, m_input.original(json::trimEnd(raw)))) {
    return fail("json: invalid JSON in field " + std::string(key));
  }
  return true;
}

} // namespace qm::slack::codec
