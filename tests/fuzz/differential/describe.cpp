// Everything the record decoders make of one text, as one text: the result or failure of
// each decoder and each record's JSON, indented form and typed view. Built twice by
// run.sh: against the current sources and against the sources of an earlier commit
// (the namespace renamed), so that the fuzzer can compare the two.

#include <string>
#include <string_view>

#include <simdjson.h>

#include "slack/records.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

#ifndef DESCRIBE
#error "DESCRIBE names the function"
#endif

namespace {

void add(std::string& out, std::string_view name, std::string_view value) {
  out += name;
  out += '=';
  out += value;
  out += '\n';
}

// Which failure a decoder meets first in a text that is no JSON depends on how far it had read
// when the parser noticed: for such a text only the fact of a failure is compared.
bool g_textIsJson = true;

template <typename T> bool failed(std::string& out, std::string_view what, const T& result) {
  if (!result) {
    add(out, what, g_textIsJson ? "error " + result.error().message() : "error");
    return true;
  }
  add(out, what, "ok");
  return false;
}

void file(std::string& out, const qm::slack::FileView& f) {
  add(out, "file",
      f.id + "|" + f.name + "|" + f.mimetype + "|" + f.urlPrivate + "|" + f.urlPrivateDownload +
          "|" + f.mode + "|" + (f.isExternal ? "1" : "0"));
}

} // namespace

std::string DESCRIBE(std::string_view body) {
  namespace slack = qm::slack;
  std::string out;
  // The decoders mend bytes that are not UTF-8 and lone surrogates: the text counts as JSON
  // when it is JSON after that mending.
  static simdjson::dom::parser parser;
  qm::json::Input input;
  input.load(body);
  input.repair();
  simdjson::dom::element root;
  const auto view = input.view();
  g_textIsJson = !parser.parse(view.data(), view.length(), false).get(root);
  if (auto page = slack::decodeMessagesPage(body); !failed(out, "messages", page)) {
    add(out, "more", page->hasMore ? "1" : "0");
    add(out, "cursor", page->nextCursor);
    for (const auto& m : page->messages) {
      add(out, "json", m.json);
      add(out, "indented", qm::json::indent(m.json));
      std::string nested = "[";
      qm::json::appendIndented(nested, m.json, 1);
      add(out, "nested", nested);
      add(out, "view",
          m.ts + "|" + m.threadTs + "|" + m.user + "|" + m.username + "|" + m.botId + "|" + m.text +
              "|" + m.subtype + "|" + std::to_string(m.replyCount));
      for (const auto& f : m.files) {
        file(out, f);
      }
    }
  }
  if (auto page = slack::decodeUsersPage(body); !failed(out, "users", page)) {
    add(out, "cursor", page->nextCursor);
    for (const auto& u : page->users) {
      add(out, "json", u.json);
      add(out, "view",
          u.id + "|" + u.name + "|" + u.realName + "|" + u.displayName + "|" + u.email + "|" +
              std::to_string(u.deleted) + std::to_string(u.isBot) + std::to_string(u.isAdmin) +
              std::to_string(u.isOwner) + std::to_string(u.isPrimaryOwner) +
              std::to_string(u.isRestricted) + std::to_string(u.isUltraRestricted));
    }
  }
  if (auto page = slack::decodeStarsPage(body); !failed(out, "stars", page)) {
    add(out, "cursor", page->nextCursor);
    for (const auto& item : page->items) {
      add(out, "json", item.json);
    }
  }
  if (auto items = slack::decodePinsList(body); !failed(out, "pins", items)) {
    for (const auto& item : *items) {
      add(out, "json", item.json);
    }
  }
  if (auto page = slack::decodeConversationsPage(body); !failed(out, "conversations", page)) {
    add(out, "cursor", page->nextCursor);
    for (const auto& c : page->conversations) {
      add(out, "conversation",
          c.id + "|" + c.user + "|" + c.name + "|" + std::to_string(c.isIm) +
              std::to_string(c.isMpim) + std::to_string(c.isArchived));
    }
  }
  if (auto user = slack::decodeUserInfo(body); !failed(out, "user", user)) {
    add(out, "json", user->json);
  }
  if (auto emoji = slack::decodeEmojiList(body); !failed(out, "emoji", emoji)) {
    if (*emoji) {
      for (const auto& [name, url] : **emoji) {
        add(out, name, url);
      }
    }
  }
  if (auto messages = slack::decodeExportMessages(body); !failed(out, "export", messages)) {
    for (const auto& m : *messages) {
      for (const auto& f : m.files) {
        file(out, f);
      }
    }
  }
  if (auto names = slack::decodeNameMap(body)) {
    for (const auto& [id, name] : *names) {
      add(out, id, name);
    }
  } else {
    add(out, "names", "none");
  }
  return out;
}
