// libFuzzer target: any text as a page of history. It must not crash, hang or leak, and
// whatever it accepts it must write as JSON that decodes again to the same text.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/roundtrip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  std::string problem = qm::fuzz::checkMessagesRoundTrip(body);
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
