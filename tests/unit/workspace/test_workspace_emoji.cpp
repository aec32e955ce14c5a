/*
 * Checks how an emoji's image URL gives its file extension and how the emoji map is written as
 * JSON.
 */
#include "workspace/emoji.hpp"

#include <string>

#include <gtest/gtest.h>

// The path is decoded before the extension is taken, so "img%2Ewebp" gives ".webp", while a bad
// escape such as "%zz" makes the whole URL fall back to ".png". A final dot counts as an extension
// and gives ".".
TEST(ImageExtension, FromTheLastSegmentOfTheDecodedPath) {
  struct Case {
    std::string url;
    std::string want;
  } cases[] = {
      {"https://emoji.slack-edge.com/T1/party/abc123.gif", ".gif"},
      {"https://emoji.slack-edge.com/T1/party/abc123.GIF", ".GIF"},
      {"https://e.example/a/img.tar.gz", ".gz"},
      {"https://e.example/a/img.gif?size=1.jpg", ".gif"},
      {"https://e.example/a/img?name=x.jpg", ".png"},
      {"https://e.example/a/img#x.jpg", ".png"},
      {"https://e.example/v1.2/img", ".png"},
      {"https://e.example/a/img.", "."},
      {"https://e.example/a/img%2Ewebp", ".webp"},
      {"https://e.example/", ".png"},
      {"https://e.example", ".png"},
      {"https://e.example/a/img%zz.gif", ".png"},
      {"https://e.example/a/img%2.gif", ".png"},
      {"not a url.gif", ".png"},
      {"", ".png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(qm::imageExtension(c.url), c.want);
  }
}

TEST(EmojiJson, SortedMapEmptyObjectOrNull) {
  EXPECT_EQ(qm::emojiJson(std::nullopt), "null");
  EXPECT_EQ(qm::emojiJson(std::map<std::string, std::string>{}), "{}");
  std::map<std::string, std::string> emoji = {{"party", "https://e.example/p.gif?a=1&b=2"},
                                              {"Party", "alias:party"}};
  EXPECT_EQ(qm::emojiJson(emoji), "{\n  \"Party\": \"alias:party\",\n"
                                  "  \"party\": \"https://e.example/p.gif?a=1\\u0026b=2\"\n}");
}
