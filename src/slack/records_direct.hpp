#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "slack/records_codec.hpp"
#include "json/buffer.hpp"

// Decodes records straight from the JSON text, in one pass and without simdjson's index of it.
// It takes only what it is sure of: valid UTF-8 that is JSON to the letter, whose values all
// read without a failure, with the kinds of keys that pages of messages hold. On anything else
// it gives up, and the caller decodes the same text with Decoder, which has the failure texts
// and the repairs. What it gives is byte for byte what Decoder gives.

namespace qm::slack::codec {

class DirectDecoder {
public:
  // Start reading `body`; false when it is not valid UTF-8. The text must outlive the reading.
  bool start(std::string_view body);
  // Whether the text has ended after the root value (white space may follow).
  bool finish();

  // Object and array walks: `first` starts true. A member's key is handed out unescaped (a key
  // with an escape gives up). Return false at the end of the container or when reading gave up.
  bool beginObject();
  bool nextMember(bool& first, std::string_view& key);
  bool beginArray();
  bool nextElement(bool& first);

  // Read a null if one comes next.
  bool null();
  // Read a boolean or a text; null reads as false or "".
  bool readBool(bool& out);
  bool readText(std::string& out);
  // Pass over any value.
  bool skip();
  // Set `out` to the record `schema` read from the value that comes next, at its exact size;
  // null reads as the record of a service that sent nothing.
  bool recordExact(const Schema& schema, std::string& out, ViewSink* sink);

private:
  using State = Decoder::State;

  bool giveUp() {
    m_failed = true;
    return false;
  }
  char peek() const { return m_p < m_end ? *m_p : '\0'; }
  void whitespace() {
    while (m_p < m_end && static_cast<unsigned char>(*m_p) <= ' ' &&
           (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t')) {
      ++m_p;
    }
  }
  bool literal(std::string_view word);
  bool key(std::string_view& key);
  bool stringToken(std::string_view& token);
  bool numberToken(std::string_view& token);
  bool skipString();
  bool textOf(std::string_view& text);
  bool doubleValue(double& number);
  bool skipValue(std::size_t depth);
  bool more(bool& first, char close);
  bool member(bool& first, std::string_view& name) { return more(first, '}') && key(name); }

  bool recordFromObject(const Schema& schema, json::Buffer& out, ViewSink* sink, std::size_t depth,
                        std::size_t* typeCount = nullptr);
  bool value(const Field& field, json::Buffer& out, State& state, ViewSink* sink,
             std::size_t depth);
  bool textValue(const Field& field, json::Buffer& out, State& state, ViewSink* sink);
  bool reescapedText(const Field& field, std::string_view token, json::Buffer& out, State& state,
                     ViewSink* sink);
  bool listValue(const Field& field, json::Buffer& out, State& state, ViewSink* sink,
                 std::size_t depth);
  bool mapValue(const Field& field, json::Buffer& out, State& state, std::size_t depth);
  bool variantValue(const Field& field, json::Buffer& out, std::size_t depth);
  bool passOver(const Variant& variant);
  bool anyValue(json::Buffer& out, std::size_t depth);

  json::Buffer& scratch(std::size_t depth) { return m_scratch.buffer(depth); }
  Slots& slots(std::size_t depth, std::size_t fieldCount) {
    return m_scratch.slots(depth, fieldCount);
  }

  const char* m_p = nullptr;
  const char* m_end = nullptr;
  bool m_failed = false;
  std::size_t m_nesting = 0;
  json::Buffer m_record;
  RecordScratch m_scratch;
  std::string m_temp;
  std::string m_text; // the text of a string with escapes, from textOf
};

// The direct decoder of this thread, reused from call to call.
DirectDecoder& threadDirectDecoder();

} // namespace qm::slack::codec
