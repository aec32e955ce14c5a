#pragma once

#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qm {

// The index of the first byte at or after `from` in `text` that is one of `Bytes`, or
// text.size() when there is none. One byte is looked for with memchr; for several, sixteen
// bytes are tested at a time, where a search per byte would pass over the text once each.
template <char... Bytes> std::size_t findByte(std::string_view text, std::size_t from) {
  const char* data = text.data();
  const std::size_t size = text.size();
  std::size_t at = from;
  if constexpr (sizeof...(Bytes) == 1) {
    auto hit = text.find(Bytes..., from);
    return hit == std::string_view::npos ? size : hit;
  }
#if defined(__SSE2__)
  for (; at + 16 <= size; at += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    __m128i hits = _mm_setzero_si128();
    ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(chunk, _mm_set1_epi8(Bytes)))), ...);
    if (int mask = _mm_movemask_epi8(hits); mask != 0) {
      return at + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
  }
#endif
  for (; at < size; ++at) {
    if (((data[at] == Bytes) || ...)) {
      return at;
    }
  }
  return size;
}

} // namespace qm
