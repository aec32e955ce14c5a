#include "site/sources.hpp"

#include "json/reader.hpp"

namespace qm::site {

DocumentSource::DocumentSource(element doc) : m_doc(doc) {
  if (auto threads = obj(doc, "threads")) {
    object o;
    if (threads->get(o) == simdjson::SUCCESS) {
      for (auto [key, value] : o) {
        array replies;
        if (value.get(replies) == simdjson::SUCCESS) {
          m_threads.emplace(key, replies);
        }
      }
    }
  }
}

void DocumentSource::forEachMessage(const std::function<void(element)>& fn) {
  if (auto messages = arr(m_doc, "messages")) {
    for (element m : *messages) {
      fn(m);
    }
  }
}

bool DocumentSource::hasThread(std::string_view parentTs) {
  return m_threads.find(parentTs) != m_threads.end();
}

void DocumentSource::forEachReply(std::string_view parentTs,
                                  const std::function<void(element)>& fn) {
  if (auto it = m_threads.find(parentTs); it != m_threads.end()) {
    for (element r : it->second) {
      fn(r);
    }
  }
}

std::vector<std::string> DocumentSource::threads() {
  std::vector<std::string> out;
  for (const auto& entry : m_threads) {
    out.emplace_back(entry.first);
  }
  return out;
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
  if (error != simdjson::SUCCESS) {
    // Records are JSON the program wrote; whatever cannot be read shows as no message.
    reader.text.assign("null");
    reader.text.reserve(4 + simdjson::SIMDJSON_PADDING);
    std::ignore = reader.parser.parse(reader.text.data(), reader.text.size(), false).get(e);
  }
  return e;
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
  std::vector<std::string> out;
  out.reserve(m_threads.size());
  for (const auto& entry : m_threads) {
    out.push_back(entry.first);
  }
  return out;
}

} // namespace qm::site
