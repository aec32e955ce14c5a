/*
 * Checks the decoders for Slack's Web API answers and for exported files: users, conversations,
 * members, emoji, pins, stars, day files and name maps. Records are compared as written JSON,
 * plain answers through the fields their callers read. One table sends nine decoders through the
 * same failures, which holds them to one rule: success needs "ok": true, members of a wrong kind
 * read as absent, and text that is no JSON object is an error. Day files and name maps come as
 * bare JSON without that envelope.
 */
#include "slack/records.hpp"

#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace {

using namespace qm::slack;

// The written form of a user with only these keys at their zero values.
const std::string kZeroProfile =
    R"({"real_name":"","real_name_normalized":"","display_name":"","display_name_normalized":"",)"
    R"("avatar_hash":"","image_24":"","image_32":"","image_48":"","image_72":"","image_192":"",)"
    R"("image_512":"","team":"","fields":{}})";

// Builds the full written form of user U1 around a given profile. twoFa is pasted in right before
// two_factor_type, so it must be empty or bring its own trailing comma.
std::string zeroUser(const std::string& profile, const std::string& twoFa = "") {
  return R"({"id":"U1","team_id":"","name":"","deleted":false,"color":"","real_name":"","tz_label":"",)"
         R"("tz_offset":0,"profile":)" +
         profile +
         R"(,"is_bot":false,"is_admin":false,"is_owner":false,"is_primary_owner":false,)"
         R"("is_restricted":false,"is_ultra_restricted":false,"is_stranger":false,"is_app_user":false,)"
         R"("is_connector_bot":false,"is_workflow_bot":false,"is_invited_user":false,)"
         R"("is_email_confirmed":false,)" +
         twoFa +
         R"("two_factor_type":null,"has_files":false,"presence":"","locale":"","updated":0,)"
         R"("enterprise_user":{"id":"","enterprise_id":"","enterprise_name":"","is_admin":false,)"
         R"("is_owner":false,"is_primary_owner":false,"teams":null}})";
}

// has_2fa is written just when it was sent, so false and absent stay distinct, unlike is_bot,
// which reads false in both cases. A fields of [] or null means none and is written as {}. Field
// ids are sorted, and each field is filled up with value, alt and label: Xb comes in empty and
// leaves with three empty texts, while the unknown x of Xa follows the named members.
TEST(UserRecord, WrittenByTheTable) {
  std::string fieldsProfile = kZeroProfile;
  // 11 is the length of "fields":{} with its quotes, so exactly that piece is replaced and the
  // closing brace of the profile stays.
  fieldsProfile.replace(
      fieldsProfile.find(R"("fields":{})"), 11,
      R"("fields":{"Xa":{"value":"v","alt":"","label":"","x":1},"Xb":{"value":"","alt":"","label":""}})");
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  } cases[] = {
      {"only an id", R"({"id":"U1"})", zeroUser(kZeroProfile)},
      {"has_2fa false is written, fields [] is none",
       R"({"id":"U1","has_2fa":false,"profile":{"fields":[]}})",
       zeroUser(kZeroProfile, R"("has_2fa":false,)")},
      {"fields null is none", R"({"id":"U1","profile":{"fields":null}})", zeroUser(kZeroProfile)},
      {"fields sorted by id",
       R"({"id":"U1","profile":{"fields":{"Xb":{},"Xa":{"value":"v","x":1}}}})",
       zeroUser(fieldsProfile)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto user = decodeUserInfo(R"({"ok":true,"user":)" + c.in + "}");
    ASSERT_TRUE(user) << user.error().message();
    EXPECT_EQ(user->json, c.want);
  }
}

// A profile's "fields" of another shape, or a field that is no object, is kept as it came.
TEST(UserRecord, ProfileFieldsOfAnotherShapeKept) {
  // An empty array, even with a blank inside, still means no fields, but an array with an element
  // is kept. A single field that is no object, such as Xa as a text, makes the whole member stay
  // as sent, without value, alt and label filled in.
  struct Case {
    const char* fields;
    const char* want;
  } cases[] = {
      {"[ ]", "{}"},
      {R"([{"value":"v"}])", R"([{"value":"v"}])"},
      {R"("x")", R"("x")"},
      {R"({"Xa":"v"})", R"({"Xa":"v"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields);
    auto user = decodeUserInfo(std::string(R"({"ok":true,"user":{"id":"U1","profile":{"fields":)") +
                               c.fields + R"(,"email":"e@x"}}})");
    ASSERT_TRUE(user) << user.error().message();
    // The brace added to the search demands that fields closes the profile in the written form,
    // although email followed it in the input.
    EXPECT_NE(user->json.find(std::string(R"("fields":)") + c.want + "}"), std::string::npos)
        << user->json;
    // email comes after the odd value, so finding it proves that reading went on past that value.
    EXPECT_EQ(user->email, "e@x");
  }
}

// The two real_name values differ to show which one counts: realName is the user's own "Ann A",
// not the profile's "Other", while displayName and email do come from the profile.
TEST(UsersPage, ViewsAndCursor) {
  auto page = decodeUsersPage(
      R"({"ok":true,"members":[{"id":"U1","name":"ann","real_name":"Ann A","deleted":true,"is_bot":true,)"
      R"("is_admin":true,"is_owner":true,"is_primary_owner":true,"is_restricted":true,"is_ultra_restricted":true,)"
      R"("profile":{"display_name":"annie","email":"a@x","real_name":"Other"}},{"id":"U2"}],)"
      R"("response_metadata":{"next_cursor":"n"}})");
  ASSERT_TRUE(page) << page.error().message();
  EXPECT_EQ(page->nextCursor, "n");
  ASSERT_EQ(page->users.size(), 2u);
  const auto& u = page->users[0];
  EXPECT_EQ(u.id, "U1");
  EXPECT_EQ(u.name, "ann");
  EXPECT_EQ(u.realName, "Ann A");
  EXPECT_EQ(u.displayName, "annie");
  EXPECT_EQ(u.email, "a@x");
  EXPECT_TRUE(u.deleted && u.isBot && u.isAdmin && u.isOwner && u.isPrimaryOwner &&
              u.isRestricted && u.isUltraRestricted);
  EXPECT_EQ(page->users[1].id, "U2");
  // This user sent nothing but an id, so none of the flags set on the user before it may carry
  // over.
  EXPECT_FALSE(page->users[1].isBot);
}

TEST(Answers, ServiceErrorsAndKindErrors) {
  // Gives decoders with different result types one signature, so that they fit in one table: the
  // decoded value is dropped, an error is passed on unchanged, and 0 marks success.
  auto wrap = [](auto fn) {
    return [fn](std::string_view body) -> qm::Result<int> {
      auto r = fn(body);
      if (!r) {
        return tl::unexpected(r.error());
      }
      return 0;
    };
  };
  struct Named {
    const char* name;
    std::function<qm::Result<int>(std::string_view)> decode;
    bool paged = false;
  };
  Named decoders[] = {
      {"auth.test", wrap(decodeAuthTest)},
      {"users.conversations", wrap(decodeConversationsPage), true},
      {"conversations.members", wrap(decodeMembersPage), true},
      {"history", wrap(decodeMessagesPage), true},
      {"users.info", wrap(decodeUserInfo)},
      {"users.list", wrap(decodeUsersPage), true},
      {"emoji.list", wrap(decodeEmojiList)},
      {"pins.list", wrap(decodePinsList)},
      {"stars.list", wrap(decodeStarsPage), true},
  };
  for (const auto& d : decoders) {
    SCOPED_TRACE(d.name);
    auto failed = d.decode(R"({"ok":false,"error":"invalid_auth"})");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "invalid_auth");
    EXPECT_EQ(failed.error().kind(), qm::ErrorKind::refused);
    // The text says "ok": true but is cut short. That is a fault of the text, not a refusal by the
    // service, so the kind is other.
    auto broken = d.decode(R"({"ok":true)");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().kind(), qm::ErrorKind::other);
    // An answer that does not say "ok": true is never an empty success.
    for (const char* body :
         {R"({"ok":false,"error":""})", R"({"ok":false})", R"({"ok":null,"error":" "})"}) {
      // An empty, blank or absent code leads to one fixed text, and an "ok" of null is treated
      // like false.
      auto unknown = d.decode(body);
      ASSERT_FALSE(unknown) << body;
      EXPECT_EQ(unknown.error().message(),
                "unknown error (slack answered \"ok\": false without an error code)");
    }
    // Without an "ok" member, an error code does not count: invalid_auth alone gives the same text
    // as an empty object.
    for (const char* body :
         {R"({"message":"Service Unavailable"})", "{}", R"({"error":"invalid_auth"})"}) {
      auto foreign = d.decode(body);
      ASSERT_FALSE(foreign) << body;
      EXPECT_EQ(foreign.error().message(),
                "slack's answer does not say \"ok\": true (not a Web API answer)");
    }
    // A missing scope is named, with the command that prints every scope; without a "needed"
    // (or with one of another kind) the code stays as it came.
    const std::string manifest =
        "; quillmoor manifest prints an app manifest with every scope quillmoor needs)";
    // One needed scope reads "lacks the", several read "lacks one of the scopes", with the list
    // split at its commas and each name quoted. The needed member matters only beside
    // missing_scope: with not_in_channel the bare code is the text.
    struct Scope {
      const char* body;
      std::string want;
    } scopes[] = {
        {R"({"ok":false,"error":"missing_scope","needed":"im:history","provided":"im:read"})",
         "missing_scope (the token lacks the \"im:history\" scope" + manifest},
        {R"({"ok":false,"error":"missing_scope","needed":"channels:history,groups:history"})",
         "missing_scope (the token lacks one of the scopes \"channels:history\", "
         "\"groups:history\"" +
             manifest},
        {R"({"ok":false,"error":"missing_scope"})", "missing_scope"},
        {R"({"ok":false,"error":"missing_scope","needed":7})", "missing_scope"},
        {R"({"ok":false,"error":"not_in_channel","needed":"im:history"})", "not_in_channel"},
    };
    for (const auto& scope : scopes) {
      auto missing = d.decode(scope.body);
      ASSERT_FALSE(missing) << scope.body;
      EXPECT_EQ(missing.error().message(), scope.want);
      EXPECT_EQ(missing.error().kind(), qm::ErrorKind::refused);
    }
    // An "ok" of another kind says nothing.
    auto unsaid = d.decode(R"({"ok":"yes"})");
    ASSERT_FALSE(unsaid);
    EXPECT_EQ(unsaid.error().message(),
              "slack's answer does not say \"ok\": true (not a Web API answer)");
    // Members of the answer of another kind read as absent.
    EXPECT_TRUE(d.decode(R"({"ok":true,"error":5})"));
    EXPECT_TRUE(d.decode(R"({"ok":true,"response_metadata":{"next_cursor":1}})"));
    // One body has a wrong kind ready for each decoder, such as items for pins and stars, or user
    // for auth.test and users.info. All must still succeed, reading those members as absent.
    EXPECT_TRUE(d.decode(R"({"ok":true,"response_metadata":[],"has_more":"yes","channels":{},)"
                         R"("messages":{},"members":"x","items":5,"emoji":[],"user":7})"));
    // Only text that is no JSON object fails.
    EXPECT_FALSE(d.decode(R"({"ok":true)"));
    EXPECT_FALSE(d.decode(R"([])"));
    // Nothing may follow the closing brace, whether a word, as here, or a second brace, as in the
    // next line.
    EXPECT_FALSE(d.decode(R"({"ok":true} x)"));
    EXPECT_FALSE(d.decode(R"({"ok":true}})"));
  }
}

TEST(Answers, MembersTheCallersRead) {
  auto auth = decodeAuthTest(
      R"({"ok":true,"url":"u","team":"Acme","user":"ann","team_id":"T","user_id":"U7"})");
  ASSERT_TRUE(auth);
  EXPECT_EQ(auth->user, "ann");
  EXPECT_EQ(auth->team, "Acme");
  EXPECT_EQ(auth->userId, "U7");

  auto convs = decodeConversationsPage(
      R"({"ok":true,"channels":[{"id":"D1","is_im":true,"user":"U1","is_archived":false},)"
      R"({"id":"G1","is_mpim":true,"name":"mpdm-a--b-1","is_archived":true,"topic":{"value":"x"}}],)"
      R"("response_metadata":{"next_cursor":""}})");
  ASSERT_TRUE(convs) << convs.error().message();
  ASSERT_EQ(convs->conversations.size(), 2u);
  EXPECT_EQ(convs->conversations[0].id, "D1");
  EXPECT_TRUE(convs->conversations[0].isIm);
  EXPECT_EQ(convs->conversations[0].user, "U1");
  EXPECT_TRUE(convs->conversations[1].isMpim);
  EXPECT_TRUE(convs->conversations[1].isArchived);
  EXPECT_EQ(convs->conversations[1].name, "mpdm-a--b-1");
  // What a zip in Slack's export layout takes as Slack lists it: kept as sent, in compact form.
  EXPECT_EQ(convs->conversations[1].topic, R"({"value":"x"})");
  // A member that was not sent gives an empty text, whereas one sent as null gives the text
  // "null", as the purpose of G2 shows further down.
  EXPECT_EQ(convs->conversations[1].purpose, "");
  EXPECT_EQ(convs->conversations[1].created, "");
  auto listed = decodeConversationsPage(
      R"({"ok":true,"channels":[{"id":"G2","created":1699939000,"creator":"U1",)"
      R"("topic":{ "value" : "a <b> \u00e9", "creator":"U1","last_set":1.5e3},"purpose":null}]})");
  ASSERT_TRUE(listed) << listed.error().message();
  const auto& g2 = listed->conversations.at(0);
  // The creation time is held as text, with the digits as sent.
  EXPECT_EQ(g2.created, "1699939000");
  EXPECT_EQ(g2.creator, "U1");
  EXPECT_EQ(g2.topic, R"({"value":"a \u003cb\u003e \u00e9","creator":"U1","last_set":1.5e3})");
  EXPECT_EQ(g2.purpose, "null");

  auto members = decodeMembersPage(R"({"ok":true,"members":["U1","",7,"U2"],)"
                                   R"("response_metadata":{"next_cursor":"m2"}})");
  ASSERT_TRUE(members) << members.error().message();
  // The empty text and the number 7 are dropped from this list. Conversations differ: there, "x"
  // and null each still take up an entry with an empty id, so three elements give three entries.
  EXPECT_EQ(members->members, (std::vector<std::string>{"U1", "U2"}));
  EXPECT_EQ(members->nextCursor, "m2");
  // Members of a conversation of another kind read as absent.
  auto odd = decodeConversationsPage(
      R"({"ok":true,"channels":[{"id":"D2","is_im":"true","user":5},"x",null]})");
  ASSERT_TRUE(odd) << odd.error().message();
  ASSERT_EQ(odd->conversations.size(), 3u);
  EXPECT_EQ(odd->conversations[0].id, "D2");
  EXPECT_FALSE(odd->conversations[0].isIm);
  EXPECT_EQ(odd->conversations[0].user, "");
  EXPECT_EQ(odd->conversations[1].id, "");

  auto emoji = decodeEmojiList(R"({"ok":true,"emoji":{"b":"alias:a","a":"https://e/a.png"}})");
  // There are two layers to check before the map is read: the result says whether decoding worked,
  // and the optional inside it whether the answer held an emoji object at all.
  ASSERT_TRUE(emoji && *emoji);
  EXPECT_EQ((**emoji).size(), 2u);
  EXPECT_EQ((**emoji).at("b"), "alias:a");
  for (const char* body : {R"({"ok":true})", R"({"ok":true,"emoji":null})"}) {
    auto none = decodeEmojiList(body);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
  }
  auto oddEmoji = decodeEmojiList(R"({"ok":true,"emoji":{"a":1,"b":"u"}})");
  ASSERT_TRUE(oddEmoji && *oddEmoji);
  // A name whose value is no text stays in the map with an empty text, so no name is lost.
  EXPECT_EQ(**oddEmoji, (std::map<std::string, std::string>{{"a", ""}, {"b", "u"}}));

  auto stars = decodeStarsPage(
      R"({"ok":true,"items":[{"type":"message","channel":"C1","message":{"text":"t","ts":"1"},"date_create":5},)"
      R"({"type":"file","file":{"id":"F1"}}],"response_metadata":{"next_cursor":"s2"}})");
  ASSERT_TRUE(stars) << stars.error().message();
  EXPECT_EQ(stars->nextCursor, "s2");
  ASSERT_EQ(stars->items.size(), 2u);
  // The message inside a star is written by the message table, default members included, while
  // date_create keeps its number and comes after it.
  EXPECT_EQ(
      stars->items[0].json,
      R"({"type":"message","channel":"C1","message":{"text":"t","ts":"1","replace_original":false,)"
      R"("delete_original":false,"metadata":{"event_type":"","event_payload":null},"blocks":null},)"
      R"("date_create":5})");
  // rfind from position 0 can match just at the start, so this is a prefix test and spares the
  // long row of file defaults.
  EXPECT_EQ(stars->items[1].json.rfind(R"({"type":"file","file":{"id":"F1","created":0,)", 0), 0u);

  auto pins = decodePinsList(
      R"({"ok":true,"items":[{"type":"message","message":{"ts":"1"},"created":1}]})");
  ASSERT_TRUE(pins);
  ASSERT_EQ(pins->size(), 1u);
  EXPECT_EQ((*pins)[0].json.rfind(R"({"type":"message","message":{"ts":"1",)", 0), 0u);
}

// A day file's messages are read whole, for their files: their own, the one of a file share
// before 2019, and those of their attachments.
TEST(ExportMessages, FilesOfEveryMessage) {
  auto messages = decodeExportMessages(
      R"([{"text":5,"blocks":"no","files":[{"id":"F1","name":"a b.txt","url_private_download":"d","x":{}}]},)"
      R"({"type":"message","subtype":"file_share","upload":true,"file":{"id":"F2","name":"old.png"}},)"
      R"({"attachments":[{"is_share":true,"files":[{"id":"F3"}]},{"files":[{"id":"F4"}]}]},)"
      R"({"files":[{"id":1},"F5"]},null,"x"])");
  ASSERT_TRUE(messages) << messages.error().message();
  // Elements that are no objects still count: null and "x" take places 4 and 5, so an index here
  // is the index in the day file.
  ASSERT_EQ(messages->size(), 6u);
  const auto& m = *messages;
  // The odd text and blocks of this message do not keep its file from being read.
  ASSERT_EQ(m[0].files.size(), 1u);
  EXPECT_EQ(m[0].files[0].id, "F1");
  EXPECT_EQ(m[0].files[0].name, "a b.txt");
  EXPECT_EQ(m[0].files[0].urlPrivateDownload, "d");
  EXPECT_TRUE(m[1].files.empty());
  ASSERT_TRUE(m[1].otherFiles && m[1].otherFiles->file);
  EXPECT_EQ(m[1].otherFiles->file->name, "old.png");
  ASSERT_TRUE(m[2].otherFiles);
  // F3 and F4 belong to two attachments and end up in one list, in the order sent.
  ASSERT_EQ(m[2].otherFiles->attachmentFiles.size(), 2u);
  EXPECT_EQ(m[2].otherFiles->attachmentFiles[1].id, "F4");
  // A message without such files has none.
  EXPECT_FALSE(m[0].otherFiles);
  // An id of another kind reads as absent; a file that is no object has no view.
  ASSERT_EQ(m[3].files.size(), 1u);
  EXPECT_EQ(m[3].files[0].id, "");
  // The top level must be an array, so an object fails, as do cut and empty inputs. The tru in the
  // last one sits in a member that no view reads, yet it fails the whole file, because the syntax
  // of passed-over members is checked too.
  for (const char* bad : {R"({"files":[]})", "[", "", R"([{"x":tru}])"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(decodeExportMessages(bad));
  }
}

// An id whose name is a number, null or an object keeps its entry with an empty name, so a lookup
// still finds it. Just a complete JSON object is accepted at the top level; an array, a text, a
// cut object and empty input fail.
TEST(NameMap, TextsOnly) {
  auto names = decodeNameMap(R"({"U1":"ann","U2":5,"U3":null,"U4":{"a":1}})");
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, (std::map<std::string, std::string>{
                        {"U1", "ann"}, {"U2", ""}, {"U3", ""}, {"U4", ""}}));
  for (const char* bad : {"[]", "\"x\"", "{", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(decodeNameMap(bad));
  }
}

} // namespace
