#include "site/sources.hpp"

#include <optional>

#include "core/files.hpp"
#include "site/dom.hpp"
#include "json/reader.hpp"

namespace qm::site {

namespace {

// A null, for a message that cannot be read: it shows as no message.
element nothing(simdjson::dom::parser& parser) {
  static const simdjson::padded_string kNull("null", 4);
  element e;
  std::ignore = parser.parse(kNull).get(e);
  return e;
}

// The keys of `map`, in its order.
template <typename Map> std::vector<std::string> keysOf(const Map& map) {
  std::vector<std::string> out;
  out.reserve(map.size());
  for (const auto& entry : map) {
    out.push_back(entry.first);
  }
  return out;
}

} // namespace

Result<std::unique_ptr<FileSource>> FileSource::open(const std::filesystem::path& path) {
  std::unique_ptr<FileSource> source(new FileSource);
  source->m_path = path;
  if (simdjson::padded_string::load(path.string()).get(source->m_text) != simdjson::SUCCESS) {
    auto read = readFile(path); // for the error text of the system
    if (!read) {
      return fail(read.error());
    }
    source->m_text = simdjson::padded_string(*read);
  }
  const std::string_view text(source->m_text.data(), source->m_text.size());
  auto invalid = [&] { return fail(path.string() + ": not a messages.json"); };
  std::optional<std::string_view> conversation;
  std::optional<std::string_view> messages;
  std::optional<std::string_view> threads;
  // Of a key that comes twice, the first counts.
  const bool read = json::forEachMember(text, [&](std::string_view key, std::string_view value) {
    std::optional<std::string_view>* slot = key == "conversation" ? &conversation
                                            : key == "messages"   ? &messages
                                            : key == "threads"    ? &threads
                                                                  : nullptr;
    if (slot != nullptr && !*slot) {
      *slot = value;
    }
    return true;
  });
  if (!read) {
    // The parser says what is wrong with it.
    simdjson::dom::parser parser;
    TRY(parseText(parser, text, path));
    return invalid();
  }
  // Each message is parsed here once: one that cannot be read makes the file unreadable.
  std::optional<Error> failure;
  auto check = [&](std::string_view message) {
    auto parsed = source->parse(source->m_top, message);
    if (!parsed) {
      failure = parsed.error();
    }
    return parsed.has_value();
  };
  if (conversation) {
    auto header = parseConversationHeader(*conversation, path);
    if (!header) {
      return fail(header.error());
    }
    source->m_header = std::move(*header);
  }
  // Messages and threads of another kind are none, as are replies that are no array.
  auto isA = [](const std::optional<std::string_view>& value, char open) {
    return value && value->starts_with(open);
  };
  if (isA(messages, '[') && !json::forEachElement(*messages, [&](std::string_view message) {
        source->m_messages.push_back(message);
        return check(message);
      })) {
    return failure ? fail(std::move(*failure)) : invalid();
  }
  if (isA(threads, '{') &&
      !json::forEachMember(*threads, [&](std::string_view ts, std::string_view replies) {
        auto [thread, added] = source->m_threads.try_emplace(std::string(ts));
        if (!replies.starts_with('[')) {
          return true;
        }
        return json::forEachElement(replies, [&](std::string_view reply) {
          if (added) {
            thread->second.push_back(reply);
          }
          return check(reply);
        });
      })) {
    return failure ? fail(std::move(*failure)) : invalid();
  }
  return source;
}

Result<element> FileSource::parse(simdjson::dom::parser& parser, std::string_view message) const {
  // The message is read where it is: the rest of the file, then simdjson's padding, follow it.
  element e;
  if (parser.parse(message.data(), message.size(), false).get(e) == simdjson::SUCCESS) {
    return e;
  }
  return parseText(parser, message, m_path); // mends what it can, or says what is wrong
}

element FileSource::read(simdjson::dom::parser& parser, std::string_view message) const {
  auto parsed = parse(parser, message);
  // Every message was read once when the file was opened.
  return parsed ? *parsed : nothing(parser);
}

void FileSource::forEachMessage(const std::function<void(element)>& fn) {
  for (std::string_view message : m_messages) {
    fn(read(m_top, message));
  }
}

bool FileSource::hasThread(std::string_view parentTs) {
  return m_threads.find(parentTs) != m_threads.end();
}

void FileSource::forEachReply(std::string_view parentTs, const std::function<void(element)>& fn) {
  if (auto it = m_threads.find(parentTs); it != m_threads.end()) {
    for (std::string_view reply : it->second) {
      fn(read(m_replies, reply));
    }
  }
}

std::vector<std::string> FileSource::threads() {
  return keysOf(m_threads);
}

element RecordSource::read(Reader& reader, const slack::MessageRecord& record) {
  // The record's text is copied into room with simdjson's padding, reused from record to
  // record, rather than into a fresh allocation for each.
  reader.text.reserve(record.json.size() + simdjson::SIMDJSON_PADDING);
  reader.text.assign(record.json);
  element e;
  auto error = reader.parser.parse(reader.text.data(), reader.text.size(), false).get(e);
  if (error == simdjson::NUMBER_ERROR) {
    // A number kept as Slack sent it that the DOM cannot hold: read as a text (dom.cpp).
    std::string mended;
    if (json::quoteOutsizedNumbers(record.json, mended)) {
      reader.text.reserve(mended.size() + simdjson::SIMDJSON_PADDING);
      reader.text.assign(mended);
      error = reader.parser.parse(reader.text.data(), reader.text.size(), false).get(e);
    }
  }
  // Records are JSON the program wrote; whatever cannot be read shows as no message.
  return error == simdjson::SUCCESS ? e : nothing(reader.parser);
}

void RecordSource::forEachMessage(const std::function<void(element)>& fn) {
  for (const auto& m : m_messages) {
    fn(read(m_top, m));
  }
}

bool RecordSource::hasThread(std::string_view parentTs) {
  return m_threads.find(std::string(parentTs)) != m_threads.end();
}

void RecordSource::forEachReply(std::string_view parentTs, const std::function<void(element)>& fn) {
  if (auto it = m_threads.find(std::string(parentTs)); it != m_threads.end()) {
    for (const auto& r : it->second) {
      fn(read(m_replies, r));
    }
  }
}

std::vector<std::string> RecordSource::threads() {
  return keysOf(m_threads);
}

} // namespace qm::site
