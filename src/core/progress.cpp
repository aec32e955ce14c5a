#include "core/progress.hpp"

#include <cstdio>
#include <utility>

namespace qm {

namespace {

thread_local ProgressBuffer* t_buffer = nullptr;

void print(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

} // namespace

void ProgressBuffer::add(std::string_view text) {
  std::lock_guard lock(m_mutex);
  if (m_released) {
    print(text);
  } else {
    m_held.append(text);
  }
}

void ProgressBuffer::release() {
  std::lock_guard lock(m_mutex);
  print(m_held);
  m_held.clear();
  m_released = true;
}

std::string ProgressBuffer::take() {
  std::lock_guard lock(m_mutex);
  return std::exchange(m_held, {});
}

ProgressTo::ProgressTo(ProgressBuffer& buffer) : m_previous(t_buffer) {
  t_buffer = &buffer;
}

ProgressTo::~ProgressTo() {
  t_buffer = m_previous;
}

void writeProgress(std::string_view text) {
  if (t_buffer != nullptr) {
    t_buffer->add(text);
  } else {
    print(text);
  }
}

} // namespace qm
