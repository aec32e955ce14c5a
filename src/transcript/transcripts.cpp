// Both transcripts of a conversation, written from one walk over its history.
#include <optional>
#include <utility>

#include "core/files.hpp"
#include "core/timefmt.hpp"
#include "transcript/html.hpp"
#include "transcript/text.hpp"
#include "transcript/transcripts.hpp"

namespace qm {

namespace fs = std::filesystem;

namespace {

// Where one transcript goes: a file written piece by piece, a buffer that drops what it is
// given (the file could not be made, but the names in it must still be looked up), or
// nowhere at all.
class Sink {
public:
  void open(AtomicWriter writer) {
    m_writer.emplace(std::move(writer));
    m_on = true;
  }
  void discard() { m_on = true; }

  bool on() const { return m_on; }
  std::string& out() { return m_writer ? m_writer->buffer() : m_scratch; }
  // Call after each entry: the writer passes a full buffer on to its file.
  void written() {
    if (m_writer) {
      m_writer->written();
    } else {
      m_scratch.clear();
    }
  }
  [[nodiscard]] Result<void> commit() { return m_writer ? m_writer->commit() : Result<void>{}; }

private:
  std::optional<AtomicWriter> m_writer;
  std::string m_scratch;
  bool m_on = false;
};

// The parts of each entry, worked out once for both transcripts, in the order writing
// messages.txt alone has always looked names up: the author, then the mentions in the text.
class EntryMaker {
public:
  explicit EntryMaker(NameLookup& names) : m_names(names) {}

  EntryParts make(const slack::MessageRecord& message) {
    auto seconds = slackTime(message.ts);
    // Replies and bursts of messages often share a second.
    if (!m_haveTime || seconds != m_seconds) {
      m_time = timeDisplay(seconds);
      m_seconds = seconds;
      m_haveTime = true;
    }
    m_author = authorOf(m_names, message);
    return {m_time, m_author, m_decoder.decode(m_names, message.text)};
  }

private:
  NameLookup& m_names;
  TextDecoder m_decoder;
  std::string m_time;
  std::optional<std::int64_t> m_seconds;
  bool m_haveTime = false;
  std::string m_author;
};

// The messages and threads of one conversation, as both transcripts show them.
struct Input {
  const std::vector<slack::MessageRecord>& messages;
  const slack::ThreadMap& threads;
  const Heading& heading;
  const FileLinks& files;
};

void walk(NameLookup& names, const Input& in, Sink& text, Sink& html) {
  EntryMaker maker(names);
  auto entry = [&](const slack::MessageRecord& message, std::string_view prefix) {
    EntryParts parts = maker.make(message);
    if (text.on()) {
      appendTextEntry(text.out(), prefix, parts, message);
      text.out().push_back('\n');
    }
    if (html.on()) {
      appendHtmlEntry(html.out(), parts, message, in.files);
    }
  };

  if (text.on()) {
    appendTextHeader(text.out(), in.heading);
  }
  if (html.on()) {
    appendHtmlHead(html.out(), in.heading);
  }
  for (const auto& message : in.messages) {
    entry(message, "");
    if (!message.threadTs.empty() && message.threadTs == message.ts) {
      if (auto thread = in.threads.find(message.ts);
          thread != in.threads.end() && !thread->second.empty()) {
        if (html.on()) {
          html.out().append(kHtmlThreadOpen);
        }
        for (const auto& reply : thread->second) {
          entry(reply, kReplyPrefix);
        }
        if (html.on()) {
          html.out().append(kHtmlThreadClose);
        }
      }
    }
    text.written();
    html.written();
  }
  if (html.on()) {
    html.out().append(kHtmlPageClose);
  }
}

// Write the transcripts whose paths are given, messages.txt first. Each goes whole to its
// file or not at all. The names in a transcript whose file cannot be made are looked up all
// the same, as they were when the whole text was made before its file.
Result<void> writeFiles(NameLookup& names, const Input& in, const fs::path* textPath,
                        const fs::path* htmlPath) {
  Sink text;
  Sink html;
  if (textPath != nullptr) {
    auto writer = AtomicWriter::create(*textPath);
    if (!writer) {
      // messages.html waits for messages.txt, which cannot be written.
      text.discard();
      walk(names, in, text, html);
      return fail(writer.error());
    }
    text.open(std::move(*writer));
  }
  std::optional<Error> htmlError;
  if (htmlPath != nullptr) {
    auto writer = AtomicWriter::create(*htmlPath);
    if (writer) {
      html.open(std::move(*writer));
    } else {
      htmlError = writer.error();
      if (textPath == nullptr) {
        html.discard();
      }
    }
  }
  walk(names, in, text, html);
  TRY(text.commit());
  if (htmlError) {
    return fail(*htmlError);
  }
  return html.commit();
}

} // namespace

Result<void> writeText(const fs::path& path, NameLookup& names,
                       const std::vector<slack::MessageRecord>& messages,
                       const slack::ThreadMap& threads, const Heading& heading) {
  const FileLinks none;
  return writeFiles(names, {messages, threads, heading, none}, &path, nullptr);
}

Result<void> writeHTML(const fs::path& path, NameLookup& names,
                       const std::vector<slack::MessageRecord>& messages,
                       const slack::ThreadMap& threads, const Heading& heading,
                       const FileLinks& files) {
  return writeFiles(names, {messages, threads, heading, files}, nullptr, &path);
}

Result<void> writeTranscripts(const fs::path& textPath, const fs::path& htmlPath, NameLookup& names,
                              const std::vector<slack::MessageRecord>& messages,
                              const slack::ThreadMap& threads, const Heading& heading,
                              const FileLinks& files) {
  return writeFiles(names, {messages, threads, heading, files}, &textPath, &htmlPath);
}

} // namespace qm
