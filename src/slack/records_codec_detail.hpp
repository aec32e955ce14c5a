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

// The parts of the record codec that both of its decoders use: the tables' index, key
// comparison, the omission rules and the small number readers and writers.

namespace qm::slack::codec {

struct Schema::Index {
  std::vector<std::uint8_t> table; // field number + 1 by hash of its key, 0 when free
  std::vector<std::string> quoted;
  std::vector<std::string> absent; // key and value as written when absent; empty: left out
  FieldBits written;                 // the fields written when absent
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
    case Decoder::State::empty:
      return field.rule != Rule::omitEmpty;
    case Decoder::State::present:
      return true;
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
