#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace qm {

// The index of the first byte at or after `from` in `text` that is one of `Bytes`, or
// text.size() when there is none.
template <char... Bytes> std::size_t findByte(std::string_view text, std::size_t from) {
  if constexpr (sizeof...(Bytes) == 1) {
    auto at = text.find(Bytes..., from);
    return at == std::string_view::npos ? text.size() : at;
  } else {
    // Every text of a transcript passes here: one look-up per byte, not one search per byte.
    static constexpr std::array<bool, 256> kStop = [] {
      std::array<bool, 256> stop{};
      ((stop[static_cast<unsigned char>(Bytes)] = true), ...);
      return stop;
    }();
    for (std::size_t at = from; at < text.size(); ++at) {
      if (kStop[static_cast<unsigned char>(text[at])]) {
        return at;
      }
    }
    return text.size();
  }
}

} // namespace qm
