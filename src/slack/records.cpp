/*
 * Turns JSON texts into the records the program works with. For a Web API answer, decodeAnswer has
 * walkAnswer send the members of the status to Status and the others to the caller's lambda; the
 * status is judged only after the whole body is walked, as "ok" may follow the records. Lists go
 * through decodeList, and messages and users are decoded with a sink that picks out the fields the
 * program reads. Sinks write through references into the record being filled, so that record must
 * not move while its sink is in use. The decoders of files run the decoder directly and look for
 * no "ok".
 */
#include "slack/records.hpp"

#include <optional>
#include <string>
#include <string_view>

#include <fmt/core.h>

#include "slack/records_codec.hpp"
#include "slack/records_tables.hpp"

namespace qm::slack {

namespace {

using codec::Decoder;
namespace od = json::od;

// --- Typed views ----------------------------------------------------------------------

class FileSink final : public codec::ViewSink {
public:
  // The sink keeps a reference, not a copy, so `file` has to stay at its address for as long as
  // the sink is fed.
  explicit FileSink(FileView& file) : m_file(file) {}
  // The assignments copy the characters into the view's own strings, so `value` need not outlive
  // the call. A key not named here is passed over and leaves the view as it was.
  void text(std::string_view key, std::string_view value) override {
    if (key == "id") {
      m_file.id = value;
    } else if (key == "name") {
      m_file.name = value;
    } else if (key == "mimetype") {
      m_file.mimetype = value;
    } else if (key == "url_private") {
      m_file.urlPrivate = value;
    } else if (key == "url_private_download") {
      m_file.urlPrivateDownload = value;
    } else if (key == "mode") {
      m_file.mode = value;
    }
  }
  void boolean(std::string_view key, bool value) override {
    if (key == "is_external") {
      m_file.isExternal = value;
    }
  }

private:
  FileView& m_file;
};

// Collects the "files" of a record into `files`, after those there before; each file's sink
// lives until the next file starts.
class FilesSink : public codec::ViewSink {
public:
  // `m_from` remembers how many files were there before this record. With 2 files present and 3
  // more collected the vector holds 5, and a drop() cuts it back to 2, not to 0.
  explicit FilesSink(std::vector<FileView>& files) : m_files(files), m_from(files.size()) {}
  // The files from here on are another record's.
  void restart() {
    m_file.reset();
    // From now on drop() can't reach the files collected so far; without this a "files" of the
    // next record would delete those of the record before it.
    m_from = m_files.size();
  }
  void listStart(std::string_view key) override {
    if (key == "files") {
      drop();
    }
  }
  void absent(std::string_view key) override {
    if (key == "files") {
      drop();
    }
  }
  ViewSink* record(std::string_view key) override {
    if (key != "files") {
      return nullptr;
    }
    // Growing the vector may move its elements and leave the old sink with a dangling reference.
    // That does no harm as long as the sink is replaced right after, before anything is written
    // through it.
    m_files.emplace_back();
    m_file.emplace(m_files.back());
    return &*m_file;
  }

private:
  // A later "files" replaces an earlier one.
  void drop() {
    // The sink goes first, as it refers to an element that the resize may destroy.
    m_file.reset();
    m_files.resize(m_from);
  }

  std::vector<FileView>& m_files;
  std::size_t m_from;
  std::optional<FileSink> m_file;
};

// The files of a message: its own "files", its one "file" and the "files" of its attachments.
// The other files are made room for when the first of them comes.
class MessageFilesSink : public FilesSink {
public:
  // `m_attachment` gets a reference to an object still under construction; that is fine because
  // its constructor only stores it. The `m_files` and `m_file` here are separate from the private
  // ones of the same names in FilesSink, which go on serving the message's own "files".
  explicit MessageFilesSink(MessageFiles& files)
      : FilesSink(files.files), m_files(files), m_attachment(*this) {}
  ViewSink* record(std::string_view key) override {
    if (key == "file") {
      // emplace() puts a fresh FileView in place of an earlier one, so a repeated "file" inherits
      // no field from the first. The view lives in the heap object behind `m_others`, so its
      // address holds even if the message itself is moved.
      others().file.emplace();
      m_file.emplace(*others().file);
      return &*m_file;
    }
    if (key == "attachments") {
      // Runs for each attachment record, before its members arrive, and so sets the mark that
      // separates its files from those of the attachments before it.
      m_attachment.start();
      return &m_attachment;
    }
    return FilesSink::record(key);
  }
  void listStart(std::string_view key) override {
    if (key == "attachments") {
      // start() also lets go of the attachment's file sink, which has to happen before the vector
      // it points into is cleared. The mark it sets here is passing: the next attachment record
      // sets it anew.
      m_attachment.start();
      if (m_others) {
        m_others->attachmentFiles.clear();
        dropIfNone();
      }
      return;
    }
    FilesSink::listStart(key);
  }
  void absent(std::string_view key) override {
    if (key == "file") {
      m_file.reset();
      if (m_others) {
        m_others->file.reset();
        dropIfNone();
      }
    } else if (key == "attachments") {
      // An absent "attachments" clears just what a new list would: the files gathered from an
      // earlier one go, and `otherFiles` becomes null again if nothing else is in it.
      listStart(key);
    } else {
      FilesSink::absent(key);
    }
  }

private:
  // The "files" of one attachment, after those of the attachments before it.
  class AttachmentSink final : public codec::ViewSink {
  public:
    explicit AttachmentSink(MessageFilesSink& message) : m_message(message) {}
    void start() {
      m_file.reset();
      // The count so far is the floor for this attachment. If the first one brought 2 files, the
      // second starts with `m_from` 2, and a repeated "files" in it cuts the vector back to those
      // 2. With no OtherFiles yet the floor is 0.
      m_from = m_message.m_others ? m_message.m_others->attachmentFiles.size() : 0;
    }
    ViewSink* record(std::string_view key) override {
      if (key != "files") {
        return nullptr;
      }
      // others() is called only once a file has really come, so attachments without files never
      // cause an allocation.
      auto& files = m_message.others().attachmentFiles;
      files.emplace_back();
      m_file.emplace(files.back());
      return &*m_file;
    }
    // A new "files" list and an absent one have the same effect: what this attachment gave earlier
    // is dropped.
    void listStart(std::string_view key) override { absent(key); }
    void absent(std::string_view key) override {
      // Without OtherFiles there is nothing to cut back, and both the resize and dropIfNone() need
      // the pointer to be set.
      if (key == "files" && m_message.m_others) {
        m_file.reset();
        m_message.m_others->attachmentFiles.resize(m_from);
        m_message.dropIfNone();
      }
    }

  private:
    MessageFilesSink& m_message;
    std::size_t m_from = 0;
    std::optional<FileSink> m_file;
  };

  // Makes the object on first use and publishes it at once in the message. Both pointers share one
  // object: the sink writes through its non-const one, while readers of the message see it as
  // const.
  OtherFiles& others() {
    if (!m_others) {
      m_others = std::make_shared<OtherFiles>();
      m_files.otherFiles = m_others;
    }
    return *m_others;
  }
  // Keeps the rule that `otherFiles` is null when a message has no other files, so call it after
  // each removal. `m_others` must be set on entry. Both pointers are reset together; otherwise a
  // later others() would fill an object that the message no longer points to.
  void dropIfNone() {
    if (!m_others->file && m_others->attachmentFiles.empty()) {
      m_others.reset();
      m_files.otherFiles.reset();
    }
  }

  MessageFiles& m_files;
  std::shared_ptr<OtherFiles> m_others;
  std::optional<FileSink> m_file;
  AttachmentSink m_attachment;
};

// Adds the plain fields of a message to the file handling it inherits. It overrides neither
// record(), listStart() nor absent(), so "files", "file" and "attachments" still reach
// MessageFilesSink.
class MessageSink final : public MessageFilesSink {
public:
  explicit MessageSink(MessageRecord& message) : MessageFilesSink(message), m_message(message) {}
  void text(std::string_view key, std::string_view value) override {
    if (key == "ts") {
      m_message.ts = value;
    } else if (key == "thread_ts") {
      m_message.threadTs = value;
    } else if (key == "user") {
      m_message.user = value;
    } else if (key == "username") {
      m_message.username = value;
    } else if (key == "bot_id") {
      m_message.botId = value;
    } else if (key == "text") {
      m_message.text = value;
    } else if (key == "subtype") {
      m_message.subtype = value;
    } else if (key == "latest_reply") {
      m_message.latestReply = value;
    }
  }
  void integer(std::string_view key, std::int64_t value) override {
    if (key == "reply_count") {
      m_message.replyCount = value;
    }
  }

private:
  MessageRecord& m_message;
};

// Writes the profile's fields straight into the UserRecord, which has no profile object of its
// own. A profile key not read here, such as "real_name", can't overwrite the user's field of that
// name.
class ProfileSink final : public codec::ViewSink {
public:
  explicit ProfileSink(UserRecord& user) : m_user(user) {}
  // Clears exactly the fields that text() sets, so a field added there belongs here too. Without
  // it, a second "profile" lacking an "email" would keep the address of the first.
  void reset() {
    m_user.displayName.clear();
    m_user.email.clear();
  }
  void text(std::string_view key, std::string_view value) override {
    if (key == "display_name") {
      m_user.displayName = value;
    } else if (key == "email") {
      m_user.email = value;
    }
  }

private:
  UserRecord& m_user;
};

// Reads the user's own keys and hands the nested "profile" to a sink member, which lives as long
// as this one and can therefore be returned by pointer.
class UserSink final : public codec::ViewSink {
public:
  explicit UserSink(UserRecord& user) : m_user(user), m_profile(user) {}
  void text(std::string_view key, std::string_view value) override {
    if (key == "id") {
      m_user.id = value;
    } else if (key == "name") {
      m_user.name = value;
    } else if (key == "real_name") {
      m_user.realName = value;
    }
  }
  void boolean(std::string_view key, bool value) override {
    if (key == "deleted") {
      m_user.deleted = value;
    } else if (key == "is_bot") {
      m_user.isBot = value;
    } else if (key == "is_admin") {
      m_user.isAdmin = value;
    } else if (key == "is_owner") {
      m_user.isOwner = value;
    } else if (key == "is_primary_owner") {
      m_user.isPrimaryOwner = value;
    } else if (key == "is_restricted") {
      m_user.isRestricted = value;
    } else if (key == "is_ultra_restricted") {
      m_user.isUltraRestricted = value;
    }
  }
  ViewSink* record(std::string_view key) override {
    if (key != "profile") {
      return nullptr;
    }
    // Done before the members of the profile arrive, so a later profile replaces an earlier one
    // whole rather than mixing with it.
    m_profile.reset();
    return &m_profile;
  }
  void absent(std::string_view key) override {
    if (key == "profile") {
      m_profile.reset();
    }
  }

private:
  UserRecord& m_user;
  ProfileSink m_profile;
};

// --- Records --------------------------------------------------------------------------

bool decodeMessage(Decoder& d, od::value value, MessageRecord& message) {
  // The sink is made anew for each message and gone on return, before decodeList appends the next
  // element and perhaps moves this one.
  MessageSink sink(message);
  return d.recordExact(tables::kMessage, value, message.json, &sink);
}

bool decodeUser(Decoder& d, od::value value, UserRecord& user) {
  UserSink sink(user);
  return d.recordExact(tables::kUser, value, user.json, &sink);
}

// Lists of records come in pages of at most this many, as the client asks for them.
constexpr std::size_t kPageSize = 200;

// Decode each element of the array `value` (member `key`) with `decode` into `out`; a value
// that is no array holds none.
template <typename T, typename Decode>
bool decodeList(Decoder& d, od::value value, std::string_view key, std::vector<T>& out,
                Decode decode) {
  // Emptied before the value is looked at, so a repeated member replaces the earlier list, and one
  // that is no array leaves it empty.
  out.clear();
  od::array array;
  bool found = false;
  if (!d.readArray(value, key, array, found)) {
    return false;
  }
  if (!found) {
    return true;
  }
  // Only a starting capacity, to spare moves of the records for a full page; a longer array still
  // decodes whole.
  out.reserve(kPageSize);
  for (auto element : array) {
    od::value v;
    if (auto error = std::move(element).get(v)) {
      return d.failJson(error, key);
    }
    // The element is added first and decoded in place. If decoding fails, a half-filled one stays
    // at the end, so a caller has to discard `out` when this returns false.
    out.emplace_back();
    if (!decode(d, v, out.back())) {
      return false;
    }
  }
  return true;
}

// --- Answers --------------------------------------------------------------------------

// The "ok" and "error" members every answer has.
struct Status {
  bool ok = false;
  bool okSeen = false;
  std::string error;
  // The scope a "missing_scope" answer names.
  std::string needed;

  // Every Web API answer says "ok": true or false. Anything else with status 200 (a proxy's
  // {"message": "Service Unavailable"}, an empty object) is no answer of Slack's, and taking it
  // for an empty success would mark a conversation done with nothing in it.
  std::optional<Error> failure() const {
    // The order of the checks matters: "ok": true wins even if an "error" is present; {} has no
    // "ok" and gives the first error below, which is not marked `refused`; {"ok": false, "error":
    // " "} counts as having no code. Only a real code gets as far as the scope check.
    if (ok) {
      return std::nullopt;
    }
    if (!okSeen) {
      return Error("slack's answer does not say \"ok\": true (not a Web API answer)");
    }
    if (error.find_first_not_of(" \t\n\v\f\r") == std::string::npos) {
      return Error("unknown error (slack answered \"ok\": false without an error code)",
                   ErrorKind::refused);
    }
    if (error == "missing_scope" && !needed.empty()) {
      return Error(fmt::format("missing_scope ({}; quillmoor manifest prints an app manifest with "
                               "every scope quillmoor needs)",
                               lacking(needed)),
                   ErrorKind::refused);
    }
    return Error(error, ErrorKind::refused);
  }

  // "the token lacks the "im:history" scope": Slack names in "needed" the scope a call wants, or
  // several, separated by commas, any one of which would do.
  static std::string lacking(std::string_view scopes) {
    if (scopes.find(',') == std::string_view::npos) {
      return fmt::format("the token lacks the \"{}\" scope", scopes);
    }
    std::string names;
    while (!scopes.empty()) {
      auto comma = scopes.find(',');
      names += fmt::format("{}\"{}\"", names.empty() ? "" : ", ", scopes.substr(0, comma));
      // The last name has no comma after it, and npos + 1 would wrap to 0, removing nothing and
      // looping forever. For "a:b,c:d" the first pass takes "a:b" and removes 4 characters, the
      // second takes "c:d" and removes the rest.
      scopes.remove_prefix(comma == std::string_view::npos ? scopes.size() : comma + 1);
    }
    return "the token lacks one of the scopes " + names;
  }
};

// Walk the members of the answer object, reading "ok" and "error" into `status` and
// handing every other member to `member` (bool member(string_view key, od::value)).
template <typename Member>
bool walkAnswer(Decoder& d, od::document& doc, Status& status, Member member) {
  od::object object;
  if (auto error = doc.get_object().get(object)) {
    return d.failJson(error, "");
  }
  return d.forEachMember(object, "", [&](std::string_view key, od::field& f) {
    if (key == "ok") {
      od::json_type type;
      // Asking for the type does not consume the value, so readBool can still read it below.
      if (auto error = f.value().type().get(type)) {
        return d.failJson(error, key);
      }
      // An "ok" of another kind than a boolean (or null, which reads as false) says nothing.
      status.okSeen = type == od::json_type::boolean || type == od::json_type::null;
      return d.readBool(f.value(), key, status.ok);
    }
    if (key == "error") {
      return d.readText(f.value(), key, status.error);
    }
    if (key == "needed") {
      return d.readText(f.value(), key, status.needed);
    }
    // Members come in the order of the body, so `member` may run before "ok" has been seen and
    // must not rely on the status.
    return member(key, f.value());
  });
}

// The "next_cursor" of a "response_metadata" member.
bool readNextCursor(Decoder& d, od::value value, std::string& cursor) {
  od::object object;
  bool found = false;
  if (!d.readObject(value, "response_metadata", object, found)) {
    return false;
  }
  // Without a "response_metadata" object the cursor stays as it was, which for a new page is
  // empty, and the answer still counts as decoded.
  return !found ||
         d.forEachMember(object, "response_metadata", [&](std::string_view key, od::field& f) {
           return key != "next_cursor" || d.readText(f.value(), key, cursor);
         });
}

// Decode a whole answer into `out` (of type T) with `member` reading its own members.
template <typename T, typename Member>
Result<T> decodeAnswer(std::string_view body, Member member) {
  Decoder& d = codec::threadDecoder();
  T out;
  Status status;
  auto result = d.run(body, [&](Decoder& decoder, od::document& doc) {
    // Both are reset inside the callback, so its result depends only on the document and not on
    // anything left by an earlier call.
    out = T{};
    status = Status{};
    return walkAnswer(decoder, doc, status, [&](std::string_view key, od::value value) {
      return member(decoder, out, key, value);
    });
  });
  if (!result) {
    return tl::unexpected(result.error());
  }
  // Comes after the check of the decoding, so a body that can't be read is reported as that and
  // not as a missing "ok". On a refusal, whatever was put into `out` is thrown away.
  if (auto failure = status.failure()) {
    return tl::unexpected(*failure);
  }
  return out;
}

// An element in which readObject finds no object is no failure: its record keeps the default
// values and its place in the list.
bool decodeConversation(Decoder& d, od::value value, ConversationRecord& conv) {
  od::object object;
  bool found = false;
  if (!d.readObject(value, "channels", object, found)) {
    return false;
  }
  return !found || d.forEachMember(object, "channels", [&](std::string_view key, od::field& f) {
    if (key == "id") {
      return d.readText(f.value(), key, conv.id);
    }
    if (key == "user") {
      return d.readText(f.value(), key, conv.user);
    }
    if (key == "name") {
      return d.readText(f.value(), key, conv.name);
    }
    if (key == "is_im") {
      return d.readBool(f.value(), key, conv.isIm);
    }
    if (key == "is_mpim") {
      return d.readBool(f.value(), key, conv.isMpim);
    }
    if (key == "is_archived") {
      return d.readBool(f.value(), key, conv.isArchived);
    }
    if (key == "creator") {
      return d.readText(f.value(), key, conv.creator);
    }
    // Kept as Slack lists them, for an export in Slack's own layout.
    if (key == "created" || key == "topic" || key == "purpose") {
      // Has to cover the same keys as the condition above: a key added there alone would end up in
      // `purpose`.
      std::string& out = key == "created" ? conv.created
                         : key == "topic" ? conv.topic
                                          : conv.purpose;
      // Starts from empty, so nothing of an earlier value remains when a key is repeated.
      out.clear();
      od::value v = f.value();
      return d.asSent(v, key, out);
    }
    return true;
  });
}

} // namespace

Result<AuthInfo> decodeAuthTest(std::string_view body) {
  return decodeAnswer<AuthInfo>(
      body, [](Decoder& d, AuthInfo& out, std::string_view key, od::value value) {
        if (key == "user") {
          return d.readText(value, key, out.user);
        }
        if (key == "team") {
          return d.readText(value, key, out.team);
        }
        if (key == "user_id") {
          return d.readText(value, key, out.userId);
        }
        // True means go on with the next member, so keys not read here are harmless; false would
        // make the whole answer fail.
        return true;
      });
}

Result<ConversationsPage> decodeConversationsPage(std::string_view body) {
  return decodeAnswer<ConversationsPage>(
      body, [](Decoder& d, ConversationsPage& out, std::string_view key, od::value value) {
        if (key == "channels") {
          return decodeList(d, value, key, out.conversations, decodeConversation);
        }
        if (key == "response_metadata") {
          return readNextCursor(d, value, out.nextCursor);
        }
        return true;
      });
}

Result<MembersPage> decodeMembersPage(std::string_view body) {
  return decodeAnswer<MembersPage>(
      body, [](Decoder& d, MembersPage& out, std::string_view key, od::value value) {
        if (key == "members") {
          if (!decodeList(d, value, key, out.members,
                          [](Decoder& decoder, od::value v, std::string& id) {
                            return decoder.readText(v, "members", id);
                          })) {
            return false;
          }
          // An element whose text comes out empty names no user, so it is removed: ["U1", "",
          // "U2"] gives U1 and U2. The order of the others is kept.
          std::erase(out.members, std::string());
          return true;
        }
        if (key == "response_metadata") {
          return readNextCursor(d, value, out.nextCursor);
        }
        return true;
      });
}

Result<MessagesPage> decodeMessagesPage(std::string_view body) {
  return decodeAnswer<MessagesPage>(
      body, [](Decoder& d, MessagesPage& out, std::string_view key, od::value value) {
        if (key == "messages") {
          // Each message goes through decodeMessage, the same function that decodeArchivedHistory
          // uses, so both fill their records by the same rules.
          return decodeList(d, value, key, out.messages, decodeMessage);
        }
        if (key == "has_more") {
          return d.readBool(value, key, out.hasMore);
        }
        if (key == "response_metadata") {
          return readNextCursor(d, value, out.nextCursor);
        }
        return true;
      });
}

// `seen` tells an answer without a "user" member from one that has it, which the returned record
// alone would not show.
Result<UserRecord> decodeUserInfo(std::string_view body) {
  bool seen = false;
  auto result = decodeAnswer<UserRecord>(
      body, [&](Decoder& d, UserRecord& out, std::string_view key, od::value value) {
        if (key != "user") {
          return true;
        }
        seen = true;
        // Starts from a blank record, so a repeated "user" leaves no flag or name of the first
        // behind.
        out = UserRecord{};
        return decodeUser(d, value, out);
      });
  // A failed or refused answer is returned as it is; only a successful one gets the zero record.
  // The typed fields then have their defaults already, so `json` is all that has to be filled.
  if (result && !seen) {
    // No "user" member: the user record with every key at its zero value.
    std::string json;
    codec::threadDecoder().zeroRecord(tables::kUser, json);
    result->json = std::move(json);
  }
  return result;
}

Result<UsersPage> decodeUsersPage(std::string_view body) {
  return decodeAnswer<UsersPage>(
      body, [](Decoder& d, UsersPage& out, std::string_view key, od::value value) {
        if (key == "members") {
          return decodeList(d, value, key, out.users, decodeUser);
        }
        if (key == "response_metadata") {
          return readNextCursor(d, value, out.nextCursor);
        }
        return true;
      });
}

Result<EmojiMap> decodeEmojiList(std::string_view body) {
  return decodeAnswer<EmojiMap>(
      body, [](Decoder& d, EmojiMap& out, std::string_view key, od::value value) {
        if (key != "emoji") {
          return true;
        }
        // Back to nullopt first, so that an "emoji" that is no object leaves no map, even after an
        // earlier one that was.
        out.reset();
        od::object object;
        bool found = false;
        if (!d.readObject(value, key, object, found)) {
          return false;
        }
        if (!found) {
          return true;
        }
        // Made before the walk, so "emoji": {} gives an empty map and not nullopt, which callers
        // can tell apart.
        out.emplace();
        return d.forEachMember(object, key, [&](std::string_view name, od::field& f) {
          // The index creates the entry before its text is read, so a name stays in the map, with
          // an empty text, even if nothing is read for it. A repeated name uses the same entry
          // again.
          return d.readText(f.value(), key, (*out)[std::string(name)]);
        });
      });
}

Result<std::vector<PinnedItemRecord>> decodePinsList(std::string_view body) {
  return decodeAnswer<std::vector<PinnedItemRecord>>(
      body,
      [](Decoder& d, std::vector<PinnedItemRecord>& out, std::string_view key, od::value value) {
        if (key != "items") {
          return true;
        }
        return decodeList(d, value, key, out, [](Decoder& dd, od::value v, PinnedItemRecord& item) {
          // No sink is passed, as a pinned item has no typed fields: its written form is all that
          // is kept.
          return dd.recordExact(tables::kItem, v, item.json);
        });
      });
}

Result<SavedItemsPage> decodeStarsPage(std::string_view body) {
  return decodeAnswer<SavedItemsPage>(
      body, [](Decoder& d, SavedItemsPage& out, std::string_view key, od::value value) {
        if (key == "items") {
          return decodeList(d, value, key, out.items,
                            [](Decoder& dd, od::value v, SavedItemRecord& item) {
                              // Saved items are written by the same table as pinned ones, so a
                              // change to that table affects both lists.
                              return dd.recordExact(tables::kItem, v, item.json);
                            });
        }
        if (key == "response_metadata") {
          return readNextCursor(d, value, out.nextCursor);
        }
        return true;
      });
}

Result<std::vector<ExportMessage>> decodeExportMessages(std::string_view body) {
  Decoder& d = codec::threadDecoder();
  std::vector<ExportMessage> out;
  // Lives outside the loop so that its storage can be reused from message to message. It takes the
  // written form, which ExportMessage has no field for, and is cleared before each use.
  std::string scratch;
  auto result = d.run(body, [&](Decoder& decoder, od::document& doc) {
    out.clear();
    od::array array;
    // The top level is an array here, so there are no members to walk and no status to check.
    if (auto error = doc.get_array().get(array)) {
      return decoder.failJson(error, "");
    }
    for (auto element : array) {
      od::value v;
      if (auto error = std::move(element).get(v)) {
        return decoder.failJson(error, "");
      }
      // The append may move the earlier messages, but their sinks ended with their own passes of
      // the loop. The sink below refers only to the new last element.
      out.emplace_back();
      // The message is read whole, as a page's would be, for the views of its files.
      MessageFilesSink sink(out.back());
      scratch.clear();
      if (!decoder.record(tables::kMessage, v, scratch, &sink)) {
        return false;
      }
    }
    return true;
  });
  if (!result) {
    return tl::unexpected(result.error());
  }
  return out;
}

Result<ArchivedHistory> decodeArchivedHistory(std::string_view body) {
  Decoder& d = codec::threadDecoder();
  ArchivedHistory out;
  auto result = d.run(body, [&](Decoder& decoder, od::document& doc) {
    out = ArchivedHistory{};
    od::object object;
    // Does without walkAnswer and Status, as this file carries no "ok" that could be checked;
    // decodeAnswer would turn every such file down.
    if (auto error = doc.get_object().get(object)) {
      return decoder.failJson(error, "");
    }
    return decoder.forEachMember(object, "", [&](std::string_view key, od::field& f) {
      if (key == "messages") {
        return decodeList(decoder, f.value(), key, out.messages, decodeMessage);
      }
      if (key == "conversation") {
        od::object conversation;
        bool found = false;
        if (!decoder.readObject(f.value(), key, conversation, found)) {
          return false;
        }
        // The keys compared here are capitalised and matched exactly, so "type" or "name" would be
        // passed over and leave the field empty.
        return !found || decoder.forEachMember(
                             conversation, key, [&](std::string_view member, od::field& value) {
                               if (member == "Type") {
                                 return decoder.readText(value.value(), member, out.type);
                               }
                               if (member == "Name") {
                                 return decoder.readText(value.value(), member, out.name);
                               }
                               return true;
                             });
      }
      if (key != "threads") {
        return true;
      }
      od::object threads;
      bool found = false;
      if (!decoder.readObject(f.value(), key, threads, found)) {
        return false;
      }
      return !found ||
             decoder.forEachMember(threads, key, [&](std::string_view ts, od::field& thread) {
               // The index creates the thread's entry first, so a thread whose value is an empty
               // array still appears in the map, with no replies. For {"100.1": [a, b]} the entry
               // "100.1" gets 2 records. If a key is repeated, decodeList clears the entry and the
               // later list stands.
               return decodeList(decoder, thread.value(), key, out.threads[std::string(ts)],
                                 decodeMessage);
             });
    });
  });
  if (!result) {
    return tl::unexpected(result.error());
  }
  return out;
}

std::optional<std::map<std::string, std::string>> decodeNameMap(std::string_view body) {
  Decoder& d = codec::threadDecoder();
  std::map<std::string, std::string> out;
  auto result = d.run(body, [&](Decoder& decoder, od::document& doc) {
    out.clear();
    od::object object;
    if (auto error = doc.get_object().get(object)) {
      return decoder.failJson(error, "");
    }
    return decoder.forEachMember(object, "", [&](std::string_view key, od::field& f) {
      // A repeated key finds its existing entry and reads into that, so the map holds one text for
      // each name.
      return decoder.readText(f.value(), key, out[std::string(key)]);
    });
  });
  if (!result) {
    // The reason for the failure is dropped here: a caller learns only that there is no map, and
    // gets none of the entries read before the failure.
    return std::nullopt;
  }
  return out;
}

} // namespace qm::slack
