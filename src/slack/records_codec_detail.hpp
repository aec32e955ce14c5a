#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "slack/records_codec.hpp"
#include "json/writer.hpp"

// The parts of the record codec that both of its decoders use: the tables' index, key
// comparison, the omission rules and the small number readers and writers.

namespace qm::slack::codec {

struct Schema::Index {
  std::vector<std::uint8_t> table; // field number + 1 by hash of its key, 0 when free
  std::vector<std::string> quoted;
  std::vector<std::string> absent; // key and value as written when absent; empty: left out
  FieldBits written;               // the fields written when absent
  // The service sends the keys of a kind of record in the same order each time: the field
  // whose key came after field i the last time is at i + 1 (the first one at 0), and its key
  // is tried first. Only a guess, shared by all threads.
  std::unique_ptr<std::atomic<std::uint8_t>[]> successor;
};

// `a` == `b`, without a call for the short keys of records.
inline bool sameKey(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) {
    return false;
  }
  auto load8 = [](const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  };
  auto load4 = [](const char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  };
  if (n >= 8) {
    if (n > 16) {
      return std::memcmp(a.data(), b.data(), n) == 0;
    }
    return load8(a.data()) == load8(b.data()) && load8(a.data() + n - 8) == load8(b.data() + n - 8);
  }
  if (n >= 4) {
    return load4(a.data()) == load4(b.data()) && load4(a.data() + n - 4) == load4(b.data() + n - 4);
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) {
      return false;
    }
  }
  return true;
}

// Parse a whole signed decimal that fits in 64 bits.
inline bool parseWhole(std::string_view text, std::int64_t& out) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) {
    return false;
  }
  std::uint64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
    auto digit = static_cast<std::uint64_t>(c - '0');
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      return false;
    }
    magnitude = magnitude * 10 + digit;
  }
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    if (magnitude > kMax + 1) {
      return false;
    }
    out = magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min()
                                : -static_cast<std::int64_t>(magnitude);
  } else {
    if (magnitude > kMax) {
      return false;
    }
    out = static_cast<std::int64_t>(magnitude);
  }
  return true;
}

inline bool equalsNullIgnoringCase(std::string_view text) {
  if (text.size() != 4) {
    return false;
  }
  for (std::size_t i = 0; i < 4; ++i) {
    if ((text[i] | 0x20) != "null"[i]) {
      return false;
    }
  }
  return true;
}

inline void appendInteger(json::Buffer& out, std::int64_t value) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, static_cast<std::size_t>(res.ptr - buf));
}

// Whether a key in `state` is written.
inline bool written(const Field& field, Decoder::State state) {
  switch (state) {
    case Decoder::State::absent:
      return field.rule == Rule::always || field.rule == Rule::nullAbsent;
    case Decoder::State::empty: return field.rule != Rule::omitEmpty;
    case Decoder::State::present: return true;
  }
  return false;
}

// Call fn(i) for each field i in [from, to) whose bit is set in `fields`, in order.
template <typename Fn>
inline void forEachField(const FieldBits& fields, std::size_t from, std::size_t to, Fn&& fn) {
  for (std::size_t w = from / 64; w * 64 < to; ++w) {
    std::uint64_t bits = fields.words[w];
    if (from > w * 64) {
      bits &= ~std::uint64_t{0} << (from - w * 64);
    }
    if (to < w * 64 + 64) {
      bits &= (std::uint64_t{1} << (to - w * 64)) - 1;
    }
    while (bits != 0) {
      fn(w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits)));
      bits &= bits - 1;
    }
  }
}

// Field `i` as written when the service sent nothing for it, after a comma unless it is the
// first member written.
inline void writeAbsent(const Schema::Index& index, std::size_t i, json::Buffer& out, bool& first) {
  const std::string& text = index.absent[i];
  if (text.empty()) {
    return;
  }
  if (!first) {
    out += ',';
  }
  first = false;
  out += text;
}

// Puts the members of a record in table order while they are read in the order they came.
// While they come in the order of the table, each key is written straight to `out` (after the
// keys the service left out before it). The first member out of order moves what was written
// to the scratch buffer; from then on values are kept there, and the record is put together in
// table order at the end.
class RecordBuilder {
public:
  RecordBuilder(const Schema& schema, const Schema::Index& index, json::Buffer& out,
                json::Buffer& scratch, Slots& slots)
      : m_schema(schema), m_idx(index), m_out(out), m_buf(scratch), m_slots(slots),
        m_start(out.size()), m_base(scratch.size()) {
    m_out += '{';
  }

  // Whether field `i` came already.
  bool came(std::size_t i) const { return m_slots.set.test(i); }

  // Start the value of field `i`: the buffer to write it to.
  json::Buffer& begin(std::size_t i) {
    m_index = i;
    if (m_direct && i < m_next) {
      // Out of order (or a key again): what is written so far is kept as values in the scratch
      // buffer.
      m_buf.append(m_out, m_start, m_out.size() - m_start);
      m_out.resize(m_start);
      m_direct = false;
      m_first = true;
    }
    m_slots.set.set(i);
    if (!m_direct) {
      m_valueAt = m_buf.size();
      return m_buf;
    }
    forEachField(m_idx.written, m_next, i,
                 [&](std::size_t k) { writeAbsent(m_idx, k, m_out, m_first); });
    m_next = i + 1;
    m_keyAt = m_out.size();
    if (!m_first) {
      m_out += ',';
    }
    m_out += m_idx.quoted[i];
    m_valueAt = m_out.size();
    return m_out;
  }

  // The value begun last is written; the service sent it in `state`.
  void end(const Field& field, Decoder::State state) {
    Slots::Slot& slot = m_slots.slot[m_index];
    if (!m_direct) {
      slot = Slots::Slot{static_cast<std::uint32_t>(m_valueAt - m_base),
                         static_cast<std::uint32_t>(m_buf.size() - m_valueAt), state};
      return;
    }
    if (!written(field, state)) {
      m_out.resize(m_keyAt);
      slot = Slots::Slot{0, 0, state};
      return;
    }
    if (state == Decoder::State::absent) {
      m_out.resize(m_valueAt);
      if (field.rule == Rule::nullAbsent) {
        m_out += std::string_view("null");
      } else {
        Decoder::zeroValue(field, m_out);
      }
    }
    m_first = false;
    slot = Slots::Slot{static_cast<std::uint32_t>(m_valueAt - m_start),
                       static_cast<std::uint32_t>(m_out.size() - m_valueAt), state};
  }

  // Close the record: the keys left out after the last one that came, or, after the scratch
  // buffer was used, the whole record in table order (only the keys that came and those
  // written when absent are visited).
  void finish() {
    const std::size_t fieldCount = m_schema.fields.size();
    if (m_direct) {
      forEachField(m_idx.written, m_next, fieldCount,
                   [&](std::size_t i) { writeAbsent(m_idx, i, m_out, m_first); });
      m_out += '}';
      return;
    }
    const Slots::Slot* const slot = m_slots.slot.data();
    FieldBits visit = m_slots.set;
    visit |= m_idx.written;
    auto absent = [&](std::size_t i) {
      return !m_slots.set.test(i) || slot[i].state == Decoder::State::absent;
    };
    m_out += '{';
    forEachField(visit, 0, fieldCount, [&](std::size_t i) {
      if (absent(i)) {
        writeAbsent(m_idx, i, m_out, m_first);
        return;
      }
      const Slots::Slot& s = slot[i];
      if (!written(m_schema.fields[i], s.state)) {
        return;
      }
      if (!m_first) {
        m_out += ',';
      }
      m_first = false;
      m_out += m_idx.quoted[i];
      m_out.append(m_buf, m_base + s.offset, s.length);
    });
    m_out += '}';
    m_buf.resize(m_base);
  }

private:
  const Schema& m_schema;
  const Schema::Index& m_idx;
  json::Buffer& m_out;
  json::Buffer& m_buf;
  Slots& m_slots;
  const std::size_t m_start;
  const std::size_t m_base;
  bool m_direct = true;
  bool m_first = true;
  std::size_t m_next = 0; // while direct: the keys before it are written or left out for good
  std::size_t m_index = 0;
  std::size_t m_keyAt = 0;
  std::size_t m_valueAt = 0;
};

// Tell `sink` (if any) that `field` was sent as null: its zero value, or its record or list
// starting afresh.
inline void nullToSink(const Field& field, ViewSink* sink) {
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

// The whole seconds of a time whose token (number or string) is `token`: its text with every
// leading and trailing quote removed, where "null" in any case is 0. False when that is no
// whole number.
inline bool epochSeconds(std::string_view token, std::int64_t& seconds) {
  while (!token.empty() && token.front() == '"') {
    token.remove_prefix(1);
  }
  while (!token.empty() && token.back() == '"') {
    token.remove_suffix(1);
  }
  seconds = 0;
  return equalsNullIgnoringCase(token) || parseWhole(token, seconds);
}

// A null sent for `field`: variants that keep a null write it; any other field is absent, and
// `sink` is told. False when the field refuses a null (variants with kNullFails).
inline bool nullValue(const Field& field, json::Buffer& out, Decoder::State& state,
                      ViewSink* sink) {
  if (field.kind == Kind::variant) {
    if ((field.flags & kNullFails) != 0) {
      return false;
    }
    if (field.variant->nullIsNull) {
      out += std::string_view("null");
      state = Decoder::State::present;
      return true;
    }
  }
  // A null read over an earlier member of the same name.
  nullToSink(field, sink);
  state = Decoder::State::absent;
  return true;
}

// Whether a list of `item` refuses a null element: variants take one only when it fails in
// their own way or is written as null.
inline bool refusesNullElement(const Field& item) {
  return item.kind == Kind::variant && (item.flags & kNullFails) == 0 && !item.variant->nullIsNull;
}

// A text read for `field`, its escapes decoded: `sink` is told, it is written with our
// escapes, and the empty text counts as empty.
inline void unescapedText(const Field& field, std::string_view text, json::Buffer& out,
                          Decoder::State& state, ViewSink* sink) {
  if (sink != nullptr) {
    sink->text(field.key, text);
  }
  json::appendValidString(out, text);
  state = text.empty() ? Decoder::State::empty : Decoder::State::present;
}

// An integer read for `field`: `sink` is told, it is written, and 0 counts as empty.
inline void integerValue(const Field& field, std::int64_t number, json::Buffer& out,
                         Decoder::State& state, ViewSink* sink) {
  if (sink != nullptr) {
    sink->integer(field.key, number);
  }
  appendInteger(out, number);
  state = number == 0 ? Decoder::State::empty : Decoder::State::present;
}

// A boolean read for `field`: `sink` is told, it is written, and false counts as empty.
inline void booleanValue(const Field& field, bool flag, json::Buffer& out, Decoder::State& state,
                         ViewSink* sink) {
  if (sink != nullptr) {
    sink->boolean(field.key, flag);
  }
  out += flag ? std::string_view("true") : std::string_view("false");
  state = flag ? Decoder::State::present : Decoder::State::empty;
}

// A list without elements: null when the field says so, [] otherwise.
inline void noElements(const Field& field, json::Buffer& out, Decoder::State& state) {
  out += (field.flags & kNoneIsNull) != 0 ? std::string_view("null") : std::string_view("[]");
  state = Decoder::State::empty;
}

// Open a list for `field`: `sink` is told, '[' is written, and where it starts is returned
// for endList.
inline std::size_t beginList(const Field& field, json::Buffer& out, ViewSink* sink) {
  if (sink != nullptr) {
    sink->listStart(field.key);
  }
  const std::size_t start = out.size();
  out += '[';
  return start;
}

// Close the list written to `out` from `start` on (see beginList): an empty one is written as
// noElements writes it.
inline void endList(const Field& field, bool empty, std::size_t start, json::Buffer& out,
                    Decoder::State& state) {
  if (empty) {
    out.resize(start);
    noElements(field, out, state);
    return;
  }
  out += ']';
  state = Decoder::State::present;
}

// One member of a map, its value already written at [offset, offset + length) of a scratch buffer.
struct Entry {
  std::string_view key;
  std::size_t offset;
  std::size_t length;
};

// Write `entries` as a JSON object: members in byte order of their names; of equal names the
// last one counts.
void writeSortedMembers(std::vector<Entry>& entries, const json::Buffer& buf, json::Buffer& out);

} // namespace qm::slack::codec
