#pragma once

#include <cstddef>
#include <cstdint>

namespace bench {

// A small, fast, seeded generator (xorshift64): the generated workspaces are the same on every run.
class Random {
public:
  explicit Random(std::uint64_t seed) : m_state(seed) {}
  std::uint64_t next() {
    m_state ^= m_state << 13;
    m_state ^= m_state >> 7;
    m_state ^= m_state << 17;
    return m_state;
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }

private:
  std::uint64_t m_state;
};

} // namespace bench
