#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <simdjson.h>

#include "core/error.hpp"
#include "site/archive.hpp"
#include "site/page.hpp"
#include "slack/records.hpp"

// Where a page's messages come from: a history held in memory (during `export` and `update`,
// while the conversation is in hand), or a messages.json read from disk (`site`).

namespace qm::site {

// The messages of a messages.json on disk. Its text is held and each message parsed when the
// page reaches it: a parse of the whole file would hold about twice its size again.
class FileSource final : public MessageSource {
public:
  // Read `path` and check that the page can show it: every message and reply is parsed once.
  // Fails, naming `path`, when it cannot be read or is no messages.json.
  static Result<std::unique_ptr<FileSource>> open(const std::filesystem::path& path);

  // Its "conversation".
  const ConversationHeader& header() const { return m_header; }

  void forEachMessage(const std::function<void(element)>& fn) override;
  bool hasThread(std::string_view parentTs) override;
  void forEachReply(std::string_view parentTs, const std::function<void(element)>& fn) override;
  std::vector<std::string> threads() override;

private:
  FileSource() = default;
  Result<element> parse(simdjson::dom::parser& parser, std::string_view message) const;
  // A parser for each level: a thread is read while its parent is in use.
  element read(simdjson::dom::parser& parser, std::string_view message) const;

  std::filesystem::path m_path;
  simdjson::padded_string m_text;
  ConversationHeader m_header;
  std::vector<std::string_view> m_messages; // parts of m_text
  std::map<std::string, std::vector<std::string_view>, std::less<>> m_threads;
  simdjson::dom::parser m_top;
  simdjson::dom::parser m_replies;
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
