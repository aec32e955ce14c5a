#include "slack/records_codec.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "slack/records_codec_detail.hpp"
#include "json/writer.hpp"

namespace qm::slack::codec {

using namespace std::string_view_literals;

namespace {

// A hash of a key from its length and three of its bytes: the keys of one table differ there
// nearly always, and a clash only costs a comparison more.
std::uint32_t hashKey(std::string_view key) {
  const std::size_t n = key.size();
  if (n == 0) {
    return 0;
  }
  std::uint32_t h = static_cast<unsigned char>(key[0]) |
                    static_cast<unsigned char>(key[n - 1]) << 8 |
                    static_cast<unsigned char>(key[n / 2]) << 16;
  h = h * 0x9E3779B1u ^ static_cast<std::uint32_t>(n) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  return h ^ (h >> 12);
}

std::size_t indexSize(std::size_t fields) {
  std::size_t size = 8;
  while (size < fields * 2) {
    size *= 2;
  }
  return size;
}

} // namespace

const Schema::Index& Schema::lookup() const {
  if (const Index* ready = index.load(std::memory_order_acquire)) {
    return *ready;
  }
  auto* built = new Index;
  built->successor = std::make_unique<std::atomic<std::uint8_t>[]>(fields.size() + 1);
  for (std::size_t i = 0; i <= fields.size(); ++i) {
    built->successor[i].store(static_cast<std::uint8_t>(i), std::memory_order_relaxed);
  }
  std::size_t size = indexSize(fields.size());
  built->table.assign(size, 0);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::size_t slot = hashKey(fields[i].key) & (size - 1);
    while (built->table[slot] != 0) {
      slot = (slot + 1) & (size - 1);
    }
    built->table[slot] = static_cast<std::uint8_t>(i + 1);
    std::string quoted = "\"";
    quoted += fields[i].key;
    quoted += "\":";
    built->quoted.push_back(std::move(quoted));
    std::string absent;
    if (fields[i].rule == Rule::nullAbsent) {
      absent = built->quoted.back() + "null";
    } else if (fields[i].rule == Rule::always) {
      absent = built->quoted.back();
      json::Buffer zero;
      Decoder::zeroValue(fields[i], zero);
      absent += zero.view();
    }
    if (!absent.empty()) {
      built->written.set(i);
    }
    built->absent.push_back(std::move(absent));
  }
  const Index* expected = nullptr;
  if (index.compare_exchange_strong(expected, built, std::memory_order_acq_rel)) {
    return *built; // kept for the life of the process, like the table itself
  }
  delete built;
  return *expected;
}

const Field* Schema::find(std::string_view key) const {
  return find(lookup(), key);
}

const Field* Schema::find(const Index& idx, std::string_view key) const {
  const std::size_t mask = idx.table.size() - 1;
  for (std::size_t slot = hashKey(key) & mask;; slot = (slot + 1) & mask) {
    std::uint8_t entry = idx.table[slot];
    if (entry == 0) {
      return nullptr;
    }
    const Field& field = fields[entry - 1u];
    if (sameKey(field.key, key)) {
      return &field;
    }
  }
}

std::string_view Schema::quotedKey(std::size_t i) const {
  return lookup().quoted[i];
}

std::string_view Schema::absentText(std::size_t i) const {
  return lookup().absent[i];
}

Decoder& threadDecoder() {
  thread_local Decoder decoder;
  return decoder;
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
  const char* raw = field.key().raw();
#ifdef __SSE2__
  // Most keys end within sixteen bytes and have no escape. The text is padded (with spaces),
  // so the sixteen bytes are there to read.
  {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
        _mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')))));
    if (mask != 0 && raw[__builtin_ctz(mask)] == '"') {
      key = std::string_view(raw, static_cast<std::size_t>(__builtin_ctz(mask)));
      return true;
    }
  }
#endif
  return fieldKeySlow(raw, key);
}

bool Decoder::fieldKeySlow(const char* raw, std::string_view& key) {
  auto view = m_input.view();
  std::string_view content;
  bool escaped = false;
  if (!json::stringContent(raw, view.data() + view.length(), content, escaped)) {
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

bool Decoder::record(const Schema& schema, json::od::value value, json::Buffer& out,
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

void Decoder::zeroRecord(const Schema& schema, json::Buffer& out) {
  const Schema::Index& index = schema.lookup();
  out += '{';
  bool first = true;
  for (std::size_t i = 0; i < schema.fields.size(); ++i) {
    writeAbsent(index, i, out, first);
  }
  out += '}';
}

void Decoder::zeroValue(const Field& field, json::Buffer& out) {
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

// The members are put in table order by RecordBuilder.
bool Decoder::recordFromObject(const Schema& schema, json::od::object object, json::Buffer& out,
                               ViewSink* sink, std::size_t depth, std::size_t* typeCount) {
  const std::size_t fieldCount = schema.fields.size();
  const Schema::Index& idx = schema.lookup();
  RecordBuilder record(schema, idx, out, scratch(depth), slots(depth, fieldCount));
  std::size_t previous = 0; // the slot of successor guessing the next member's field
  for (auto member : object) {
    if (auto error = member.error()) {
      return failJson(error, "");
    }
    // Used in place: copying the field out of the result costs a stall on every member.
    json::od::field& f = member.value_unsafe();
    std::string_view key;
    if (!fieldKey(f, key)) {
      return false;
    }
    if (typeCount != nullptr && key == "type"sv) {
      ++*typeCount;
    }
    const std::size_t guess = idx.successor[previous].load(std::memory_order_relaxed);
    const Field* field = guess < fieldCount && sameKey(schema.fields[guess].key, key)
                             ? &schema.fields[guess]
                             : schema.find(idx, key);
    if (field == nullptr) {
      continue; // a member no record knows
    }
    const auto index = static_cast<std::size_t>(field - schema.fields.data());
    if (index != guess) {
      idx.successor[previous].store(static_cast<std::uint8_t>(index), std::memory_order_relaxed);
    }
    previous = index + 1;
    // Of a key that comes again, the last value counts.
    State state = State::absent;
    if (!value(*field, f.value(), record.begin(index), state, sink, depth + 1)) {
      return false;
    }
    record.end(*field, state);
  }
  record.finish();
  return true;
}

bool Decoder::value(const Field& field, json::od::value& value, json::Buffer& out, State& state,
                    ViewSink* sink, std::size_t depth) {
  Nesting nesting(*this);
  if (nesting.tooDeep()) {
    return fail(kTooDeep);
  }
  json::od::json_type type;
  if (auto error = value.type().get(type)) {
    return failJson(error, field.key);
  }
  if (type == json::od::json_type::null) {
    return nullValue(field, out, state, sink) ||
           fail(std::string(field.variant->failure) +
                (field.variant->otherwise == Otherwise::failQuoted ? "\"\"" : ""));
  }
  switch (field.kind) {
    case Kind::text: {
      if (type != json::od::json_type::string) {
        return failKind(value, field.key, "string");
      }
      // Most texts have nothing to escape and no escape but those we write: they are written
      // as they came.
      const std::string_view token = json::trimEnd(value.raw_json_token());
      bool escapes = false;
      if (token.size() >= 2 && token.back() == '"' &&
          json::canonicalRun(token.data(), 1, token.size() - 1, escapes, true) ==
              token.size() - 1) {
        if (sink != nullptr) {
          std::string_view text = token.substr(1, token.size() - 2);
          if (escapes) {
            m_temp.clear();
            if (!json::unescape(text, m_temp)) {
              return fail("json: invalid escape in field " + std::string(field.key));
            }
            text = m_temp;
          }
          sink->text(field.key, text);
        }
        out += token;
        state = token.size() == 2 ? State::empty : State::present;
        return true;
      }
      std::string_view content;
      bool escaped = false;
      if (!json::stringToken(token, content, escaped)) {
        return fail("json: invalid string in field " + std::string(field.key));
      }
      std::string_view text = content;
      if (escaped && sink == nullptr) {
        if (!json::appendStringContent(out, content)) {
          return fail("json: invalid escape in field " + std::string(field.key));
        }
        state = State::present; // an escape stands for at least one character
        return true;
      }
      if (escaped) {
        m_temp.clear();
        if (!json::unescape(content, m_temp)) {
          return fail("json: invalid escape in field " + std::string(field.key));
        }
        text = m_temp;
      }
      unescapedText(field, text, out, state, sink);
      return true;
    }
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
      integerValue(field, number, out, state, sink);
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
      booleanValue(field, flag, out, state, sink);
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
      if (type == json::od::json_type::number) {
        std::string_view token = json::trimEnd(value.raw_json_token());
        if (!json::isNumber(token)) {
          return fail("json: invalid number " + std::string(token) + " in field " +
                      std::string(field.key));
        }
        out += token;
      } else if (type == json::od::json_type::string) {
        std::string_view token = json::trimEnd(value.raw_json_token());
        std::string_view text;
        if (!stringValue(value, field.key, text)) {
          return false;
        }
        if (!json::isNumber(text)) {
          return fail("json: invalid number literal, trying to unmarshal " + json::quote(token) +
                      " into Number");
        }
        out += text;
      } else {
        return failKind(value, field.key, "Number");
      }
      state = State::present;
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
      state = State::present;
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
    case Kind::variant: state = State::present; return variantValue(field, value, out, depth);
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
      state = State::present;
      return anyValue(value, out, depth);
  }
  return false;
}

} // namespace qm::slack::codec
