#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "fuzz/roundtrip.hpp"

// Every input the fuzzer keeps in the corpus: decoding must not crash, and what decodes
// must be written as text that decodes to the same text again.
TEST(MessagesCorpus, EveryInputRoundTrips) {
  std::filesystem::path dir = std::filesystem::path(QM_TEST_DATA) / "fuzz_corpus" / "messages";
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream body;
    body << in.rdbuf();
    EXPECT_EQ(qm::fuzz::checkMessagesRoundTrip(body.str()), "");
    ++count;
  }
  EXPECT_GT(count, 0u);
}
