/*
 * Describes Block Kit JSON as constant data for the record codec and does no reading or writing
 * itself. Key tables are wrapped in schemas; schemas serve as nested records, as list items or as
 * the alternatives of a variant, and the chain ends in kBlockItem, which the header's blockList
 * refers to. From there a block's "type" picks a schema, whose fields lead on to elements, text
 * objects and inline text. Definitions run from the leaves up because a name must be declared
 * before a table can refer to it, so moving a table can break the build.
 */
#include "slack/blocks.hpp"

// Block Kit as Slack publishes it: one table per block, element and composition object, one
// line per key in the order the keys are written. Blocks and elements of a type no table
// lists (Slack adds new ones every year) are kept as they arrived.

namespace qm::slack::blocks {

using namespace codec;
using enum codec::Rule;

namespace {

// --- Composition objects --------------------------------------------------------------

constexpr Field kTextObjectFields[] = {
    text("type"),
    text("text"),
    boolean("emoji", omitAbsent),
    boolean("verbatim", omitEmpty),
};
// Used as a nested record by many tables here and also as an alternative for context elements,
// where both "plain_text" and "mrkdwn" lead to it. The "type" in the table is what tells the two
// apart again when the object is written.
const Schema kTextObject{kTextObjectFields};
// Wraps the schema for use inside a list. The constant can refer to kTextObject but not read it: a
// schema that is const and not constexpr has a known address at compile time, but no known
// contents.
constexpr Field kTextObjectItem = recordItem(kTextObject);

constexpr Field kOptionFields[] = {
    record("text", kTextObject, nullAbsent),
    text("value"),
    record("description", kTextObject, omitAbsent),
    text("url", omitEmpty),
};
const Schema kOption{kOptionFields};
constexpr Field kOptionItem = recordItem(kOption);

constexpr Field kOptionGroupFields[] = {
    record("label", kTextObject, omitAbsent),
    list("options", kOptionItem),
};
const Schema kOptionGroup{kOptionGroupFields};
constexpr Field kOptionGroupItem = recordItem(kOptionGroup);

// "title", "text" and "confirm" come out as null when they are missing, but "deny" is dropped. A
// dialog that has only a title is thus written with three keys, the last two null.
constexpr Field kConfirmFields[] = {
    record("title", kTextObject, nullAbsent),
    record("text", kTextObject, nullAbsent),
    record("confirm", kTextObject, nullAbsent),
    record("deny", kTextObject, omitAbsent),
    text("style", omitEmpty),
};
const Schema kConfirm{kConfirmFields};

constexpr Field kDispatchFields[] = {
    list("trigger_actions_on", kTextItem, omitEmpty),
};
const Schema kDispatch{kDispatchFields};

constexpr Field kFilterFields[] = {
    list("include", kTextItem, omitEmpty),
    boolean("exclude_external_shared_channels", omitEmpty),
    boolean("exclude_bot_users", omitEmpty),
};
const Schema kFilter{kFilterFields};

constexpr Field kFileRefFields[] = {
    text("id", omitEmpty),
    text("url", omitEmpty),
};
const Schema kFileRef{kFileRefFields};

constexpr Field kParameterFields[] = {
    text("name"),
    text("value"),
};
const Schema kParameter{kParameterFields};
constexpr Field kParameterItem = recordItem(kParameter);

constexpr Field kTriggerFields[] = {
    text("url"),
    list("customizable_input_parameters", kParameterItem, omitEmpty),
};
const Schema kTrigger{kTriggerFields};

constexpr Field kWorkflowFields[] = {
    record("trigger", kTrigger, nullAbsent),
};
const Schema kWorkflow{kWorkflowFields};

constexpr Field kFeedbackButtonFields[] = {
    record("text", kTextObject, nullAbsent),
    text("value"),
    text("accessibility_label", omitEmpty),
};
const Schema kFeedbackButton{kFeedbackButtonFields};

constexpr Field kCallIconsFields[] = {
    text("image_32", omitEmpty),   text("image_36", omitEmpty),       text("image_48", omitEmpty),
    text("image_64", omitEmpty),   text("image_72", omitEmpty),       text("image_96", omitEmpty),
    text("image_128", omitEmpty),  text("image_192", omitEmpty),      text("image_512", omitEmpty),
    text("image_1024", omitEmpty), text("image_original", omitEmpty),
};
const Schema kCallIcons{kCallIconsFields};

constexpr Field kParticipantFields[] = {
    text("slack_id", omitEmpty),
    text("external_id", omitEmpty),
    text("display_name", omitEmpty),
    text("avatar_url", omitEmpty),
};
const Schema kParticipant{kParticipantFields};
constexpr Field kParticipantItem = recordItem(kParticipant);

// The dates and the flags from "is_dm_call" on are given no omit rule, unlike "name" or
// "channels". Adding one would change which keys appear in the output, not just how they are read.
constexpr Field kCallDetailsFields[] = {
    text("id"),
    text("app_id", omitEmpty),
    record("app_icon_urls", kCallIcons, omitAbsent),
    integer("date_start"),
    integer("date_end"),
    list("active_participants", kParticipantItem, omitEmpty),
    list("all_participants", kParticipantItem, omitEmpty),
    text("display_id", omitEmpty),
    text("join_url", omitEmpty),
    text("desktop_app_join_url", omitEmpty),
    text("name", omitEmpty),
    text("created_by", omitEmpty),
    list("channels", kTextItem, omitEmpty),
    boolean("is_dm_call"),
    boolean("was_rejected"),
    boolean("was_missed"),
    boolean("was_accepted"),
    boolean("has_ended"),
};
const Schema kCallDetails{kCallDetailsFields};

constexpr Field kCallFields[] = {
    record("v1", kCallDetails, omitAbsent),
    text("media_backend_type", omitEmpty),
};
const Schema kCall{kCallFields};

constexpr Field kColumnFields[] = {
    text("align"),
    boolean("is_wrapped"),
};
const Schema kColumn{kColumnFields};
constexpr Field kColumnItem = recordItem(kColumn);

constexpr Field kSourceFields[] = {
    text("type"),
    text("url"),
    text("text"),
};
const Schema kSource{kSourceFields};
constexpr Field kSourceItem = recordItem(kSource);

// --- Rich text ------------------------------------------------------------------------

constexpr Field kStyleFields[] = {
    boolean("bold", omitEmpty),
    boolean("italic", omitEmpty),
    boolean("strike", omitEmpty),
    boolean("code", omitEmpty),
    boolean("underline", omitEmpty),
    boolean("highlight", omitEmpty),
    boolean("client_highlight", omitEmpty),
    boolean("unlink", omitEmpty),
};
const Schema kStyle{kStyleFields};

constexpr Field kInlineTextFields[] = {
    text("type"),
    text("text"),
    record("style", kStyle, omitAbsent),
};
constexpr Field kInlineChannelFields[] = {
    text("type"),
    text("channel_id"),
    record("style", kStyle, omitAbsent),
};
constexpr Field kInlineUserFields[] = {
    text("type"),
    text("user_id"),
    record("style", kStyle, omitAbsent),
};
constexpr Field kInlineEmojiFields[] = {
    text("type"),
    text("name"),
    integer("skin_tone", omitEmpty),
    text("unicode", omitEmpty),
    record("style", kStyle, omitAbsent),
};
constexpr Field kInlineLinkFields[] = {
    text("type"),
    text("url"),
    text("text", omitEmpty),
    record("style", kStyle, omitAbsent),
};
constexpr Field kInlineTeamFields[] = {
    text("type"),
    text("team_id"),
    record("style", kStyle, omitAbsent),
};
constexpr Field kInlineUsergroupFields[] = {
    text("type"),
    text("usergroup_id"),
    record("style", kStyle, omitAbsent),
};
// Reads "timestamp" as an epoch, unlike the dates of a call, which are plain integers. "url" and
// "fallback" go by omitAbsent where the link table uses omitEmpty for its "text", so the two
// tables do not treat an empty string alike.
constexpr Field kInlineDateFields[] = {
    text("type"),
    epoch("timestamp"),
    text("format"),
    text("url", omitAbsent),
    text("fallback", omitAbsent),
};
// Like the date and color tables, this one has no "style" key; the other seven inline tables all
// end with one.
constexpr Field kInlineBroadcastFields[] = {
    text("type"),
    text("range"),
};
constexpr Field kInlineColorFields[] = {
    text("type"),
    text("value"),
};
const Schema kInlineText{kInlineTextFields};
const Schema kInlineChannel{kInlineChannelFields};
const Schema kInlineUser{kInlineUserFields};
const Schema kInlineEmoji{kInlineEmojiFields};
const Schema kInlineLink{kInlineLinkFields};
const Schema kInlineTeam{kInlineTeamFields};
const Schema kInlineUsergroup{kInlineUsergroupFields};
const Schema kInlineDate{kInlineDateFields};
const Schema kInlineBroadcast{kInlineBroadcastFields};
const Schema kInlineColor{kInlineColorFields};

// The names are the "type" values and the pointers lead to the schemas above. A new kind needs a
// table, a schema and a line here; without the line its table is never consulted.
constexpr Alternative kInlineKinds[] = {
    {"text", &kInlineText},           {"channel", &kInlineChannel},
    {"user", &kInlineUser},           {"emoji", &kInlineEmoji},
    {"link", &kInlineLink},           {"team", &kInlineTeam},
    {"usergroup", &kInlineUsergroup}, {"date", &kInlineDate},
    {"broadcast", &kInlineBroadcast}, {"color", &kInlineColor},
};
constexpr Variant kInline{kInlineKinds};
constexpr Field kInlineItem = variantItem(kInline);

// Declared ahead of its definition because rich text is recursive: a list holds the same kinds of
// element that a block holds, lists included. kRichTextListFields needs only the address of this
// item, which the declaration supplies; the value follows once the variant is complete. Without
// this line neither of the two could be defined first.
extern const Field kRichTextElementItem;

constexpr Field kRichTextSectionFields[] = {
    text("type"),
    list("elements", kInlineItem),
};
// "elements" goes back to kRichTextElementItem, so a list inside a list is read by this same
// table, one level deeper each time. "border" has no omit rule here or in preformatted text, but a
// quote drops it when empty.
constexpr Field kRichTextListFields[] = {
    text("type"),      list("elements", kRichTextElementItem),
    text("style"),     integer("indent"),
    integer("border"), integer("offset"),
};
constexpr Field kRichTextQuoteFields[] = {
    text("type"),
    list("elements", kInlineItem),
    integer("border", omitEmpty),
};
constexpr Field kRichTextPreformattedFields[] = {
    text("type"),
    list("elements", kInlineItem),
    integer("border"),
    text("language", omitEmpty),
};
const Schema kRichTextSection{kRichTextSectionFields};
const Schema kRichTextList{kRichTextListFields};
const Schema kRichTextQuote{kRichTextQuoteFields};
const Schema kRichTextPreformatted{kRichTextPreformattedFields};

constexpr Alternative kRichTextElementKinds[] = {
    {"rich_text_section", &kRichTextSection},
    {"rich_text_list", &kRichTextList},
    {"rich_text_quote", &kRichTextQuote},
    {"rich_text_preformatted", &kRichTextPreformatted},
};
constexpr Variant kRichTextElement{kRichTextElementKinds};
// Completes the item declared above. Rich text blocks, rich text cells of a table and nested lists
// all point at this one object, so a container kind added to the variant reaches all three.
constexpr Field kRichTextElementItem = variantItem(kRichTextElement);

// A "rich_text" or "rich_text_input" block, also where one is nested in another record.
constexpr Field kRichTextBlockFields[] = {
    text("type"),
    text("block_id", omitEmpty),
    list("elements", kRichTextElementItem),
};
// Comes before the interactive elements because kRichTextInputFields uses it for "initial_value";
// the "details" and "output" of a task card use it too. The value there is thus a whole block with
// its own "type", not just a list of elements.
const Schema kRichTextBlock{kRichTextBlockFields};

// --- Interactive elements -------------------------------------------------------------

constexpr Field kImageElementFields[] = {
    text("type"),
    text("image_url", omitAbsent),
    text("alt_text"),
    record("slack_file", kFileRef, omitAbsent),
};
constexpr Field kButtonFields[] = {
    text("type", omitEmpty),      record("text", kTextObject, nullAbsent),
    text("action_id", omitEmpty), text("url", omitEmpty),
    text("value", omitEmpty),     record("confirm", kConfirm, omitAbsent),
    text("style", omitEmpty),
};
constexpr Field kOverflowFields[] = {
    text("type"),
    text("action_id", omitEmpty),
    list("options", kOptionItem),
    record("confirm", kConfirm, omitAbsent),
};
constexpr Field kDatePickerFields[] = {
    text("type"),
    text("action_id", omitEmpty),
    record("placeholder", kTextObject, omitAbsent),
    text("initial_date", omitEmpty),
    record("confirm", kConfirm, omitAbsent),
    boolean("focus_on_load", omitEmpty),
};
constexpr Field kTimePickerFields[] = {
    text("type"),
    text("action_id", omitEmpty),
    record("placeholder", kTextObject, omitAbsent),
    text("initial_time", omitEmpty),
    record("confirm", kConfirm, omitAbsent),
    text("timezone", omitEmpty),
    boolean("focus_on_load", omitEmpty),
};
constexpr Field kDateTimePickerFields[] = {
    text("type"),
    text("action_id", omitEmpty),
    integer("initial_date_time", omitEmpty),
    record("confirm", kConfirm, omitAbsent),
    boolean("focus_on_load", omitEmpty),
};
constexpr Field kPlainTextInputFields[] = {
    text("type"),
    text("action_id", omitEmpty),
    record("placeholder", kTextObject, omitAbsent),
    text("initial_value", omitEmpty),
    boolean("multiline", omitEmpty),
    integer("min_length", omitEmpty),
    integer("max_length", omitEmpty),
    record("dispatch_action_config", kDispatch, omitAbsent),
    boolean("focus_on_load", omitEmpty),
};
constexpr Field kTextInputFields[] = {
    // email_text_input, url_text_input
    text("type"),
    text("action_id", omitEmpty),
    record("placeholder", kTextObject, omitAbsent),
    text("initial_value", omitEmpty),
    record("dispatch_action_config", kDispatch, omitAbsent),
    boolean("focus_on_load", omitEmpty),
};
// The initial value and both bounds are text, not numbers, so a bound such as "0.50" can keep its
// digits as they were typed; a numeric field could turn it into 0.5.
constexpr Field kNumberInputFields[] = {
    text("type"),
    boolean("is_decimal_allowed"),
    text("action_id", omitEmpty),
    record("placeholder", kTextObject, omitAbsent),
    text("initial_value", omitEmpty),
    text("min_value", omitEmpty),
    text("max_value", omitEmpty),
    record("dispatch_action_config", kDispatch, omitAbsent),
    boolean("focus_on_load", omitEmpty),
};
// Its "initial_value" is a complete rich text block, where the other text inputs have a string
// under the same key. This table serves the element; a block of type "rich_text_input" goes to
// kRichTextBlock instead.
constexpr Field kRichTextInputFields[] = {
    text("type"),
    text("action_id", omitEmpty),
    record("placeholder", kTextObject, omitAbsent),
    record("initial_value", kRichTextBlock, omitAbsent),
    record("dispatch_action_config", kDispatch, omitAbsent),
    boolean("focus_on_load", omitEmpty),
};
constexpr Field kFileInputFields[] = {
    text("type"),
    text("action_id", omitEmpty),
    list("filetypes", kTextItem, omitEmpty),
    integer("max_files", omitEmpty),
};
// Differs from the checkboxes in one key: a radio group can start with a single "initial_option",
// a record, whereas checkboxes take "initial_options", a list.
constexpr Field kRadioButtonsFields[] = {
    text("type"),
    text("action_id", omitEmpty),
    list("options", kOptionItem),
    record("initial_option", kOption, omitAbsent),
    record("confirm", kConfirm, omitAbsent),
    boolean("focus_on_load", omitEmpty),
};
constexpr Field kCheckboxesFields[] = {
    text("type"),
    text("action_id", omitEmpty),
    list("options", kOptionItem),
    list("initial_options", kOptionItem, omitEmpty),
    record("confirm", kConfirm, omitAbsent),
    boolean("focus_on_load", omitEmpty),
};
// Serves the five single selects at once. Each kind uses its own few keys, such as "initial_user"
// for "users_select" or "initial_channel" for "channels_select", and the rules leave out the ones
// it does not use. "min_query_length" goes by omitAbsent and not omitEmpty, so a 0 that was sent
// is kept apart from a key that was never there.
constexpr Field kSelectFields[] = {
    text("type", omitEmpty),
    record("placeholder", kTextObject, omitAbsent),
    text("action_id", omitEmpty),
    list("options", kOptionItem, omitEmpty),
    list("option_groups", kOptionGroupItem, omitEmpty),
    record("initial_option", kOption, omitAbsent),
    text("initial_user", omitEmpty),
    text("initial_conversation", omitEmpty),
    text("initial_channel", omitEmpty),
    boolean("default_to_current_conversation", omitEmpty),
    boolean("response_url_enabled", omitEmpty),
    record("filter", kFilter, omitAbsent),
    integer("min_query_length", omitAbsent),
    record("confirm", kConfirm, omitAbsent),
    boolean("focus_on_load", omitEmpty),
};
// The counterpart for the five "multi_" selects: initial choices are lists here, "initial_users"
// instead of "initial_user". A select sent to the wrong table would have its initial choice under
// a key that table does not list.
constexpr Field kMultiSelectFields[] = {
    text("type", omitEmpty),
    record("placeholder", kTextObject, omitAbsent),
    text("action_id", omitEmpty),
    list("options", kOptionItem, omitEmpty),
    list("option_groups", kOptionGroupItem, omitEmpty),
    list("initial_options", kOptionItem, omitEmpty),
    list("initial_users", kTextItem, omitEmpty),
    list("initial_conversations", kTextItem, omitEmpty),
    list("initial_channels", kTextItem, omitEmpty),
    record("filter", kFilter, omitAbsent),
    integer("min_query_length", omitAbsent),
    integer("max_selected_items", omitAbsent),
    record("confirm", kConfirm, omitAbsent),
    boolean("focus_on_load", omitEmpty),
};
constexpr Field kWorkflowButtonFields[] = {
    text("type"),
    record("text", kTextObject, nullAbsent),
    record("workflow", kWorkflow, nullAbsent),
    text("action_id"),
    text("style", omitEmpty),
    text("accessibility_label", omitEmpty),
};
constexpr Field kFeedbackButtonsFields[] = {
    text("type"),
    text("action_id", omitEmpty),
    record("positive_button", kFeedbackButton, nullAbsent),
    record("negative_button", kFeedbackButton, nullAbsent),
};
constexpr Field kIconButtonFields[] = {
    text("type"),
    text("icon"),
    record("text", kTextObject, nullAbsent),
    text("action_id", omitEmpty),
    text("value", omitEmpty),
    record("confirm", kConfirm, omitAbsent),
    text("accessibility_label", omitEmpty),
    list("visible_to_user_ids", kTextItem, omitEmpty),
};
const Schema kImageElement{kImageElementFields};
const Schema kButton{kButtonFields};
const Schema kOverflow{kOverflowFields};
const Schema kDatePicker{kDatePickerFields};
const Schema kTimePicker{kTimePickerFields};
const Schema kDateTimePicker{kDateTimePickerFields};
const Schema kPlainTextInput{kPlainTextInputFields};
const Schema kTextInput{kTextInputFields};
const Schema kNumberInput{kNumberInputFields};
const Schema kRichTextInput{kRichTextInputFields};
const Schema kFileInput{kFileInputFields};
const Schema kRadioButtons{kRadioButtonsFields};
const Schema kCheckboxes{kCheckboxesFields};
const Schema kSelect{kSelectFields};
const Schema kMultiSelect{kMultiSelectFields};
const Schema kWorkflowButton{kWorkflowButtonFields};
const Schema kFeedbackButtons{kFeedbackButtonsFields};
const Schema kIconButton{kIconButtonFields};

// Every element kind: the elements of "actions" and "context_actions" blocks and the
// "actions" of a card.
constexpr Alternative kElementKinds[] = {
    {"image", &kImageElement},
    {"button", &kButton},
    {"overflow", &kOverflow},
    {"datepicker", &kDatePicker},
    {"timepicker", &kTimePicker},
    {"datetimepicker", &kDateTimePicker},
    {"plain_text_input", &kPlainTextInput},
    {"email_text_input", &kTextInput},
    {"url_text_input", &kTextInput},
    {"number_input", &kNumberInput},
    {"rich_text_input", &kRichTextInput},
    {"file_input", &kFileInput},
    {"radio_buttons", &kRadioButtons},
    {"checkboxes", &kCheckboxes},
    {"static_select", &kSelect},
    {"external_select", &kSelect},
    {"users_select", &kSelect},
    {"conversations_select", &kSelect},
    {"channels_select", &kSelect},
    {"multi_static_select", &kMultiSelect},
    {"multi_external_select", &kMultiSelect},
    {"multi_users_select", &kMultiSelect},
    {"multi_conversations_select", &kMultiSelect},
    {"multi_channels_select", &kMultiSelect},
    {"workflow_button", &kWorkflowButton},
    {"feedback_buttons", &kFeedbackButtons},
    {"icon_button", &kIconButton},
};
// Guards the length of the list, because kInputElement below is cut from it by position:
// subspan(2) drops the first two entries and leaves 25. The check does not see the order, so
// "image" and "button" must stay in front. With a new kind put before them, that kind and "image"
// would be dropped and "button" would become an input element.
static_assert(std::size(kElementKinds) == 27);
constexpr Variant kElement{kElementKinds};
constexpr Field kElementItem = variantItem(kElement);

// The element of an input block: every kind but "image" and "button".
constexpr Variant kInputElement{std::span(kElementKinds).subspan(2)};

// The accessory of a section.
constexpr Alternative kAccessoryKinds[] = {
    {"image", &kImageElement},
    {"button", &kButton},
    {"overflow", &kOverflow},
    {"checkboxes", &kCheckboxes},
    {"datepicker", &kDatePicker},
    {"timepicker", &kTimePicker},
    {"users_select", &kSelect},
    {"radio_buttons", &kRadioButtons},
    {"static_select", &kSelect},
    {"channels_select", &kSelect},
    {"external_select", &kSelect},
    {"rich_text_input", &kRichTextInput},
    {"workflow_button", &kWorkflowButton},
    {"plain_text_input", &kPlainTextInput},
    {"multi_users_select", &kMultiSelect},
    {"multi_static_select", &kMultiSelect},
    {"conversations_select", &kSelect},
    {"multi_channels_select", &kMultiSelect},
    {"multi_external_select", &kMultiSelect},
    {"multi_conversations_select", &kMultiSelect},
};
// Seven of the 27 element kinds have no entry: "datetimepicker", "email_text_input",
// "url_text_input", "number_input", "file_input", "feedback_buttons" and "icon_button". The list
// is written out and not cut from kElementKinds, so a new element kind does not reach the
// accessory of a section until it is added here as well.
constexpr Variant kAccessory{kAccessoryKinds};

// "image" means an image element here, with no "title"; the block list below maps the same word to
// kImageBlock. Which schema a type name stands for depends on the variant in which it is looked
// up.
constexpr Alternative kContextElementKinds[] = {
    {"image", &kImageElement},
    {"plain_text", &kTextObject},
    {"mrkdwn", &kTextObject},
};
constexpr Variant kContextElement{kContextElementKinds};
constexpr Field kContextElementItem = variantItem(kContextElement);

// An element list: {} means no element; written null when there is none.
constexpr Field elementList(std::string_view key, Rule rule) {
  // The "elements" of an actions block pass the rule always and the "actions" of a card pass
  // omitAbsent; the two flags are the same for both.
  return list(key, kElementItem, rule, kBraceIsEmpty | kNoneIsNull);
}

// --- Table cells ----------------------------------------------------------------------

constexpr Field kRawTextCellFields[] = {
    text("type"),
    text("text"),
};
constexpr Field kRawNumberCellFields[] = {
    text("type"),
    number("value"),
    text("text", omitEmpty),
};
constexpr Field kRichTextCellFields[] = {
    text("type"),
    list("elements", kRichTextElementItem),
};
const Schema kRawTextCell{kRawTextCellFields};
const Schema kRawNumberCell{kRawNumberCellFields};
const Schema kRichTextCell{kRichTextCellFields};

// "rich_text" in a cell goes to kRichTextCell, which lacks the "block_id" of the block that bears
// the same type name. That is why the cell has a schema of its own although its "elements" are the
// same.
constexpr Alternative kCellKinds[] = {
    {"raw_text", &kRawTextCell},
    {"raw_number", &kRawNumberCell},
    {"rich_text", &kRichTextCell},
};
constexpr Variant kTableCell{kCellKinds};
constexpr Field kTableCellItem = variantItem(kTableCell);
// A row has no record around it: it is a plain list of cells, so "rows" is a list of lists. For
// two rows of three cells the outer list has 2 items and each inner one 3, and every cell picks
// its own schema by "type".
constexpr Field kTableRowItem = list("", kTableCellItem);

// --- Blocks ---------------------------------------------------------------------------

constexpr Field kActionsFields[] = {
    text("type"),
    text("block_id", omitEmpty),
    elementList("elements", always),
};
// Context blocks do not use elementList: their items come from the smaller variant of images and
// text, and only kNoneIsNull is set, so "{}" is given no special meaning here. The rule always is
// spelled out because the flags argument comes after it.
constexpr Field kContextFields[] = {
    text("type"),
    text("block_id", omitEmpty),
    list("elements", kContextElementItem, always, kNoneIsNull),
};
constexpr Field kDividerFields[] = {
    text("type"),
    text("block_id", omitEmpty),
};
constexpr Field kFileBlockFields[] = {
    text("type"),
    text("block_id", omitEmpty),
    text("external_id"),
    text("source"),
};
constexpr Field kHeaderFields[] = {
    text("type"),
    record("text", kTextObject, omitAbsent),
    text("block_id", omitEmpty),
};
constexpr Field kImageBlockFields[] = {
    text("type"),
    text("image_url", omitEmpty),
    text("alt_text"),
    text("block_id", omitEmpty),
    record("title", kTextObject, omitAbsent),
    record("slack_file", kFileRef, omitAbsent),
};
constexpr Field kMarkdownFields[] = {
    text("type"),
    text("block_id", omitEmpty),
    text("text"),
};
constexpr Field kSectionFields[] = {
    text("type"),
    record("text", kTextObject, omitAbsent),
    text("block_id", omitEmpty),
    list("fields", kTextObjectItem, omitEmpty),
    variant("accessory", kAccessory, omitAbsent),
    boolean("expand", omitEmpty),
};
constexpr Field kCallBlockFields[] = {
    text("type"),
    text("block_id", omitEmpty),
    text("call_id"),
    record("call", kCall, omitAbsent),
    boolean("api_decoration_available", omitEmpty),
};
constexpr Field kVideoFields[] = {
    text("type"),
    text("video_url"),
    text("thumbnail_url"),
    text("alt_text"),
    record("title", kTextObject, nullAbsent),
    text("block_id", omitEmpty),
    text("title_url", omitEmpty),
    text("author_name", omitEmpty),
    text("provider_name", omitEmpty),
    text("provider_icon_url", omitEmpty),
    record("description", kTextObject, omitAbsent),
};
constexpr Field kTableFields[] = {
    text("type"),
    text("block_id", omitEmpty),
    list("rows", kTableRowItem),
    list("column_settings", kColumnItem, omitEmpty),
};
constexpr Field kDataTableFields[] = {
    text("type"),
    text("block_id", omitEmpty),
    text("caption"),
    list("rows", kTableRowItem),
    integer("page_size", omitEmpty),
    integer("row_header_column_index", omitEmpty),
};
constexpr Field kTaskCardFields[] = {
    text("type"),
    text("block_id", omitEmpty),
    text("task_id"),
    text("title"),
    text("status", omitEmpty),
    record("details", kRichTextBlock, omitAbsent),
    record("output", kRichTextBlock, omitAbsent),
    list("sources", kSourceItem, omitEmpty),
};
// Defined ahead of most block schemas because the "tasks" of a plan are task cards: kPlanFields
// needs kTaskCardItem, and that needs this schema. The same schema also serves a task card that
// stands as a block of its own.
const Schema kTaskCard{kTaskCardFields};
constexpr Field kTaskCardItem = recordItem(kTaskCard);
constexpr Field kAlertFields[] = {
    text("type"),
    record("text", kTextObject, nullAbsent),
    text("level", omitEmpty),
    text("block_id", omitEmpty),
};
constexpr Field kPlanFields[] = {
    text("type"),
    text("block_id", omitEmpty),
    text("title"),
    list("tasks", kTaskCardItem, omitEmpty),
};
constexpr Field kCardFields[] = {
    text("type"),
    text("block_id", omitEmpty),
    record("hero_image", kImageElement, omitAbsent),
    record("icon", kImageElement, omitAbsent),
    record("title", kTextObject, omitAbsent),
    record("subtitle", kTextObject, omitAbsent),
    record("body", kTextObject, omitAbsent),
    elementList("actions", omitAbsent),
};
// Defined early for a container too, here the carousel. The carousel's items are built from kCard
// alone, so they are not chosen by "type" as the blocks of a message are.
const Schema kCard{kCardFields};
constexpr Field kCardItem = recordItem(kCard);
constexpr Field kCarouselFields[] = {
    text("type"),
    text("block_id", omitEmpty),
    list("elements", kCardItem),
};
// "element" is looked up among all element kinds except "image" and "button". When it is missing
// it is written as null, as is "label", while a missing "hint" is dropped.
constexpr Field kInputFields[] = {
    text("type"),
    text("block_id", omitEmpty),
    record("label", kTextObject, nullAbsent),
    variant("element", kInputElement, nullAbsent),
    record("hint", kTextObject, omitAbsent),
    boolean("optional", omitEmpty),
    boolean("dispatch_action", omitEmpty),
};
const Schema kActions{kActionsFields};
const Schema kContext{kContextFields};
const Schema kDivider{kDividerFields};
const Schema kFileBlock{kFileBlockFields};
const Schema kHeader{kHeaderFields};
const Schema kImageBlock{kImageBlockFields};
const Schema kMarkdown{kMarkdownFields};
const Schema kSection{kSectionFields};
const Schema kCallBlock{kCallBlockFields};
const Schema kVideo{kVideoFields};
const Schema kTable{kTableFields};
const Schema kDataTable{kDataTableFields};
const Schema kAlert{kAlertFields};
const Schema kPlan{kPlanFields};
const Schema kCarousel{kCarouselFields};
const Schema kInput{kInputFields};

// Twenty-one type names lead to 19 schemas: "context_actions" shares the one for "actions", and
// "rich_text_input" the one for "rich_text". The "type" field in each table carries the name, so a
// shared schema does not lose it. A block type without a line here finds no schema, even if its
// table exists above.
constexpr Alternative kBlockKinds[] = {
    {"actions", &kActions},
    {"context", &kContext},
    {"context_actions", &kActions},
    {"divider", &kDivider},
    {"file", &kFileBlock},
    {"header", &kHeader},
    {"image", &kImageBlock},
    {"markdown", &kMarkdown},
    {"rich_text", &kRichTextBlock},
    {"rich_text_input", &kRichTextBlock},
    {"section", &kSection},
    {"call", &kCallBlock},
    {"video", &kVideo},
    {"table", &kTable},
    {"data_table", &kDataTable},
    {"task_card", &kTaskCard},
    {"alert", &kAlert},
    {"plan", &kPlan},
    {"card", &kCard},
    {"carousel", &kCarousel},
    {"input", &kInput},
};
constexpr Variant kBlock{kBlockKinds};

} // namespace

// Stands outside the unnamed namespace because blockList in the header refers to it from other
// source files. The header's extern declaration gives it external linkage; a const at namespace
// scope would otherwise stay private to this file, and the linker would not find it.
const Field kBlockItem = variantItem(kBlock);

} // namespace qm::slack::blocks
