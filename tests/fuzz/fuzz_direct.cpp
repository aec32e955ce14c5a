// libFuzzer target: the input's bytes choose a page of messages made from the record tables
// (see direct_pages.hpp). When the direct decoder reads the page, the full decoder must make
// the same of it, byte for byte.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/direct_pages.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qm::fuzz::Choices choices(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string body = qm::fuzz::PageMaker(choices).page();
  bool taken = false;
  const std::string difference = qm::fuzz::compareDirect(body, taken);
  if (!difference.empty()) {
    std::fprintf(stderr, "page: %s\n%s\n", body.c_str(), difference.c_str());
    std::abort();
  }
  return 0;
}
