/*
 * Lays out, key by key, the records that the decoders read from the service's JSON. A constexpr
 * array of Fields lists the keys of one record, and the Schema built from it is what a decoder is
 * handed, as in DirectDecoder::recordExact. Records nest through record, list and map fields that
 * refer to another Schema, so small tables stand before the larger ones that use them. kFile,
 * kMessage and kNestedMessage are named before their definitions at the end, which works through
 * their extern declarations. All of it is constant data with no calls to order.
 */
#include "slack/records_tables.hpp"

#include "slack/blocks.hpp"

// One line per key, in the order the keys are written. The rules: always (zero value when
// the service sent nothing), omitEmpty, omitAbsent, nullAbsent; see records_codec.hpp.

namespace qm::slack::tables {

using namespace codec;
using enum codec::Rule;

// Declared ahead because kMessageFields refers to this schema while the schema is itself built
// from kMessageFields. The extern is needed twice over: without it this line would be a definition
// lacking its fields, and a const at namespace scope would have internal linkage.
extern const Schema kNestedMessage;

namespace {

// The element of each "files" list, in messages and in attachments alike. It stands before kFile
// is defined, which a constexpr Field allows because it takes only the address of the schema and
// does not read it.
constexpr Field kFileItem = recordItem(kFile);

// --- Side records of a message --------------------------------------------------------

constexpr Field kEditInfoFields[] = {
    text("user", omitEmpty),
    text("ts", omitEmpty),
};
// The fields that use a schema hold its address, so a schema has to be an object that lives as
// long as the program, never a temporary. Both keys here can drop out; whether "edited" itself is
// written is decided by the omitAbsent on the message's field.
const Schema kEditInfo{kEditInfoFields};

constexpr Field kMessageIconsFields[] = {
    text("icon_url", omitEmpty),
    text("icon_emoji", omitEmpty),
};
const Schema kMessageIcons{kMessageIconsFields};

// Two different records sit under a key called "icons": this one belongs to a bot's profile and
// has one key per image size, while kMessageIcons belongs to the message and has an address or an
// emoji.
constexpr Field kBotIconsFields[] = {
    text("image_36", omitEmpty),  text("image_48", omitEmpty),  text("image_72", omitEmpty),
    text("image_132", omitEmpty), text("image_230", omitEmpty),
};
const Schema kBotIcons{kBotIconsFields};

// "updated" is read as a plain integer here, whereas kUserFields reads a key of the same name as
// an epoch. The two kinds are chosen per record, so don't carry one over to the other.
constexpr Field kBotProfileFields[] = {
    text("app_id", omitEmpty),
    boolean("deleted", omitEmpty),
    record("icons", kBotIcons, omitAbsent),
    text("id", omitEmpty),
    text("name", omitEmpty),
    text("team_id", omitEmpty),
    integer("updated", omitEmpty),
};
const Schema kBotProfile{kBotProfileFields};

constexpr Field kReplyRefFields[] = {
    text("user", omitEmpty),
    text("ts", omitEmpty),
};
// Has the same two keys as kEditInfo but is a table of its own, so a key added to one does not
// appear in the other.
const Schema kReplyRef{kReplyRefFields};
constexpr Field kReplyRefItem = recordItem(kReplyRef);

// No key here has an omitting rule: a reaction sent with nothing but a name is still written with
// "name", "count" and "users". Only the message's "reactions" list as a whole can be left out.
constexpr Field kReactionFields[] = {
    text("name"),
    integer("count"),
    list("users", kTextItem),
};
const Schema kReaction{kReactionFields};
constexpr Field kReactionItem = recordItem(kReaction);

// The keys inside "event_payload" are not listed in a table; anyMap takes whatever names and
// values were sent. The message's "metadata" field has no omitting rule, so this record is written
// for messages without metadata too.
constexpr Field kMessageMetadataFields[] = {
    text("event_type"),
    anyMap("event_payload"),
};
const Schema kMessageMetadata{kMessageMetadataFields};

// Shared by a file's "initial_comment", a message's "comment" and an item's "comment". The last
// two are left out when absent, but "initial_comment" is always written; since each key below is
// omitEmpty, a file without a comment gets a record with no keys in it.
constexpr Field kCommentFields[] = {
    text("id", omitEmpty),   epoch("created", omitEmpty), epoch("timestamp", omitEmpty),
    text("user", omitEmpty), text("comment", omitEmpty),
};
const Schema kComment{kCommentFields};

// --- Attachments ----------------------------------------------------------------------

constexpr Field kAttachmentFieldFields[] = {
    text("title"),
    text("value"),
    boolean("short"),
};
// One entry of an attachment's "fields" list. The word field is the service's here and has nothing
// to do with codec::Field.
const Schema kAttachmentField{kAttachmentFieldFields};
constexpr Field kAttachmentFieldItem = recordItem(kAttachmentField);

// Used for an action's "options" and "selected_options" and for the options inside a group, so a
// key added here shows up in all three lists.
constexpr Field kActionOptionFields[] = {
    text("text"),
    text("value"),
    text("description", omitEmpty),
};
const Schema kActionOption{kActionOptionFields};
constexpr Field kActionOptionItem = recordItem(kActionOption);

// "options" is written here even when empty, unlike the list of the same name in
// kAttachmentActionFields, which is omitEmpty.
constexpr Field kActionOptionGroupFields[] = {
    text("text"),
    list("options", kActionOptionItem),
};
const Schema kActionOptionGroup{kActionOptionGroupFields};
constexpr Field kActionOptionGroupItem = recordItem(kActionOptionGroup);

constexpr Field kActionConfirmFields[] = {
    text("title", omitEmpty),
    text("text"),
    text("ok_text", omitEmpty),
    text("dismiss_text", omitEmpty),
};
const Schema kActionConfirm{kActionConfirmFields};

// "name", "text" and "type" are written for every action, and the other keys only when they have
// something to say. "confirm" follows omitAbsent, so it depends on whether the service sent the
// record, not on what the record holds.
constexpr Field kAttachmentActionFields[] = {
    text("name"),
    text("text"),
    text("style", omitEmpty),
    text("type"),
    text("value", omitEmpty),
    text("data_source", omitEmpty),
    integer("min_query_length", omitEmpty),
    list("options", kActionOptionItem, omitEmpty),
    list("selected_options", kActionOptionItem, omitEmpty),
    list("option_groups", kActionOptionGroupItem, omitEmpty),
    record("confirm", kActionConfirm, omitAbsent),
    text("url", omitEmpty),
};
const Schema kAttachmentAction{kAttachmentActionFields};
constexpr Field kAttachmentActionItem = recordItem(kAttachmentAction);

// "ts" is a numberLiteral here, while the "ts" of messages, shares and items is a text, so the
// lines are not interchangeable. "blocks" names no rule on its line because blocks::blockList
// supplies the whole field. The other keys are all omitEmpty, so a sparse attachment stays short.
constexpr Field kAttachmentFields[] = {
    text("color", omitEmpty),
    text("fallback", omitEmpty),
    text("callback_id", omitEmpty),
    integer("id", omitEmpty),
    text("author_id", omitEmpty),
    text("author_name", omitEmpty),
    text("author_subname", omitEmpty),
    text("author_link", omitEmpty),
    text("author_icon", omitEmpty),
    text("title", omitEmpty),
    text("title_link", omitEmpty),
    text("pretext", omitEmpty),
    text("text", omitEmpty),
    text("image_url", omitEmpty),
    integer("image_bytes", omitEmpty),
    integer("image_height", omitEmpty),
    integer("image_width", omitEmpty),
    text("thumb_url", omitEmpty),
    text("service_name", omitEmpty),
    text("service_icon", omitEmpty),
    text("from_url", omitEmpty),
    text("original_url", omitEmpty),
    list("fields", kAttachmentFieldItem, omitEmpty),
    list("actions", kAttachmentActionItem, omitEmpty),
    list("mrkdwn_in", kTextItem, omitEmpty),
    blocks::blockList("blocks"),
    // The files of a message shared or forwarded into this one.
    list("files", kFileItem, omitEmpty),
    text("footer", omitEmpty),
    text("footer_icon", omitEmpty),
    numberLiteral("ts", omitEmpty),
};
const Schema kAttachment{kAttachmentFields};
constexpr Field kAttachmentItem = recordItem(kAttachment);

// --- Files ----------------------------------------------------------------------------

constexpr Field kShareInfoFields[] = {
    list("reply_users", kTextItem),
    integer("reply_users_count"),
    integer("reply_count"),
    text("ts"),
    text("thread_ts"),
    text("latest_reply"),
    text("channel_name"),
    text("team_id"),
};
const Schema kShareInfo{kShareInfoFields};
constexpr Field kShareInfoItem = recordItem(kShareInfo);
// The value type for the two maps below, not a key of a record. Each map leads from a name the
// service chose to a list of shares, giving three levels: {"public": {"X": [{"ts": "1.2"}]}} has a
// map, a list and then a kShareInfo record.
constexpr Field kShareInfoList = list("", kShareInfoItem);

constexpr Field kFileSharesFields[] = {
    map("public", kShareInfoList),
    map("private", kShareInfoList),
};
const Schema kFileShares{kFileSharesFields};

// One address of an e-mail kept as a file; the file's "to", "from" and "cc" lists all use it.
constexpr Field kMailAddressFields[] = {
    text("address"),
    text("name"),
    text("original"),
};
const Schema kMailAddress{kMailAddressFields};
constexpr Field kMailAddressItem = recordItem(kMailAddress);

constexpr Field kMailHeadersFields[] = {
    text("date"),
    text("in_reply_to"),
    text("reply_to"),
    text("message_id"),
};
const Schema kMailHeaders{kMailHeadersFields};

// Not one key has an omitting rule, so a file known by its id alone is still written with the full
// set, nested "shares" and "headers" included. A key added here therefore lengthens each file
// record, wherever it is nested: in messages, attachments and items.
constexpr Field kFileFields[] = {
    text("id"),
    epoch("created"),
    epoch("timestamp"),
    text("name"),
    text("title"),
    text("mimetype"),
    integer("image_exif_rotation"),
    text("filetype"),
    text("pretty_type"),
    text("user"),
    text("mode"),
    boolean("editable"),
    boolean("is_external"),
    text("external_type"),
    integer("size"),
    text("url"),
    text("url_download"),
    text("url_private"),
    text("url_private_download"),
    integer("original_h"),
    integer("original_w"),
    text("thumb_64"),
    text("thumb_80"),
    text("thumb_160"),
    text("thumb_360"),
    text("thumb_360_gif"),
    integer("thumb_360_w"),
    integer("thumb_360_h"),
    text("thumb_480"),
    integer("thumb_480_w"),
    integer("thumb_480_h"),
    text("thumb_720"),
    integer("thumb_720_w"),
    integer("thumb_720_h"),
    text("thumb_960"),
    integer("thumb_960_w"),
    integer("thumb_960_h"),
    text("thumb_1024"),
    integer("thumb_1024_w"),
    integer("thumb_1024_h"),
    text("permalink"),
    text("permalink_public"),
    text("edit_link"),
    text("preview"),
    text("preview_highlight"),
    integer("lines"),
    integer("lines_more"),
    boolean("is_public"),
    boolean("public_url_shared"),
    list("channels", kTextItem),
    list("groups", kTextItem),
    list("ims", kTextItem),
    record("initial_comment", kComment),
    integer("comments_count"),
    integer("num_stars"),
    boolean("is_starred"),
    record("shares", kFileShares),
    text("subject"),
    list("to", kMailAddressItem),
    list("from", kMailAddressItem),
    list("cc", kMailAddressItem),
    record("headers", kMailHeaders),
    text("plain_text"),
    text("preview_plain_text"),
};

// --- Messages -------------------------------------------------------------------------

constexpr Field kMessageFields[] = {
    text("client_msg_id", omitEmpty),
    text("type", omitEmpty),
    text("channel", omitEmpty),
    text("user", omitEmpty),
    text("text", omitEmpty),
    text("ts", omitEmpty),
    text("thread_ts", omitEmpty),
    boolean("is_starred", omitEmpty),
    list("pinned_to", kTextItem, omitEmpty),
    list("attachments", kAttachmentItem, omitEmpty),
    record("edited", kEditInfo, omitAbsent),
    text("last_read", omitEmpty),
    boolean("subscribed", omitEmpty),
    integer("unread_count", omitEmpty),
    text("subtype", omitEmpty),
    boolean("hidden", omitEmpty),
    text("deleted_ts", omitEmpty),
    text("event_ts", omitEmpty),
    text("bot_id", omitEmpty),
    text("username", omitEmpty),
    record("icons", kMessageIcons, omitAbsent),
    record("bot_profile", kBotProfile, omitAbsent),
    text("trigger_id", omitEmpty),
    text("workflow_id", omitEmpty),
    text("inviter", omitEmpty),
    text("topic", omitEmpty),
    text("purpose", omitEmpty),
    text("name", omitEmpty),
    text("old_name", omitEmpty),
    list("members", kTextItem, omitEmpty),
    integer("reply_count", omitEmpty),
    list("reply_users", kTextItem, omitEmpty),
    list("replies", kReplyRefItem, omitEmpty),
    text("parent_user_id", omitEmpty),
    text("latest_reply", omitEmpty),
    list("files", kFileItem, omitEmpty),
    // The one file of a file share before 2019, when "files" came in its place.
    record("file", kFile, omitAbsent),
    boolean("upload", omitEmpty),
    record("comment", kComment, omitAbsent),
    text("item_type", omitEmpty),
    integer("reply_to", omitEmpty),
    text("team", omitEmpty),
    list("reactions", kReactionItem, omitEmpty),
    text("response_type", omitEmpty),
    boolean("replace_original"),
    boolean("delete_original"),
    record("metadata", kMessageMetadata),
    blocks::blockList("blocks"),
    text("permalink", omitEmpty),
    // A message nested in a message carries the keys above and no nested message.
    record("message", kNestedMessage, omitAbsent),
    record("previous_message", kNestedMessage, omitAbsent),
    record("root", kNestedMessage, omitAbsent),
};
// The number of keys before "message", the first of the three nested messages. A new key must go
// above those three, with this number raised by one. Put below them, it would push the cut at 50
// past "message", and kNestedMessage would then contain itself.
constexpr std::size_t kMessageKeys = 49;
// Catches a key added or removed without changing the number. It compares counts only, so it does
// not notice when the three nested messages are no longer last.
static_assert(std::size(kMessageFields) == kMessageKeys + 3);

// --- Users ----------------------------------------------------------------------------

constexpr Field kStatusEmojiInfoFields[] = {
    text("emoji_name"),
    text("display_alias", omitEmpty),
    text("display_url", omitEmpty),
    text("unicode", omitEmpty),
};
const Schema kStatusEmojiInfo{kStatusEmojiInfoFields};
constexpr Field kStatusEmojiInfoItem = recordItem(kStatusEmojiInfo);

constexpr Field kProfileFieldFields[] = {
    text("value"),
    text("alt"),
    text("label"),
};
const Schema kProfileField{kProfileFieldFields};
// Handed to profileFields, a kind of its own in the codec, rather than to list or map as the other
// items are.
constexpr Field kProfileFieldItem = recordItem(kProfileField);

// The names, "avatar_hash", "team" and the images from 24 to 512 are always written, but
// "image_1024" and "image_original" only when they were filled.
constexpr Field kProfileFields[] = {
    text("first_name", omitEmpty),
    text("last_name", omitEmpty),
    text("real_name"),
    text("real_name_normalized"),
    text("display_name"),
    text("display_name_normalized"),
    text("pronouns", omitEmpty),
    text("avatar_hash"),
    text("email", omitEmpty),
    text("skype", omitEmpty),
    text("phone", omitEmpty),
    text("image_24"),
    text("image_32"),
    text("image_48"),
    text("image_72"),
    text("image_192"),
    text("image_512"),
    text("image_1024", omitEmpty),
    text("image_original", omitEmpty),
    boolean("is_custom_image", omitEmpty),
    text("title", omitEmpty),
    text("bot_id", omitEmpty),
    text("api_app_id", omitEmpty),
    boolean("always_active", omitEmpty),
    text("status_text", omitEmpty),
    text("status_emoji", omitEmpty),
    list("status_emoji_display_info", kStatusEmojiInfoItem, omitEmpty),
    integer("status_expiration", omitEmpty),
    text("status_text_canonical", omitEmpty),
    text("huddle_state", omitEmpty),
    integer("huddle_state_expiration_ts", omitEmpty),
    text("start_date", omitEmpty),
    text("guest_invited_by", omitEmpty),
    text("team"),
    profileFields("fields", kProfileFieldItem),
};
const Schema kProfile{kProfileFields};

// The user's "enterprise_user" has no omitting rule, and neither has any key here, so users
// outside an enterprise carry this record too, at its zero values.
constexpr Field kEnterpriseInfoFields[] = {
    text("id"),          text("enterprise_id"),       text("enterprise_name"),  boolean("is_admin"),
    boolean("is_owner"), boolean("is_primary_owner"), list("teams", kTextItem),
};
const Schema kEnterpriseInfo{kEnterpriseInfoFields};

// "has_2fa" is omitAbsent where other optional flags are omitEmpty: a false that was sent is kept
// and can be told from no answer. "two_factor_type" is the one nullAbsent key in these tables; it
// stays in the record as null when nothing was sent.
constexpr Field kUserFields[] = {
    text("id"),
    text("team_id"),
    text("name"),
    text("username", omitEmpty),
    boolean("deleted"),
    text("color"),
    text("real_name"),
    text("tz", omitEmpty),
    text("tz_label"),
    integer("tz_offset"),
    record("profile", kProfile),
    boolean("is_bot"),
    boolean("is_admin"),
    boolean("is_owner"),
    boolean("is_primary_owner"),
    boolean("is_restricted"),
    boolean("is_ultra_restricted"),
    boolean("is_stranger"),
    boolean("is_app_user"),
    boolean("is_connector_bot"),
    boolean("is_workflow_bot"),
    boolean("is_invited_user"),
    boolean("is_email_confirmed"),
    boolean("has_2fa", omitAbsent),
    text("two_factor_type", nullAbsent),
    boolean("has_files"),
    text("presence"),
    text("locale"),
    epoch("updated"),
    text("who_can_share_contact_card", omitEmpty),
    record("enterprise_user", kEnterpriseInfo),
};

// --- Pinned and saved items -----------------------------------------------------------

constexpr Field kItemFields[] = {
    text("type"),
    text("channel", omitEmpty),
    record("message", kMessage, omitAbsent),
    record("file", kFile, omitAbsent),
    record("comment", kComment, omitAbsent),
    text("ts", omitEmpty),
};

} // namespace

const Schema kFile{kFileFields};
// Built from all 52 fields, so the three nested messages are read as well, each through
// kNestedMessage.
const Schema kMessage{kMessageFields};
// The first 49 fields of the same array, indexes 0 to 48, from "client_msg_id" to "permalink".
// Sharing the array keeps the two kinds of message alike, and the cut ends the nesting after one
// level: the "root" of a message is kept, but not a "root" inside that.
const Schema kNestedMessage{std::span(kMessageFields).first(kMessageKeys)};
const Schema kUser{kUserFields};
// Its "message" uses kMessage, not the nested form, so a pinned message keeps its own nested
// messages.
const Schema kItem{kItemFields};

} // namespace qm::slack::tables
