#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <simdjson.h>

#include "site/page.hpp"
#include "slack/records.hpp"

// Where a page's messages come from: a history held in memory (during `export` and `update`,
// while the conversation is in hand), or a messages.json read from disk (`site`).

namespace qm::site {

// The messages of a parsed messages.json: its "messages" and its "threads".
class DocumentSource final : public MessageSource {
public:
  explicit DocumentSource(element doc);

  void forEachMessage(const std::function<void(element)>& fn) override;
  bool hasThread(std::string_view parentTs) override;
  void forEachReply(std::string_view parentTs, const std::function<void(element)>& fn) override;
  std::vector<std::string> threads() override;

private:
  element m_doc;
  std::map<std::string_view, array, std::less<>> m_threads;
};

// The messages of a history in memory. Each record is read when the page reaches it, so that
// nothing beside the history is held whole.
class RecordSource final : public MessageSource {
public:
  RecordSource(const std::vector<slack::MessageRecord>& messages, const slack::ThreadMap& threads)
      : m_messages(messages), m_threads(threads) {}

  void forEachMessage(const std::function<void(element)>& fn) override;
  bool hasThread(std::string_view parentTs) override;
  void forEachReply(std::string_view parentTs, const std::function<void(element)>& fn) override;
  std::vector<std::string> threads() override;

private:
  // A parser and its input for each level: a thread is read while its parent is in use.
  struct Reader {
    simdjson::dom::parser parser;
    std::string text;
  };
  static element read(Reader& reader, const slack::MessageRecord& record);

  const std::vector<slack::MessageRecord>& m_messages;
  const slack::ThreadMap& m_threads;
  Reader m_top;
  Reader m_replies;
};

} // namespace qm::site
