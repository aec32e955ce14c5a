/*
 * Keeps one heap block that is doubled when an append no longer fits, with a capacity check and a
 * small copy as the usual path. m_size never exceeds m_capacity, and m_data is null until the
 * first growth. Growing may move the block, so pointers and views taken earlier hold only until
 * then.
 */
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

// A growing byte buffer for building JSON text out of many small pieces: appends are inline
// and short pieces are copied without a call. Growing it does not fill the new room.

namespace qm::json {

class Buffer {
public:
  Buffer() = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  // The members start out null and 0, so the swap leaves `other` empty.
  Buffer(Buffer&& other) noexcept { swap(other); }
  Buffer& operator=(Buffer&& other) noexcept {
    // The old block goes to `other`, whose destructor frees it.
    swap(other);
    return *this;
  }
  ~Buffer() { std::free(m_data); }

  std::size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  char* data() { return m_data; }
  const char* data() const { return m_data; }
  std::string_view view() const { return {m_data, m_size}; }

  // The block is kept, so refilling up to the same size allocates nothing.
  void clear() { m_size = 0; }
  // New bytes are left as they are: the caller writes them.
  void resize(std::size_t size) {
    reserve(size);
    m_size = size;
  }
  void reserve(std::size_t capacity) {
    if (capacity > m_capacity) {
      grow(capacity);
    }
  }

  Buffer& operator+=(char c) {
    if (m_size == m_capacity) {
      grow(m_size + 1);
    }
    m_data[m_size++] = c;
    return *this;
  }
  Buffer& operator+=(std::string_view text) {
    append(text.data(), text.size());
    return *this;
  }
  void append(std::string_view text) { append(text.data(), text.size()); }
  void append(const Buffer& other, std::size_t at, std::size_t length) {
    append(other.m_data + at, length);
  }
  void append(const char* from, std::size_t length) {
    // Written as a subtraction, which cannot wrap because m_size never exceeds m_capacity.
    if (m_capacity - m_size < length) {
      grow(m_size + length);
    }
    copy(m_data + m_size, from, length);
    m_size += length;
  }

private:
  static void copy(char* to, const char* from, std::size_t n) {
    // Two fixed-size loads, overlapping when n < 16, cover every length from 8 to 16: for n = 11
    // they take bytes 0-7 and 3-10. The next branch does the same with 4 bytes.
    if (n >= 8 && n <= 16) {
      std::uint64_t a;
      std::uint64_t b;
      std::memcpy(&a, from, 8);
      std::memcpy(&b, from + n - 8, 8);
      std::memcpy(to, &a, 8);
      std::memcpy(to + n - 8, &b, 8);
    } else if (n >= 4 && n < 8) {
      std::uint32_t a;
      std::uint32_t b;
      std::memcpy(&a, from, 4);
      std::memcpy(&b, from + n - 4, 4);
      std::memcpy(to, &a, 4);
      std::memcpy(to + n - 4, &b, 4);
    } else if (n < 4) {
      for (std::size_t i = 0; i < n; ++i) {
        to[i] = from[i];
      }
    } else {
      std::memcpy(to, from, n);
    }
  }

  [[gnu::noinline]] void grow(std::size_t need) {
    // From empty, a need of 300 goes from 256 to 512.
    std::size_t capacity = m_capacity < 256 ? 256 : m_capacity * 2;
    while (capacity < need) {
      capacity *= 2;
    }
    void* data = std::realloc(m_data, capacity);
    // A failed realloc leaves the old block valid, and no member has changed yet, so the buffer is
    // still whole after the throw.
    if (data == nullptr) {
      throw std::bad_alloc();
    }
    m_data = static_cast<char*>(data);
    m_capacity = capacity;
  }

  void swap(Buffer& other) noexcept {
    std::swap(m_data, other.m_data);
    std::swap(m_size, other.m_size);
    std::swap(m_capacity, other.m_capacity);
  }

  char* m_data = nullptr;
  std::size_t m_size = 0;
  std::size_t m_capacity = 0;
};

} // namespace qm::json
