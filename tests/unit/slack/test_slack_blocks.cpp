#include "slack/records.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

// The written "blocks" of a message that the service sent with `blocks`, or "error: ...".
std::string blocksJson(const std::string& blocks) {
  auto page =
      qm::slack::decodeMessagesPage(R"({"ok":true,"messages":[{"blocks":)" + blocks + "}]}");
  if (!page) {
    return "error: " + page.error().message();
  }
  const std::string prefix =
      R"({"replace_original":false,"delete_original":false,"metadata":{"event_type":"","event_payload":null},"blocks":)";
  const std::string& json = page->messages.at(0).json;
  if (json.rfind(prefix, 0) != 0) {
    return "unexpected: " + json;
  }
  return json.substr(prefix.size(), json.size() - prefix.size() - 1);
}

struct Case {
  const char* name;
  std::string in;
  std::string want;
};

void check(const Case& c) {
  SCOPED_TRACE(c.name);
  EXPECT_EQ(blocksJson(c.in), c.want);
}

TEST(BlockList, NoBlockIsNull) {
  for (const char* in : {"null", "[]", "{}"}) {
    check({in, in, "null"});
  }
  for (const char* in : {"{ }", R"({"type":"divider"})", "\"x\"", "5", "[5]", "[null]",
                         R"([{"type":5}])", R"([{"type":"x","block_id":5}])"}) {
    SCOPED_TRACE(in);
    EXPECT_EQ(blocksJson(in).rfind("error: json: ", 0), 0u) << blocksJson(in);
  }
}

TEST(BlockList, KnownBlocksByTheirTablesOthersAsTheyArrived) {
  const Case cases[] = {
      {"unknown type keeps members, order, number forms and escapes",
       R"([{"type":"future", "z":[1.50, 1e2, -0], "a":{"q":"\u00e9\/<&>\u2028"}}])",
       R"([{"type":"future","z":[1.50,1e2,-0],"a":{"q":"\u00e9\/\u003c\u0026\u003e\u2028"}}])"},
      {"no type at all", R"([{"block_id":"b","x":true}])", R"([{"block_id":"b","x":true}])"},
      {"known block loses unknown members", R"([{"type":"divider","extra":1,"block_id":"d"}])",
       R"([{"type":"divider","block_id":"d"}])"},
      {"section: text, fields, accessory of an accepted kind",
       R"([{"type":"section","expand":false,"fields":[{"type":"mrkdwn","text":"f"}],)"
       R"("accessory":{"type":"image","alt_text":"a"},"text":{"type":"plain_text","text":"t","emoji":false}}])",
       R"([{"type":"section","text":{"type":"plain_text","text":"t","emoji":false},)"
       R"("fields":[{"type":"mrkdwn","text":"f"}],"accessory":{"type":"image","alt_text":"a"}}])"},
      {"accessory of a kind accessories do not take",
       R"([{"type":"section","accessory":{"type":"datetimepicker"}}])",
       R"([{"type":"section","accessory":null}])"},
      {"accessory null is absent", R"([{"type":"section","accessory":null}])",
       R"([{"type":"section"}])"},
      {"text object without emoji",
       R"([{"type":"header","text":{"type":"plain_text","text":"h","verbatim":true}}])",
       R"([{"type":"header","text":{"type":"plain_text","text":"h","verbatim":true}}])"},
      {"actions: elements by kind, {} is none",
       R"([{"type":"actions","elements":[{"type":"button","text":{"type":"plain_text","text":"b"},"value":"v"},)"
       R"({"type":"static_select","min_query_length":0},{"type":"multi_users_select","max_selected_items":3},)"
       R"({"type":"overflow"}]},{"type":"context_actions","elements":{}}])",
       R"([{"type":"actions","elements":[{"type":"button","text":{"type":"plain_text","text":"b"},"value":"v"},)"
       R"({"type":"static_select","min_query_length":0},{"type":"multi_users_select","max_selected_items":3},)"
       R"({"type":"overflow","options":null}]},{"type":"context_actions","elements":null}])"},
      {"context elements",
       R"([{"type":"context","elements":[{"type":"image","image_url":""},{"type":"mrkdwn","text":"m"}]},)"
       R"({"type":"context","elements":[]}])",
       R"([{"type":"context","elements":[{"type":"image","image_url":"","alt_text":""},{"type":"mrkdwn","text":"m"}]},)"
       R"({"type":"context","elements":null}])"},
      {"input: element missing is null",
       R"([{"type":"input","label":{"type":"plain_text","text":"l"}},{"type":"input","element":{"type":"checkboxes"}}])",
       R"([{"type":"input","label":{"type":"plain_text","text":"l"},"element":null},)"
       R"({"type":"input","label":null,"element":{"type":"checkboxes","options":null}}])"},
      {"table: a null cell stays null",
       R"([{"type":"table","rows":[[null,{"type":"raw_text","text":"a"}],null,[{"type":"raw_number","value":2.0}]]}])",
       R"([{"type":"table","rows":[[null,{"type":"raw_text","text":"a"}],null,[{"type":"raw_number","value":2}]]}])"},
      {"rich text: section, list, quote, preformatted",
       R"([{"type":"rich_text","elements":[{"type":"rich_text_list","style":"ordered","elements":[]},)"
       R"({"type":"rich_text_quote","elements":[{"type":"text","text":"q","style":{"bold":false,"code":true}}],"border":0},)"
       R"({"type":"rich_text_quote","border":1},{"type":"rich_text_preformatted","elements":[],"language":"go"},)"
       R"({"type":"RICH_TEXT_QUOTE","elements":5},{"elements":[]}]}])",
       R"([{"type":"rich_text","elements":[{"type":"rich_text_list","elements":[],"style":"ordered","indent":0,"border":0,"offset":0},)"
       R"({"type":"rich_text_quote","elements":[{"type":"text","text":"q","style":{"code":true}}]},)"
       R"({"type":"rich_text_quote","elements":null,"border":1},)"
       R"({"type":"rich_text_preformatted","elements":[],"border":0,"language":"go"},)"
       R"({"type":"RICH_TEXT_QUOTE","elements":5},{"elements":[]}]}])"},
      {"inline elements, unknown ones as they arrived",
       R"([{"type":"rich_text","elements":[{"type":"rich_text_section","elements":[{"type":"emoji","name":"x","skin_tone":0},)"
       R"({"type":"date","timestamp":"17","format":"{date}","url":""},{"type":"link","url":"u"},)"
       R"({"type":"broadcast","range":"here"},{"type":"sparkle","n":1}]}]}])",
       R"([{"type":"rich_text","elements":[{"type":"rich_text_section","elements":[{"type":"emoji","name":"x"},)"
       R"({"type":"date","timestamp":17,"format":"{date}","url":""},{"type":"link","url":"u"},)"
       R"({"type":"broadcast","range":"here"},{"type":"sparkle","n":1}]}]}])"},
      {"nested rich text blocks and cards",
       R"([{"type":"task_card","task_id":"t","title":"T","details":{},"output":{"type":"rich_text","elements":[]}},)"
       R"({"type":"carousel","elements":[{"type":"card","actions":[]},{"type":"card","actions":null}]}])",
       R"([{"type":"task_card","task_id":"t","title":"T","details":{"type":"","elements":null},)"
       R"("output":{"type":"rich_text","elements":[]}},)"
       R"({"type":"carousel","elements":[{"type":"card","actions":null},{"type":"card"}]}])"},
      {"call and video",
       R"([{"type":"call","call_id":"R","call":{"v1":{"id":"R","date_start":5,"has_ended":true}}},)"
       R"({"type":"video","video_url":"v","thumbnail_url":"t","alt_text":"a","description":{"type":"plain_text","text":"d"}}])",
       R"([{"type":"call","call_id":"R","call":{"v1":{"id":"R","date_start":5,"date_end":0,"is_dm_call":false,)"
       R"("was_rejected":false,"was_missed":false,"was_accepted":false,"has_ended":true}}},)"
       R"({"type":"video","video_url":"v","thumbnail_url":"t","alt_text":"a","title":null,)"
       R"("description":{"type":"plain_text","text":"d"}}])"},
  };
  for (const auto& c : cases) {
    check(c);
  }
}

TEST(BlockList, FailuresOfTheWholeAnswer) {
  const Case cases[] = {
      {"element of an unknown kind", R"([{"type":"actions","elements":[{"type":"gizmo"}]}])",
       "error: unsupported block element type gizmo"},
      {"button as an input element", R"([{"type":"input","element":{"type":"button"}}])",
       "error: unsupported block element type button"},
      {"input element null", R"([{"type":"input","element":null}])",
       "error: unsupported block element type "},
      {"card action of an unknown kind", R"([{"type":"card","actions":[{"type":"x"}]}])",
       "error: unsupported block element type x"},
      {"context element of another kind", R"([{"type":"context","elements":[{"type":"button"}]}])",
       "error: unsupported context element type button"},
      {"table cell of an unknown kind", R"([{"type":"table","rows":[[{"type":"pic\"ture"}]]}])",
       R"(error: unsupported table cell type "pic\"ture")"},
      {"data_table cell null", R"([{"type":"data_table","rows":[[null]]}])",
       R"(error: unsupported data_table cell type "")"},
      {"wrong kind inside a block", R"([{"type":"divider","block_id":[]}])",
       "error: json: cannot unmarshal array into field block_id of type string"},
      {"kept block that is no valid JSON", R"([{"type":"x","a":tru}])",
       "error: json: invalid JSON in field blocks"},
  };
  for (const auto& c : cases) {
    check(c);
  }
}

} // namespace

namespace {

// Rich text nested deeply, each level naming its "type" twice or failing at the bottom: a
// decoder that reads an object again after a failed or doubtful first try must not do so
// at every level below as well (that doubles the work per level).
TEST(BlockList, DeepNestingStaysLinear) {
  constexpr int kDepth = 80;
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "failing at the bottom" : "type named twice");
    std::string blocks = R"([{"type":"rich_text","elements":[)";
    for (int i = 0; i < kDepth; ++i) {
      blocks += fails ? R"({"type":"rich_text_list","elements":[)"
                      : R"({"type":"rich_text_list","type":"rich_text_list","elements":[)";
    }
    blocks +=
        fails ? R"({"type":"rich_text_section","elements":5})" : R"({"type":"rich_text_section"})";
    for (int i = 0; i < kDepth; ++i) {
      blocks += "]}";
    }
    blocks += "]}]";
    std::string json = blocksJson(blocks);
    if (fails) {
      EXPECT_EQ(json, "error: json: cannot unmarshal number into field elements of type array");
    } else {
      EXPECT_EQ(json.rfind(
                    R"([{"type":"rich_text","elements":[{"type":"rich_text_list","elements":[)", 0),
                0u);
    }
  }
}

// Each block's "type" is read to choose its record and again with the record; long texts
// read twice must not run past any buffer sized for reading the text once.
TEST(BlockList, LongTextsReadTwice) {
  std::string type(4000, 'x');
  std::string escaped;
  for (int i = 0; i < 800; ++i) {
    escaped += "\\u00e9";
  }
  std::string blocks = "[";
  std::string want = "[";
  for (int i = 0; i < 40; ++i) {
    std::string comma = i > 0 ? "," : "";
    blocks +=
        comma + R"({"type":")" + type + R"("},{"type":"divider","block_id":")" + escaped + R"("})";
    std::string accents;
    for (int k = 0; k < 800; ++k) {
      accents += "\xc3\xa9";
    }
    want +=
        comma + R"({"type":")" + type + R"("},{"type":"divider","block_id":")" + accents + R"("})";
  }
  EXPECT_EQ(blocksJson(blocks + "]"), want + "]");
}

TEST(BlockList, NestingBeyondAnyRecordFails) {
  std::string blocks =
      R"([{"type":"future","x":)" + std::string(600, '[') + std::string(600, ']') + "}]";
  EXPECT_EQ(blocksJson(blocks),
            R"([{"type":"future","x":)" + std::string(600, '[') + std::string(600, ']') + "}]");
  std::string payload = R"({"event_type":"e","event_payload":{"a":)" + std::string(600, '[') +
                        std::string(600, ']') + "}}";
  auto page =
      qm::slack::decodeMessagesPage(R"({"ok":true,"messages":[{"metadata":)" + payload + "}]}");
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().message(), "json: values nested too deeply");
}

} // namespace
