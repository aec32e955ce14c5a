#include "conversations/directory.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/support.hpp"

namespace {

TEST(DirName, TypeSanitizedNameAndId) {
  struct Case {
    qm::convInfo conv;
    std::string want;
  } cases[] = {
      {{"D1", "dm", "Night Owl"}, "dm-Night Owl-D1"},
      {{"D2", "dm", "Night Owl (deactivated)"}, "dm-Night Owl _deactivated_-D2"},
      {{"G1", "private-channel", "design (archived)"}, "private-channel-design _archived_-G1"},
      {{"C1", "group-dm", "mpdm-ada--bob--cy-1"}, "group-dm-mpdm-ada--bob--cy-1-C1"},
      {{"D3", "dm", ""}, "dm-unnamed-D3"},
      {{"D4", "dm", "../../etc"}, "dm-_.._etc-D4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(qm::dirName(c.conv), c.want);
  }
}

} // namespace

namespace {

// A folder is found by the id at the end of its name, whatever the name before it; an id that
// ends another id, a folder of `fetch` (the bare id) and a file are not it.
TEST(FolderIndex, FindsAConversationsFolderByItsId) {
  qmtest::TempDir root;
  for (const char* folder :
       {"private-channel-design-G1", "private-channel-ops-G12", "dm-Bob Stone-D1", "D1",
        "group-dm-mpdm-a--b-1-C1", "private-channel-old-name-G7", "private-channel-newer-G7",
        "dm-Sam-AD9", "notes-D9"}) {
    std::filesystem::create_directories(root / folder);
  }
  qmtest::writeFile(root / "dm-Cy-D3", "a file, not a folder");
  qmtest::writeFile(root / "private-channel-newer-G7/_done.json", "{}");
  auto index = qm::FolderIndex::scan(root.path());

  struct Case {
    qm::convInfo conv;
    std::optional<std::string> want;
  } cases[] = {
      {{"G1", "private-channel", "design"}, "private-channel-design-G1"},
      {{"G1", "private-channel", "design (archived)"}, "private-channel-design-G1"},
      {{"G12", "private-channel", "ops-v2"}, "private-channel-ops-G12"},
      {{"G2", "private-channel", "x"}, std::nullopt}, // "-G12" does not end with "-G2"
      {{"12", "private-channel", "x"}, std::nullopt}, // nor "-12": the id is whole
      {{"D1", "dm", "Bob"}, "dm-Bob Stone-D1"},
      {{"C1", "group-dm", "mpdm-a--b--c-1"}, "group-dm-mpdm-a--b-1-C1"},
      {{"1-C1", "group-dm", "x"}, "group-dm-mpdm-a--b-1-C1"}, // an id may hold a '-'
      {{"D3", "dm", "Cy"}, std::nullopt},
      {{"D9", "dm", "Sam"}, std::nullopt},
      // Two folders of one id: the one named as now, else the finished one.
      {{"G7", "private-channel", "old-name"}, "private-channel-old-name-G7"},
      {{"G7", "private-channel", "renamed"}, "private-channel-newer-G7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.conv.ID + " " + c.conv.Name);
    EXPECT_EQ(index.find(c.conv), c.want);
  }
  EXPECT_EQ(qm::FolderIndex::scan(root / "missing").find({"G1", "private-channel", "design"}),
            std::nullopt);
}

TEST(ChooseConversations, AnArgumentNamesOneConversationByIdOrName) {
  const std::vector<qm::convInfo> convs = {
      {"D1", "dm", "Bob Stone"},
      {"D2", "dm", "Sam"},
      {"D3", "dm", "Sam"},
      {"G1", "private-channel", "design"},
      {"G2", "private-channel", "D1"},
      {"G3", "private-channel", "ops (archived)"},
      {"C1", "group-dm", "mpdm-a--b-1"},
  };
  struct Case {
    std::vector<std::string> args;
    std::vector<std::size_t> want;
    std::string error;
  } cases[] = {
      {{"G1", "Bob Stone", "mpdm-a--b-1"}, {3, 0, 6}, ""},
      {{"design", "G1", "design"}, {3}, ""}, // each once, in the order first named
      {{"D1"}, {0}, ""},                     // an id before a name
      {{"ops (archived)"}, {5}, ""},         // the name as list prints it
      {{"ops"}, {}, "\"ops\" names no conversation (quillmoor list shows their names and ids)"},
      {{"bob stone"},
       {},
       "\"bob stone\" names no conversation (quillmoor list shows their names "
       "and ids)"},
      {{"G1", "Sam"},
       {},
       "\"Sam\" names 2 conversations (D2, D3); choose one by its id (quillmoor list shows them)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    auto chosen = qm::chooseConversations(convs, c.args);
    if (c.error.empty()) {
      ASSERT_TRUE(chosen) << chosen.error().message();
      EXPECT_EQ(*chosen, c.want);
    } else {
      ASSERT_FALSE(chosen);
      EXPECT_EQ(chosen.error().message(), c.error);
    }
  }
}

} // namespace
