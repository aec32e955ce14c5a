#pragma once

#include <string>
#include <string_view>

#include "slack/records.hpp"
#include "json/writer.hpp"

namespace qm::fuzz {

// A card's "actions" without element is written as null, which reads back as absent. `text`
// without that member, so that a text and the text written again can be compared.
inline std::string withoutNullKeys(std::string text) {
  const std::string_view member = R"(,"actions":null)";
  for (auto at = text.find(member); at != std::string::npos; at = text.find(member, at)) {
    text.erase(at, member.size());
  }
  return text;
}

// Whether two views of files are the same.
inline bool sameFiles(const std::vector<slack::FileView>& a,
                      const std::vector<slack::FileView>& b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t f = 0; f < a.size(); ++f) {
    const auto& x = a[f];
    const auto& y = b[f];
    if (x.id != y.id || x.name != y.name || x.mimetype != y.mimetype ||
        x.urlPrivate != y.urlPrivate || x.urlPrivateDownload != y.urlPrivateDownload ||
        x.mode != y.mode || x.isExternal != y.isExternal) {
      return false;
    }
  }
  return true;
}

// Decode `body` as a page of history. When it decodes, what we write for its messages must
// decode again to the same text and the same views, also from the indented form we write to
// files. Return "" when that holds, else what went wrong.
inline std::string checkMessagesRoundTrip(std::string_view body) {
  auto page = slack::decodeMessagesPage(body);
  if (!page) {
    return "";
  }
  for (bool indented : {false, true}) {
    std::string again = R"({"ok":true,"messages":[)";
    for (std::size_t i = 0; i < page->messages.size(); ++i) {
      if (i > 0) {
        again += ',';
      }
      std::string written = withoutNullKeys(page->messages[i].json);
      again += indented ? json::indent(written) : written;
    }
    again += "]}";
    auto second = slack::decodeMessagesPage(again);
    if (!second) {
      return "the written messages do not decode: " + second.error().message() + "\n" + again;
    }
    if (second->messages.size() != page->messages.size()) {
      return "the written messages decode to another count";
    }
    for (std::size_t i = 0; i < page->messages.size(); ++i) {
      const auto& a = page->messages[i];
      const auto& b = second->messages[i];
      if (withoutNullKeys(a.json) != withoutNullKeys(b.json)) {
        return "written again differently:\n" + a.json + "\n" + b.json;
      }
      if (a.ts != b.ts || a.threadTs != b.threadTs || a.user != b.user ||
          a.username != b.username || a.botId != b.botId || a.text != b.text ||
          a.subtype != b.subtype || a.replyCount != b.replyCount) {
        return "views differ after writing:\n" + a.json;
      }
      // The other files of a message, as one list: its one "file", then its attachments'.
      auto others = [](const slack::MessageRecord& m) {
        std::vector<slack::FileView> list;
        if (m.otherFiles) {
          if (m.otherFiles->file) {
            list.push_back(*m.otherFiles->file);
          }
          list.insert(list.end(), m.otherFiles->attachmentFiles.begin(),
                      m.otherFiles->attachmentFiles.end());
        }
        return list;
      };
      if (!sameFiles(a.files, b.files) || !sameFiles(others(a), others(b))) {
        return "file views differ after writing:\n" + a.json;
      }
    }
  }
  return "";
}

} // namespace qm::fuzz
