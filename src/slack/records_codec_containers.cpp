/*
 * Turns lists, maps, free-form objects and objects chosen by their "type" into output JSON while
 * simdjson reads them forward. Lists go straight to the output, since their order stays as sent.
 * Objects that must be sorted first collect their values in a scratch buffer picked by depth, with
 * an entry for each member, and writeSortedMembers then copies them out. A variant reads its
 * object, rewinds it, and hands it to recordFromObject or copies it compacted. Failures are
 * recorded in the decoder and passed up as false, so a caller must stop at the first one.
 */
#include "slack/records_codec.hpp"

#include <algorithm>

#include "slack/records_codec_detail.hpp"
#include "json/writer.hpp"

// The containers of records: lists, maps, objects of any JSON, records chosen by their
// "type", and the parts kept as they arrived.

namespace qm::slack::codec {

// Write `entries` as a JSON object: members in byte order of their names; of equal names the
// last one counts.
void writeSortedMembers(std::vector<Entry>& entries, const json::Buffer& buf, json::Buffer& out) {
  // The sort has to be stable: members with equal names keep their order of arrival, so the last
  // of a run is the one sent last. For a:1, b:2, a:3 the order becomes a:1, a:3, b:2, and
  // {"a":3,"b":2} is written.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.key < b.key; });
  out += '{';
  bool first = true;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i + 1 < entries.size() && entries[i + 1].key == entries[i].key) {
      continue;
    }
    // The comma depends on `first` and not on `i`, because entry 0 may itself be a skipped
    // duplicate.
    if (!first) {
      out += ',';
    }
    first = false;
    json::appendValidString(out, entries[i].key);
    out += ':';
    out.append(buf, entries[i].offset, entries[i].length);
  }
  out += '}';
}

using namespace std::string_view_literals;

// Sets `matches` by comparing the raw text of an array or object byte for byte with `text`; white
// space inside the brackets counts, white space after them does not. This reads the value to its
// end.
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

bool Decoder::listValue(const Field& field, json::od::value& value, json::Buffer& out, State& state,
                        ViewSink* sink, std::size_t depth) {
  json::od::json_type type;
  if (auto error = value.type().get(type)) {
    return failJson(error, field.key);
  }
  // This has to come before readArray, which is meant for arrays. Without the flag an object goes
  // on to readArray like any other value.
  if (type == json::od::json_type::object && (field.flags & kBraceIsEmpty) != 0) {
    bool matches = false;
    if (!exactText(value, "{}", matches)) {
      return false;
    }
    if (!matches) {
      return fail("json: cannot unmarshal object into field " + std::string(field.key) +
                  " of type array");
    }
    // The state becomes empty here, so Rule::omitEmpty can still drop the key although "[]" or
    // "null" has been written.
    noElements(field, out, state);
    return true;
  }
  json::od::array array;
  if (!readArray(value, field.key, array)) {
    return false;
  }
  const Field& item = *field.item;
  // `start` is where '[' stands; endList cuts the output back to it when no element came, so that
  // null can be written instead of [].
  const std::size_t start = beginList(field, out, sink);
  bool first = true;
  for (auto element : array) {
    if (auto error = element.error()) {
      return failJson(error, field.key);
    }
    json::od::value& v = element.value_unsafe();
    if (!first) {
      out += ',';
    }
    first = false;
    // A record item asks `sink` for its own sink under the list's key.
    ViewSink* itemSink = item.kind == Kind::record ? sink : nullptr;
    json::od::json_type elementType;
    if (auto error = v.type().get(elementType)) {
      return failJson(error, field.key);
    }
    // Must be tested before value() is called: from there on a null counts as an ordinary element,
    // and an absent one would be written as the item's zero value.
    if (elementType == json::od::json_type::null && refusesNullElement(item)) {
      return failKind(v, field.key, "object");
    }
    State elementState = State::absent;
    // The item has no key of its own: errors name the list's key.
    Field named = item;
    named.key = field.key;
    if (!this->value(named, v, out, elementState, itemSink, depth)) {
      return false;
    }
    // An absent element still takes its place in the array. Its comma is already written, so
    // leaving the value out would give broken JSON and shift the elements after it.
    if (elementState == State::absent) {
      zeroValue(item, out);
    }
  }
  endList(field, first, start, out, state);
  return true;
}

bool Decoder::mapValue(const Field& field, json::od::object object, json::Buffer& out, State& state,
                       std::size_t depth) {
  // The scratch buffer is used as a stack: bytes below `base` belong to whoever is using this
  // depth already and must stay as they are.
  json::Buffer& buf = scratch(depth);
  const std::size_t base = buf.size();
  // Entries hold offsets and not views of the values, because `buf` may move its storage as it
  // grows. The keys may be views, since fieldKey keeps them valid during the run.
  std::vector<Entry> entries;
  const Field& item = *field.item;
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
    Field named = item;
    named.key = field.key;
    // Values get the next depth, so a nested map collects its members in another buffer than the
    // one it writes to. No sink is passed: typed views are told nothing about values inside a map.
    if (!value(named, f.value(), buf, elementState, nullptr, depth + 1)) {
      return false;
    }
    if (elementState == State::absent) {
      zeroValue(item, buf);
    }
    entries.push_back(Entry{key, offset, buf.size() - offset});
  }
  writeSortedMembers(entries, buf, out);
  buf.resize(base);
  state = entries.empty() ? State::empty : State::present;
  return true;
}

// Calls itself for arrays and objects. Nesting counts both against the limit, while `depth` grows
// only with objects, as only they need a scratch buffer.
bool Decoder::anyValue(json::od::value& value, json::Buffer& out, std::size_t depth) {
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
      // Each number passes through a double, so an integer beyond 2^53 may be rounded:
      // 9007199254740993 is read as 9007199254740992. One that cannot be read as a double fails
      // with its own token in the message.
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
      json::appendValidString(out, text);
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
        json::od::value& v = element.value_unsafe();
        if (!first) {
          out += ',';
        }
        first = false;
        // The depth stays the same because elements are appended to `out` in order. An object
        // among them uses scratch(depth) and gives its part back before the next element is read.
        if (!anyValue(v, out, depth)) {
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
  json::Buffer& buf = scratch(depth);
  const std::size_t base = buf.size();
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
    // With the same depth a nested object would have `buf` as both its scratch and its output, and
    // its final resize would cut off the value just written.
    if (!anyValue(f.value(), buf, depth + 1)) {
      return false;
    }
    entries.push_back(Entry{key, offset, buf.size() - offset});
  }
  writeSortedMembers(entries, buf, out);
  buf.resize(base);
  return true;
}

bool Decoder::variantValue(const Field& field, json::od::value& value, json::Buffer& out,
                           std::size_t depth) {
  json::od::object object;
  if (!readObject(value, field.key, object)) {
    return false;
  }
  const Variant& v = *field.variant;
  auto pick = [&v](std::string_view type) -> const Alternative* {
    for (const Alternative& alternative : v.alternatives) {
      if (alternative.type == type) {
        return &alternative;
      }
    }
    return nullptr;
  };
  // The "type" picks the record, and of repeated members the last one counts, in records
  // too. Nearly always there is one "type", the first member: try the record it names, and
  // count the "type" members while the record is read. When that fails, or "type" comes
  // more than once, read the object again the careful way: "type" first, then the record.
  // Below such a second reading nothing is tried twice, so nesting never multiplies work.
  if (m_quick) {
    json::od::value typeValue;
    std::string_view quick;
    std::string_view content;
    bool escaped = true;
    // Only a "type" without escapes is taken here, as its raw bytes are compared with the table.
    // One with escapes, of another kind or missing is left to the careful reading.
    if (!object.find_field_unordered("type").get(typeValue) &&
        json::stringToken(typeValue.raw_json_token(), content, escaped) && !escaped) {
      quick = content;
      if (const Alternative* alternative = pick(quick)) {
        const std::size_t start = out.size();
        std::size_t types = 0;
        // The search for "type" has moved the object's position, so it is rewound for the record
        // to see each member from the first.
        if (!object.reset().error() &&
            recordFromObject(*alternative->schema, object, out, nullptr, depth, &types) &&
            types == 1) {
          return true;
        }
        // Undo the attempt completely: its partial output, and its errors too, since run() decides
        // from m_jsonError whether to repair the text and try again.
        out.resize(start);
        m_error.clear();
        m_jsonError = simdjson::SUCCESS;
      }
    }
    if (auto error = object.reset().error()) {
      return failJson(error, field.key);
    }
  }
  struct Careful {
    bool& quick;
    bool was;
    ~Careful() { quick = was; }
  } careful{m_quick, m_quick};
  // Stays off while the chosen record is read below, so variants nested in it go straight to the
  // careful reading. `careful` restores the old value on every return.
  m_quick = false;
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
    bool isType = key == "type";
    // "block_id" is looked at only to check that it is a string or null, so a wrong kind fails
    // before the record is picked; its text is not used.
    if (!isType && !(key == "block_id" && field.variant->readsBlockId)) {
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
    // A null leaves `text` empty, so a later "type":null replaces an earlier name with "".
    if (isType) {
      type = text;
    }
  }
  // The loop has used up the object; both the record and the verbatim copy need it from its start.
  if (auto error = object.reset().error()) {
    return failJson(error, field.key);
  }
  if (const Alternative* alternative = pick(type)) {
    return recordFromObject(*alternative->schema, object, out, nullptr, depth);
  }
  // No alternative has this type. The table decides between an error ending in the type, bare or
  // quoted, a plain null, and a copy of the object.
  switch (v.otherwise) {
    case Otherwise::fail: return fail(std::string(v.failure) + std::string(type));
    case Otherwise::failQuoted: return fail(std::string(v.failure) + json::quote(type));
    case Otherwise::null: out += "null"sv; return true;
    case Otherwise::verbatim: break;
  }
  return verbatim(object, field.key, out);
}

bool Decoder::verbatim(json::od::object object, std::string_view key, json::Buffer& out) {
  std::string_view raw;
  if (auto error = object.raw_json().get(raw)) {
    return failJson(error, key);
  }
  // The compact text is built in m_temp first, so a failure leaves nothing half written in `out`.
  // m_input.original leads back from the parsed text to the text as it was before any repair.
  m_temp.clear();
  if (!json::appendCompact(m_temp, m_input.original(json::trimEnd(raw)))) {
    return fail("json: invalid JSON in field " + std::string(key));
  }
  out += m_temp;
  return true;
}

} // namespace qm::slack::codec
