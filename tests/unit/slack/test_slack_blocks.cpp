/*
 * Feeds the JSON of a message's "blocks" through decodeMessagesPage and compares the text written
 * for it, character by character. Most tests are tables of Case: check passes the input to
 * blocksJson, which wraps it in a page with one message and cuts the written blocks out of the
 * result. Errors come back as text too, so a failing input is checked in the same way as a good
 * one. Two outcomes are told apart throughout: a value of a known type is written anew, with its
 * members in a fixed order, and other values keep the form they came in.
 */
#include "slack/records.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

// The written "blocks" of a message that the service sent with `blocks`, or "error: ...".
std::string blocksJson(const std::string& blocks) {
  // The blocks become the only member of the only message, so what the result holds besides them
  // are defaults.
  auto page =
      qm::slack::decodeMessagesPage(R"({"ok":true,"messages":[{"blocks":)" + blocks + "}]}");
  if (!page) {
    return "error: " + page.error().message();
  }
  // What is written ahead of "blocks" for a message that has nothing else. If a default member is
  // added, removed or moved there, the tests that compare blocks report "unexpected: " and this
  // text has to follow.
  const std::string prefix =
      R"({"replace_original":false,"delete_original":false,"metadata":{"event_type":"","event_payload":null},"blocks":)";
  const std::string& json = page->messages.at(0).json;
  // Searching backwards from position 0 can match only at the start, so this asks whether the text
  // begins with the prefix.
  if (json.rfind(prefix, 0) != 0) {
    return "unexpected: " + json;
  }
  // The last character cut off is the brace that closes the message, which requires "blocks" to be
  // the last member written. With null as input the text is the prefix, "null" and that brace, and
  // "null" is left.
  return json.substr(prefix.size(), json.size() - prefix.size() - 1);
}

// One row of a table: `in` is the value of "blocks" as received, `want` the text expected from
// blocksJson, and `name` labels the row when it fails.
struct Case {
  const char* name;
  std::string in;
  std::string want;
};

void check(const Case& c) {
  // The comparison below is one line shared by many rows, so without the trace a failure would not
  // tell which row it was.
  SCOPED_TRACE(c.name);
  EXPECT_EQ(blocksJson(c.in), c.want);
}

TEST(BlockList, NoBlockIsNull) {
  // An empty object counts as an empty list here, with or without a space in it.
  for (const char* in : {"null", "[]", "{}", "{ }"}) {
    check({in, in, "null"});
  }
}

// A "blocks" of another kind, and elements that are no block, are kept as they came.
TEST(BlockList, ValuesOfAnotherKindAsTheyCame) {
  for (const char* in :
       {R"({"type":"divider"})", "\"x\"", "5", "[5]", "[null]", R"([{"type":5}])",
        R"([{"type":"x","block_id":5}])", R"([ { "type" : "divider" , "a":1 } ])"}) {
    // The value is expected back unchanged, except that spaces between tokens go.
    std::string compact = in;
    // Of these inputs only the last one starts with a bracket and has spaces. It is a known block
    // with a member of its own added, and is written without the spaces.
    if (compact.front() == '[' && compact.find(' ') != std::string::npos) {
      compact = R"([{"type":"divider","a":1}])";
    }
    check({in, in, compact});
  }
}

// Members of a known block come out in the order of its record, whatever order they arrived in,
// and unlisted ones follow. In the section row, "fields", "accessory" and "text" arrive in that
// order and leave as "text", "fields", "accessory"; "expand", being false, is left out.
TEST(BlockList, KnownBlocksByTheirTablesOthersAsTheyArrived) {
  // Whether an empty value is written depends on the member and the type around it. A "border" of
  // 0 is dropped from a quote but written for preformatted text, even when it did not arrive. An
  // empty "elements" becomes null in a context block but stays a list in rich text. Numbers in
  // known places are normalised, so 2.0 becomes 2 and the timestamp "17" becomes 17, while an
  // unknown block keeps 1.50 and 1e2 as they are. Types are compared with their case, so
  // RICH_TEXT_QUOTE is unknown.
  const Case cases[] = {
      {"unknown type keeps members, order, number forms and escapes",
       R"([{"type":"future", "z":[1.50, 1e2, -0], "a":{"q":"\u00e9\/<&>\u2028"}}])",
       R"([{"type":"future","z":[1.50,1e2,-0],"a":{"q":"\u00e9\/\u003c\u0026\u003e\u2028"}}])"},
      {"no type at all", R"([{"block_id":"b","x":true}])", R"([{"block_id":"b","x":true}])"},
      {"known block keeps other members after its own, in the order they came",
       R"([{"type":"divider","extra":1,"block_id":"d","more":[true]}])",
       R"([{"type":"divider","block_id":"d","extra":1,"more":[true]}])"},
      {"section: text, fields, accessory of an accepted kind",
       R"([{"type":"section","expand":false,"fields":[{"type":"mrkdwn","text":"f"}],)"
       R"("accessory":{"type":"image","alt_text":"a"},"text":{"type":"plain_text","text":"t","emoji":false}}])",
       R"([{"type":"section","text":{"type":"plain_text","text":"t","emoji":false},)"
       R"("fields":[{"type":"mrkdwn","text":"f"}],"accessory":{"type":"image","alt_text":"a"}}])"},
      {"accessory of a kind accessories do not take, as it came",
       R"([{"type":"section","accessory":{"type":"datetimepicker"}}])",
       R"([{"type":"section","accessory":{"type":"datetimepicker"}}])"},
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

// Elements of a type no table lists (Slack adds new ones every year), and values of a kind a
// block's key does not take, are kept in their place; the rest of the message is read.
// Of repeated "type" members the last one picks the record, even when the first one named
// another.
TEST(BlockList, LastTypeCounts) {
  const Case cases[] = {
      {"first of another block", R"([{"type":"header","type":"divider","block_id":"d"}])",
       R"([{"type":"divider","block_id":"d"}])"},
      {"the same twice", R"([{"type":"divider","block_id":"d","type":"divider"}])",
       R"([{"type":"divider","block_id":"d"}])"},
      {"last of no block", R"([{"type":"divider","block_id":"d","type":"future"}])",
       R"([{"type":"divider","block_id":"d","type":"future"}])"},
      {"last no text", R"([{"type":"divider","type":5}])", R"([{"type":"divider","type":5}])"},
      {"escaped", R"([{"type":"divi\u0064er","block_id":"d"}])",
       R"([{"type":"divider","block_id":"d"}])"},
  };
  for (const Case& c : cases) {
    check(c);
  }
}

TEST(BlockList, ElementsOfUnknownTypesKeptInTheirPlace) {
  // Which kinds are known depends on the place. A button among the elements of an actions block is
  // written by its record and gains a null "text"; as the element of an input it is kept as it
  // came. An unknown element does not stop its neighbours or the block around it from being
  // written by their records: the input still gains a null "label" and the data_table an empty
  // "caption".
  const Case cases[] = {
      {"element of an unknown kind",
       R"([{"type":"actions","elements":[{"type":"gizmo","x":[1]},{"type":"button","value":"v"}]}])",
       R"([{"type":"actions","elements":[{"type":"gizmo","x":[1]},{"type":"button","text":null,"value":"v"}]}])"},
      {"button as an input element", R"([{"type":"input","element":{"type":"button"}}])",
       R"([{"type":"input","label":null,"element":{"type":"button"}}])"},
      {"input element null", R"([{"type":"input","element":null}])",
       R"([{"type":"input","label":null,"element":null}])"},
      {"card action of an unknown kind", R"([{"type":"card","actions":[{"type":"x"}]}])",
       R"([{"type":"card","actions":[{"type":"x"}]}])"},
      {"context element of another kind",
       R"([{"type":"context","elements":[{"type":"button"},null,{"type":"mrkdwn","text":"m"}]}])",
       R"([{"type":"context","elements":[{"type":"button"},null,{"type":"mrkdwn","text":"m"}]}])"},
      {"table cell of an unknown kind",
       R"([{"type":"table","rows":[[{"type":"pic\"ture"},{"type":"raw_text","text":"a"}]]}])",
       R"([{"type":"table","rows":[[{"type":"pic\"ture"},{"type":"raw_text","text":"a"}]]}])"},
      {"data_table cell null", R"([{"type":"data_table","rows":[[null]]}])",
       R"([{"type":"data_table","caption":"","rows":[[null]]}])"},
      {"wrong kind inside a block", R"([{"type":"divider","block_id":[]}])",
       R"([{"type":"divider","block_id":[]}])"},
      {"elements that are no list", R"([{"type":"actions","elements":{"a":1}}])",
       R"([{"type":"actions","elements":{"a":1}}])"},
  };
  for (const auto& c : cases) {
    check(c);
  }
}

// Only text that is no JSON fails the answer.
TEST(BlockList, TextThatIsNoJsonFails) {
  // Text that is kept as it came is still checked, so "tru" and the trailing comma in "[1,]" are
  // errors. The field named is the nearest member with a reader of its own: "blocks" for an
  // unknown block, "elements" for an unknown element inside one. A number may not start with a
  // zero, hence 01 fails.
  const Case cases[] = {
      {"kept block", R"([{"type":"x","a":tru}])", "error: json: invalid JSON in field blocks"},
      {"kept element", R"([{"type":"actions","elements":[{"type":"x","a":[1,]}]}])",
       "error: json: invalid JSON in field elements"},
      {"number", R"([{"type":"table","rows":[[{"type":"raw_number","value":01}]]}])",
       "error: json: invalid number 01 in field value"},
  };
  for (const auto& c : cases) {
    check(c);
  }
}

} // namespace

namespace {

// Rich text nested deeply, each level naming its "type" twice, or with a value of another kind
// at the bottom: every level is read once for its type and once as its record, and the
// bottom is kept as it came.
TEST(BlockList, DeepNesting) {
  // If each level read its whole inside twice, the work would double per level, and 80 levels
  // would take 2 to the power of 80 readings of the bottom. The depth is what makes such a mistake
  // show, so lowering it weakens the test.
  constexpr int kDepth = 80;
  for (bool odd : {false, true}) {
    SCOPED_TRACE(odd ? "a value of another kind at the bottom" : "type named twice");
    std::string blocks = R"([{"type":"rich_text","elements":[)";
    // Both texts share the opening block; from here on the input and the expected output are built
    // side by side.
    std::string want = blocks;
    for (int i = 0; i < kDepth; ++i) {
      blocks += odd ? R"({"type":"rich_text_list","elements":[)"
                    : R"({"type":"rich_text_list","type":"rich_text_list","elements":[)";
      // The expected text names the type once, also where the input names it twice.
      want += R"({"type":"rich_text_list","elements":[)";
    }
    // The bottom has either a number where a list belongs, which is kept, or no "elements" at all,
    // which is written as null.
    blocks +=
        odd ? R"({"type":"rich_text_section","elements":5})" : R"({"type":"rich_text_section"})";
    want += odd ? R"({"type":"rich_text_section","elements":5})"
                : R"({"type":"rich_text_section","elements":null})";
    for (int i = 0; i < kDepth; ++i) {
      blocks += "]}";
      // The input closes a list with nothing after its elements, but the record adds four default
      // members. They are expected in both rounds: an odd value at the bottom must not make the
      // levels above it fall back to being kept as they came.
      want += R"(],"style":"","indent":0,"border":0,"offset":0})";
    }
    // Closes the elements of the outer block, the block itself and the list of blocks.
    blocks += "]}]";
    want += "]}]";
    EXPECT_EQ(blocksJson(blocks), want);
  }
}

// Each block's "type" is read to choose its record and again with the record; long texts
// read twice must not run past any buffer sized for reading the text once.
TEST(BlockList, LongTextsReadTwice) {
  std::string type(4000, 'x');
  std::string escaped;
  for (int i = 0; i < 800; ++i) {
    // Six characters per escape, so 800 of them take 4800 characters in the input and 1600 bytes
    // once decoded.
    escaped += "\\u00e9";
  }
  std::string blocks = "[";
  std::string want = "[";
  // Eighty blocks in all, alternating between an unknown type of 4000 characters, which is kept,
  // and a divider with a long escaped ID, which is decoded. Together they come to more than
  // 350,000 characters in a single answer.
  for (int i = 0; i < 40; ++i) {
    std::string comma = i > 0 ? "," : "";
    blocks +=
        comma + R"({"type":")" + type + R"("},{"type":"divider","block_id":")" + escaped + R"("})";
    std::string accents;
    for (int k = 0; k < 800; ++k) {
      // The two bytes of U+00E9 in UTF-8. A known block's text is decoded and written as such,
      // whereas the unknown block in the table further up keeps its escape.
      accents += "\xc3\xa9";
    }
    want +=
        comma + R"({"type":")" + type + R"("},{"type":"divider","block_id":")" + accents + R"("})";
  }
  EXPECT_EQ(blocksJson(blocks + "]"), want + "]");
}

// Values nested deeper than any record are kept as they came, without recursion.
TEST(BlockList, NestingBeyondAnyRecordKeptAsItCame) {
  // 600 lists inside one another, with no spaces, so the expected text equals the input.
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  EXPECT_EQ(blocksJson(R"([{"type":"future","x":)" + deep + "}]"),
            R"([{"type":"future","x":)" + deep + "}]");
  // The payload of a message's metadata is a second place where a value of free form is kept, and
  // it has to stand the same depth. blocksJson cannot be used here, because its prefix expects
  // empty metadata.
  auto page = qm::slack::decodeMessagesPage(
      R"({"ok":true,"messages":[{"metadata":{"event_type":"e","event_payload":{"a":)" + deep +
      "}}}]}");
  ASSERT_TRUE(page) << page.error().message();
  // The closing brace is part of the search, so the payload must end right after the nested lists.
  EXPECT_NE(page->messages[0].json.find(R"("event_payload":{"a":)" + deep + "}"),
            std::string::npos);
}

} // namespace
