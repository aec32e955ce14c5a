#include "slack/records.hpp"

#include <optional>

#include "slack/records_codec.hpp"
#include "slack/records_tables.hpp"

namespace qm::slack {

namespace {

using codec::Decoder;
namespace od = json::od;

// --- Typed views ----------------------------------------------------------------------

class FileSink final : public codec::ViewSink {
public:
  explicit FileSink(FileView& file) : m_file(file) {}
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

// Collects the "files" of a record; each file's sink lives until the next file starts.
class FilesSink : public codec::ViewSink {
public:
  explicit FilesSink(std::vector<FileView>& files) : m_files(files) {}
  void listStart(std::string_view key) override {
    if (key == "files") {
      m_file.reset();
      m_files.clear();
    }
  }
  ViewSink* record(std::string_view key) override {
    if (key != "files") {
      return nullptr;
    }
    m_files.emplace_back();
    m_file.emplace(m_files.back());
    return &*m_file;
  }

private:
  std::vector<FileView>& m_files;
  std::optional<FileSink> m_file;
};

class MessageSink final : public FilesSink {
public:
  explicit MessageSink(MessageRecord& message) : FilesSink(message.files), m_message(message) {}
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

class ProfileSink final : public codec::ViewSink {
public:
  explicit ProfileSink(UserRecord& user) : m_user(user) {}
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
    m_profile.reset();
    return &m_profile;
  }

private:
  UserRecord& m_user;
  ProfileSink m_profile;
};

// --- Records --------------------------------------------------------------------------

bool decodeMessage(Decoder& d, od::value value, MessageRecord& message) {
  MessageSink sink(message);
  return d.recordExact(tables::kMessage, value, message.json, &sink);
}

bool decodeUser(Decoder& d, od::value value, UserRecord& user) {
  UserSink sink(user);
  return d.recordExact(tables::kUser, value, user.json, &sink);
}

// Decode each element of the array `value` (member `key`) with `decode` into `out`.
// Lists of records come in pages of at most this many, as the client asks for them.
constexpr std::size_t kPageSize = 200;

template <typename T, typename Decode>
bool decodeList(Decoder& d, od::value value, std::string_view key, std::vector<T>& out,
                Decode decode) {
  out.clear();
  od::json_type type;
  if (auto error = value.type().get(type)) {
    return d.failJson(error, key);
  }
  if (type == od::json_type::null) {
    return true;
  }
  od::array array;
  if (!d.readArray(value, key, array)) {
    return false;
  }
  out.reserve(kPageSize);
  for (auto element : array) {
    od::value v;
    if (auto error = std::move(element).get(v)) {
      return d.failJson(error, key);
    }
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

  // Every Web API answer says "ok": true or false. Anything else with status 200 (a proxy's
  // {"message": "Service Unavailable"}, an empty object) is no answer of Slack's, and taking it
  // for an empty success would mark a conversation done with nothing in it.
  std::optional<Error> failure() const {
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
    return Error(error, ErrorKind::refused);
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
  for (auto field : object) {
    od::field f;
    if (auto error = std::move(field).get(f)) {
      return d.failJson(error, "");
    }
    std::string_view key;
    if (!d.fieldKey(f, key)) {
      return false;
    }
    if (key == "ok") {
      status.okSeen = true;
      if (!d.readBool(f.value(), key, status.ok)) {
        return false;
      }
    } else if (key == "error") {
      if (!d.readText(f.value(), key, status.error)) {
        return false;
      }
    } else if (!member(key, f.value())) {
      return false;
    }
  }
  return true;
}

// The "next_cursor" of a "response_metadata" member.
bool readNextCursor(Decoder& d, od::value value, std::string& cursor) {
  od::json_type type;
  if (auto error = value.type().get(type)) {
    return d.failJson(error, "response_metadata");
  }
  if (type == od::json_type::null) {
    return true;
  }
  od::object object;
  if (!d.readObject(value, "response_metadata", object)) {
    return false;
  }
  for (auto field : object) {
    od::field f;
    if (auto error = std::move(field).get(f)) {
      return d.failJson(error, "response_metadata");
    }
    std::string_view key;
    if (!d.fieldKey(f, key)) {
      return false;
    }
    if (key == "next_cursor" && !d.readText(f.value(), key, cursor)) {
      return false;
    }
  }
  return true;
}

// Decode a whole answer into `out` (of type T) with `member` reading its own members.
template <typename T, typename Member>
Result<T> decodeAnswer(std::string_view body, Member member) {
  Decoder& d = codec::threadDecoder();
  T out;
  Status status;
  auto result = d.run(body, [&](Decoder& decoder, od::document& doc) {
    out = T{};
    status = Status{};
    return walkAnswer(decoder, doc, status, [&](std::string_view key, od::value value) {
      return member(decoder, out, key, value);
    });
  });
  if (!result) {
    return tl::unexpected(result.error());
  }
  if (auto failure = status.failure()) {
    return tl::unexpected(*failure);
  }
  return out;
}

bool decodeConversation(Decoder& d, od::value value, ConversationRecord& conv) {
  od::json_type type;
  if (auto error = value.type().get(type)) {
    return d.failJson(error, "channels");
  }
  if (type == od::json_type::null) {
    return true;
  }
  od::object object;
  if (!d.readObject(value, "channels", object)) {
    return false;
  }
  for (auto field : object) {
    od::field f;
    if (auto error = std::move(field).get(f)) {
      return d.failJson(error, "channels");
    }
    std::string_view key;
    if (!d.fieldKey(f, key)) {
      return false;
    }
    bool ok = true;
    if (key == "id") {
      ok = d.readText(f.value(), key, conv.id);
    } else if (key == "user") {
      ok = d.readText(f.value(), key, conv.user);
    } else if (key == "name") {
      ok = d.readText(f.value(), key, conv.name);
    } else if (key == "is_im") {
      ok = d.readBool(f.value(), key, conv.isIm);
    } else if (key == "is_mpim") {
      ok = d.readBool(f.value(), key, conv.isMpim);
    } else if (key == "is_archived") {
      ok = d.readBool(f.value(), key, conv.isArchived);
    }
    if (!ok) {
      return false;
    }
  }
  return true;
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

Result<MessagesPage> decodeMessagesPage(std::string_view body) {
  return decodeAnswer<MessagesPage>(
      body, [](Decoder& d, MessagesPage& out, std::string_view key, od::value value) {
        if (key == "messages") {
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

Result<UserRecord> decodeUserInfo(std::string_view body) {
  bool seen = false;
  auto result = decodeAnswer<UserRecord>(
      body, [&](Decoder& d, UserRecord& out, std::string_view key, od::value value) {
        if (key != "user") {
          return true;
        }
        seen = true;
        out = UserRecord{};
        return decodeUser(d, value, out);
      });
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
        out.reset();
        od::json_type type;
        if (auto error = value.type().get(type)) {
          return d.failJson(error, key);
        }
        if (type == od::json_type::null) {
          return true;
        }
        od::object object;
        if (!d.readObject(value, key, object)) {
          return false;
        }
        out.emplace();
        for (auto field : object) {
          od::field f;
          if (auto error = std::move(field).get(f)) {
            return d.failJson(error, key);
          }
          std::string_view name;
          if (!d.fieldKey(f, name)) {
            return false;
          }
          std::string url;
          if (!d.readText(f.value(), key, url)) {
            return false;
          }
          (*out)[std::string(name)] = std::move(url);
        }
        return true;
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
  std::string scratch;
  auto result = d.run(body, [&](Decoder& decoder, od::document& doc) {
    out.clear();
    od::array array;
    if (auto error = doc.get_array().get(array)) {
      return decoder.failJson(error, "");
    }
    for (auto element : array) {
      od::value v;
      if (auto error = std::move(element).get(v)) {
        return decoder.failJson(error, "");
      }
      out.emplace_back();
      FilesSink sink(out.back().files);
      scratch.clear();
      if (!decoder.record(tables::kExportMessage, v, scratch, &sink)) {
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
    if (auto error = doc.get_object().get(object)) {
      return decoder.failJson(error, "");
    }
    for (auto field : object) {
      od::field f;
      if (auto error = std::move(field).get(f)) {
        return decoder.failJson(error, "");
      }
      std::string_view key;
      if (!decoder.fieldKey(f, key)) {
        return false;
      }
      if (key == "messages") {
        if (!decodeList(decoder, f.value(), key, out.messages, decodeMessage)) {
          return false;
        }
      } else if (key == "threads") {
        od::value value = f.value();
        od::object threads;
        if (!decoder.readObject(value, key, threads)) {
          return false;
        }
        for (auto thread : threads) {
          od::field t;
          if (auto error = std::move(thread).get(t)) {
            return decoder.failJson(error, key);
          }
          std::string_view ts;
          if (!decoder.fieldKey(t, ts)) {
            return false;
          }
          auto& replies = out.threads[std::string(ts)];
          if (!decodeList(decoder, t.value(), key, replies, decodeMessage)) {
            return false;
          }
        }
      }
    }
    return true;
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
    for (auto field : object) {
      od::field f;
      if (auto error = std::move(field).get(f)) {
        return decoder.failJson(error, "");
      }
      std::string_view key;
      if (!decoder.fieldKey(f, key)) {
        return false;
      }
      std::string name;
      od::value v = f.value();
      od::json_type type;
      if (auto error = v.type().get(type)) {
        return decoder.failJson(error, "");
      }
      if (type == od::json_type::string) {
        std::string_view text;
        if (!decoder.stringValue(v, "", text)) {
          return false;
        }
        name = text;
      }
      out[std::string(key)] = std::move(name);
    }
    return true;
  });
  if (!result) {
    return std::nullopt;
  }
  return out;
}

} // namespace qm::slack
