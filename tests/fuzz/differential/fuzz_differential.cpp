// libFuzzer target: any text, decoded by the current record decoders and by those of an
// earlier commit (see run.sh). Both must make the same of it, byte for byte: records, views
// and failure texts.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

std::string describeCurrent(std::string_view body);
std::string describeOracle(std::string_view body);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  std::string current = describeCurrent(body);
  std::string oracle = describeOracle(body);
  if (current != oracle) {
    std::size_t at = 0;
    while (at < current.size() && at < oracle.size() && current[at] == oracle[at]) {
      ++at;
    }
    std::size_t from = at > 200 ? at - 200 : 0;
    std::fprintf(stderr, "differs at byte %zu\ncurrent: %s\noracle:  %s\n", at, current.substr(from, 400).c_str(),
                 oracle.substr(from, 400).c_str());
    std::abort();
  }
  return 0;
}
