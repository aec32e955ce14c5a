// libFuzzer target: any text, decoded by the current record decoders and by those of an
// earlier commit (see run.sh). Both must make the same of it, byte for byte: records, views
// and failure texts.
//
// Few texts the fuzzer makes are valid JSON or reach a record: each text is also tried as the
// one message of a page and, when simdjson can parse it, as that value written anew.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <simdjson.h>

std::string describeCurrent(std::string_view body);
std::string describeOracle(std::string_view body);

namespace {

void compare(std::string_view body) {
  std::string current = describeCurrent(body);
  std::string oracle = describeOracle(body);
  if (current != oracle) {
    std::size_t at = 0;
    while (at < current.size() && at < oracle.size() && current[at] == oracle[at]) {
      ++at;
    }
    std::size_t from = at > 200 ? at - 200 : 0;
    std::fprintf(stderr, "differs at byte %zu\ncurrent: %s\noracle:  %s\n", at,
                 current.substr(from, 400).c_str(), oracle.substr(from, 400).c_str());
    std::abort();
  }
}

std::string asMessage(std::string_view value) {
  return R"({"ok":true,"messages":[)" + std::string(value) + "]}";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  compare(body);
  compare(asMessage(body));
  static simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (!parser.parse(body.data(), body.size()).get(root)) {
    const std::string rewritten = simdjson::to_string(root);
    compare(rewritten);
    compare(asMessage(rewritten));
  }
  return 0;
}
