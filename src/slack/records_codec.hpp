#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "json/reader.hpp"

// The record codec: every record is a table of keys, and one codec walks the service's JSON
// with such a table and writes the record's JSON straight away (keys in table order, the
// omission rules applied, our escapes). The tables are in records_tables.cpp and blocks.cpp.
//
// Nothing the service sends is lost. The members a table does not name follow the named ones,
// in the order they came, written as they arrived (white space removed, our escapes added).
// A value of a kind its field does not take (a text where a number belongs, a fraction for
// an integer, an element of a type no table lists) is kept the same way in its place, and the
// typed views read that field as absent. Only a text that is not JSON fails to decode.

namespace qm::slack::codec {

enum class Kind : std::uint8_t {
  text,          // a JSON string
  integer,       // signed 64-bit
  boolean,       //
  epoch,         // whole seconds, from a number or a quoted number; "null" in any case is 0
  numberLiteral, // a number, or a string holding one, written as the bare number
  number,        // double precision
  record,        // a nested record: `schema`
  list,          // an array of `item`
  map,           // an object whose member names are data, values `item`; written sorted
  variant,       // an object whose "type" picks its record: `variant`; kept as it came
                 // when no record has that type
  profileFields, // the "fields" of a profile: [] means none, written {} when none
  anyMap,        // an object of any JSON, numbers as doubles, members sorted
};

// When a key is written. Values the service left out or sent as null are "absent".
enum class Rule : std::uint8_t {
  always,     // absent: the zero value ("", 0, false, null for lists and maps, the empty record)
  omitEmpty,  // left out when absent, "", 0, false or without element
  omitAbsent, // left out when absent, written otherwise (false and "" included)
  nullAbsent, // null when absent, written otherwise
};

// Flags of lists.
inline constexpr std::uint8_t kBraceIsEmpty = 1; // an object without members means no element
inline constexpr std::uint8_t kNoneIsNull = 2;   // written as null when it has no element

class Schema;
struct Variant;

struct Field {
  std::string_view key;
  Kind kind = Kind::text;
  Rule rule = Rule::always;
  const Schema* schema = nullptr;   // record
  const Field* item = nullptr;      // list, map and profileFields
  const Variant* variant = nullptr; // variant
  std::uint8_t flags = 0;
};

// A record's table: its fields in the order they are written.
class Schema {
public:
  constexpr explicit Schema(std::span<const Field> fields) : m_fields(fields) {}
  Schema(const Schema&) = delete;
  Schema& operator=(const Schema&) = delete;

  std::span<const Field> fields() const { return m_fields; }

  // What the codec looks up while it reads and writes the record.
  struct Index {
    // A field's number by its key: open addressing in a power-of-two table of field
    // numbers plus one (0 is a free slot), probed from the key's hash. Looked up once per
    // member the service sends, so it stays flat and divides by nothing.
    std::vector<std::uint32_t> slots;
    std::size_t find(std::string_view key, std::span<const Field> fields) const;
    std::vector<std::string> quoted; // each key in quotes, followed by a colon
    // Each field as written when the service sent nothing for it (key and value), or "" when
    // it is left out then.
    std::vector<std::string> absent;
    std::vector<std::size_t> writtenWhenAbsent; // the numbers of the fields with such a text
  };
  // Made on first use: the texts of absent records need the tables of other files.
  const Index& index() const;

private:
  std::span<const Field> m_fields;
  mutable std::atomic<const Index*> m_index{nullptr}; // kept for the life of the process
};

struct Alternative {
  std::string_view type;
  const Schema* schema;
};

// The records a "type" picks.
struct Variant {
  std::span<const Alternative> alternatives;
};

// Table-line helpers, so that each table reads as key, kind, rule.
constexpr Field text(std::string_view key, Rule rule = Rule::always) {
  return {key, Kind::text, rule};
}
constexpr Field integer(std::string_view key, Rule rule = Rule::always) {
  return {key, Kind::integer, rule};
}
constexpr Field boolean(std::string_view key, Rule rule = Rule::always) {
  return {key, Kind::boolean, rule};
}
constexpr Field epoch(std::string_view key, Rule rule = Rule::always) {
  return {key, Kind::epoch, rule};
}
constexpr Field numberLiteral(std::string_view key, Rule rule) {
  return {key, Kind::numberLiteral, rule};
}
constexpr Field number(std::string_view key, Rule rule = Rule::always) {
  return {key, Kind::number, rule};
}
constexpr Field record(std::string_view key, const Schema& schema, Rule rule = Rule::always) {
  return {key, Kind::record, rule, &schema};
}
constexpr Field list(std::string_view key, const Field& item, Rule rule = Rule::always,
                     std::uint8_t flags = 0) {
  return {key, Kind::list, rule, nullptr, &item, nullptr, flags};
}
constexpr Field map(std::string_view key, const Field& item, Rule rule = Rule::always) {
  return {key, Kind::map, rule, nullptr, &item};
}
constexpr Field variant(std::string_view key, const Variant& v, Rule rule = Rule::always) {
  return {key, Kind::variant, rule, nullptr, nullptr, &v};
}
constexpr Field profileFields(std::string_view key, const Field& item) {
  return {key, Kind::profileFields, Rule::always, nullptr, &item};
}
constexpr Field anyMap(std::string_view key, Rule rule = Rule::always) {
  return {key, Kind::anyMap, rule};
}

// Items of lists and maps.
inline constexpr Field kTextItem = text("");
inline constexpr Field recordItem(const Schema& schema) {
  return record("", schema);
}
inline constexpr Field variantItem(const Variant& v) {
  return variant("", v);
}

// Receives the values of the keys of one record that the program reads (its typed view).
class ViewSink {
public:
  virtual ~ViewSink() = default;
  virtual void text(std::string_view /*key*/, std::string_view /*value*/) {}
  virtual void integer(std::string_view /*key*/, std::int64_t /*value*/) {}
  virtual void boolean(std::string_view /*key*/, bool /*value*/) {}
  // The sink of the nested record under `key` (called once per element of a list of
  // records, a null element included), or nullptr.
  virtual ViewSink* record(std::string_view /*key*/) { return nullptr; }
  // A list of records under `key` starts; a later one replaces an earlier.
  virtual void listStart(std::string_view /*key*/) {}
  // The record or list under `key` is absent: sent as null, or as a value of another kind.
  // (A text, integer or boolean that is absent is told as its zero value.)
  virtual void absent(std::string_view /*key*/) {}
};

// Decodes records out of one JSON text.
class Decoder {
public:
  // Parse `body` and hand its document to `fn` (bool fn(Decoder&, od::document&)); when
  // the text needs a UTF-8 repair, do it and call `fn` again. `fn` returns false after
  // fail() and must start its result afresh on each call.
  template <typename Fn> Result<void> run(std::string_view body, Fn&& fn);

  // Append the record `schema` decoded from `value` to `out`: null gives the record with every
  // key absent, and a value that is no object is kept as it came.
  bool record(const Schema& schema, json::od::value value, std::string& out,
              ViewSink* sink = nullptr);
  // Set `out` to the record `schema` decoded from `value`, at its exact size: records are
  // kept in large numbers, so they should not carry a buffer's spare room.
  bool recordExact(const Schema& schema, json::od::value value, std::string& out,
                   ViewSink* sink = nullptr);
  // Append the record `schema` as it is when the service sent nothing.
  static void zeroRecord(const Schema& schema, std::string& out);
  // Append the value of `field` when the service sent nothing for it.
  static void zeroValue(const Field& field, std::string& out);

  // The key of `field`, unescaped; valid during the run.
  bool fieldKey(json::od::field& field, std::string_view& key);
  // The text of the string `value` (member `key`), unescaped; valid during the run.
  bool stringValue(json::od::value& value, std::string_view key, std::string_view& text);

  // Read a text or a boolean for `key`; null, or a value of another kind, reads as the zero
  // value.
  bool readText(json::od::value value, std::string_view key, std::string& out);
  bool readBool(json::od::value value, std::string_view key, bool& out);
  // Read an object or an array for `key`: `found` tells whether the value was one.
  bool readObject(json::od::value& value, std::string_view key, json::od::object& out, bool& found);
  bool readArray(json::od::value& value, std::string_view key, json::od::array& out, bool& found);

  // Append `value` (member `key`) as it came: the text before any repair, in compact form.
  bool asSent(json::od::value& value, std::string_view key, std::string& out);

  // Call fn(key, member) (bool fn(std::string_view, json::od::field&)) for each member of
  // `object`, its key unescaped; false when reading the object or `fn` fails. Failures of
  // reading name `where`.
  template <typename Fn>
  bool forEachMember(json::od::object& object, std::string_view where, Fn&& fn);

  // Record an error; return false.
  bool fail(std::string message);
  // Record an error of simdjson met while reading `key`; return false.
  bool failJson(simdjson::error_code error, std::string_view key);

  // The bytes of room this decoder holds between answers (its buffers and its parser's).
  std::size_t heldBytes() const;

  // What the service sent for a key.
  enum class State : std::uint8_t { absent, empty, present };

private:
  bool recordFromObject(const Schema& schema, json::od::object object, std::string& out,
                        ViewSink* sink, std::size_t depth);
  bool value(const Field& field, json::od::value& value, std::string& out, State& state,
             ViewSink* sink, std::size_t depth);
  bool textValue(const Field& field, json::od::value& value, std::string& out, State& state,
                 ViewSink* sink);
  bool listValue(const Field& field, json::od::value& value, std::string& out, State& state,
                 ViewSink* sink, std::size_t depth);
  bool mapValue(const Field& field, json::od::object object, std::string& out, State& state,
                std::size_t depth);
  bool variantValue(const Field& field, json::od::object object, std::string& out,
                    std::size_t depth);
  bool firstType(const Field& field, json::od::object& object, const Schema*& picked,
                 std::string_view& type);
  bool anyValue(json::od::value& value, std::string& out, std::size_t depth);
  bool asSent(json::od::object& object, std::string_view key, std::string& out);
  bool asSent(std::string_view raw, std::string_view key, std::string& out);
  // A member no table names: its key and value as they came.
  bool unknownMember(json::od::field& field, std::string& out);

  // The scratch buffer of the values read at nesting `depth`; a deque, so that a deeper
  // one can be added while a shallower one is in use.
  std::string& scratch(std::size_t depth);
  // Give back the room that the answer just read needed beyond what the next one is given.
  void release();
  // The room kept for the next answer's text: a history page of 200 messages, or so, fits;
  // and for each scratch buffer: a large message fits.
  static constexpr std::size_t kKeptRoom = std::size_t{1} << 20;
  static constexpr std::size_t kKeptScratch = std::size_t{64} << 10;

  json::Input m_input;
  json::od::parser m_parser;
  std::deque<std::string> m_scratch;
  // The members of the records being read, where their values are in the scratch buffer of
  // their record: a stack, those of each record from the outermost in.
  struct Member {
    std::size_t number; // of its field; kUnknown for a member no table names
    std::size_t offset;
    std::size_t length;
    State state;
    std::string_view key; // the unescaped key of a member no table names
  };
  static constexpr std::size_t kUnknown = SIZE_MAX;
  std::vector<Member> m_members;
  // The parts of the record being put together: a key (or a field as written when absent)
  // and its value.
  struct Piece {
    std::string_view key;
    std::string_view value;
  };
  std::vector<Piece> m_pieces;
  // Texts that had escapes, unescaped, for the views handed out during one run.
  std::string_view keep(std::string_view content);
  std::deque<std::string> m_texts;
  std::string m_temp;

  // How deep the value being read is nested.
  class Nesting {
  public:
    explicit Nesting(Decoder& decoder) : m_decoder(decoder) { ++m_decoder.m_nesting; }
    ~Nesting() { --m_decoder.m_nesting; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;
    bool tooDeep() const { return m_decoder.m_nesting > kMaxNesting; }

  private:
    Decoder& m_decoder;
  };
  // Records nest a few dozen levels at most; deeper values are kept as they came (which
  // takes no recursion) rather than allowed to run the stack out.
  static constexpr std::size_t kMaxNesting = 256;
  std::size_t m_nesting = 0;

  std::string m_error;
  simdjson::error_code m_jsonError = simdjson::SUCCESS;
};

// The decoder of this thread, reused from call to call.
Decoder& threadDecoder();

template <typename Fn>
bool Decoder::forEachMember(json::od::object& object, std::string_view where, Fn&& fn) {
  for (auto member : object) {
    if (auto error = member.error()) {
      return failJson(error, where);
    }
    json::od::field& field = member.value_unsafe();
    std::string_view key;
    if (!fieldKey(field, key) || !fn(key, field)) {
      return false;
    }
  }
  return true;
}

template <typename Fn> Result<void> Decoder::run(std::string_view body, Fn&& fn) {
  // However the answer ends, what it needed is not kept for good: memory held from answer to
  // answer stays bounded, never growing with the number of answers or the largest one.
  struct Release {
    Decoder& decoder;
    ~Release() { decoder.release(); }
  } release{*this};
  m_input.load(body);
  for (bool repaired = false;; repaired = true) {
    m_texts.clear();
    m_error.clear();
    m_jsonError = simdjson::SUCCESS;
    json::od::document doc;
    auto error = m_parser.iterate(m_input.view()).get(doc);
    if (error) {
      failJson(error, "");
    } else if (fn(*this, doc)) {
      // Nothing may follow the root value.
      if (!doc.current_location().error()) {
        return qm::fail("json: invalid character after top-level value");
      }
      return {};
    }
    if (repaired || !json::isRepairable(m_jsonError) || !m_input.repair()) {
      return qm::fail(m_error);
    }
  }
}

} // namespace qm::slack::codec
