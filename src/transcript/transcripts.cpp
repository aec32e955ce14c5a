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
  EntryMaker(Context& ctx, userCache& cache) : m_ctx(ctx), m_cache(cache) {}

  EntryParts make(const slack::MessageRecord& message) {
    auto seconds = slackTime(message.ts);
    // Replies and bursts of messages often share a second.
    if (!m_haveTime || seconds != m_seconds) {
      m_time = timeDisplay(seconds);
      m_seconds = seconds;
      m_haveTime = true;
    }
    m_author = authorOf(m_ctx, m_cache, message);
    return {m_time, m_author, m_decoder.decode(m_ctx, m_cache, message.text)};
  }

private:
  Context& m_ctx;
  userCache& m_cache;
  TextDecoder m_decoder;
  std::string m_time;
  std::optional<std::int64_t> m_seconds;
  bool m_haveTime = false;
  std::string m_author;
};

// How many messages ahead of the one being written the walk asks for texts.
constexpr std::size_t kPrefetchAhead = 4;

// Ask for the texts of `message` ahead of their use. Each lives in a block of its own, and
// the records of a long conversation are far more than the processor's caches hold: read
// only as they come, they keep the walk waiting for memory.
void prefetch(const slack::MessageRecord& message) {
  __builtin_prefetch(message.ts.data());
  __builtin_prefetch(message.text.data());
  __builtin_prefetch(message.user.data());
}

void walk(Context& ctx, userCache& cache, const History& history, const convInfo& conv,
          const DownloadedFiles& files, Sink& text, Sink& html) {
  EntryMaker maker(ctx, cache);
  auto entry = [&](const slack::MessageRecord& message, std::string_view prefix) {
    EntryParts parts = maker.make(message);
    if (text.on()) {
      appendTextEntry(text.out(), prefix, parts, message);
      text.out().push_back('\n');
    }
    if (html.on()) {
      appendHtmlEntry(html.out(), parts, message, files);
    }
  };

  if (text.on()) {
    appendTextHeader(text.out(), conv);
  }
  if (html.on()) {
    appendHtmlHead(html.out(), conv);
  }
  const auto& messages = history.messages;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const auto& message = messages[i];
    if (i + kPrefetchAhead < messages.size()) {
      prefetch(messages[i + kPrefetchAhead]);
    }
    entry(message, "");
    if (!message.threadTs.empty() && message.threadTs == message.ts) {
      if (auto thread = history.threads.find(message.ts);
          thread != history.threads.end() && !thread->second.empty()) {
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
Result<void> writeFiles(Context& ctx, userCache& cache, const History& history,
                        const convInfo& conv, const DownloadedFiles& files,
                        const fs::path* textPath, const fs::path* htmlPath) {
  Sink text;
  Sink html;
  if (textPath != nullptr) {
    auto writer = AtomicWriter::create(*textPath);
    if (!writer) {
      // messages.html waits for messages.txt, which cannot be written.
      text.discard();
      walk(ctx, cache, history, conv, files, text, html);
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
  walk(ctx, cache, history, conv, files, text, html);
  TRY(text.commit());
  if (htmlError) {
    return fail(*htmlError);
  }
  return html.commit();
}

} // namespace

Result<void> writeText(Context& ctx, const fs::path& path, userCache& cache, const History& history,
                       const convInfo& conv) {
  return writeFiles(ctx, cache, history, conv, {}, &path, nullptr);
}

Result<void> writeHTML(Context& ctx, const fs::path& path, userCache& cache, const History& history,
                       const convInfo& conv, const DownloadedFiles& files) {
  return writeFiles(ctx, cache, history, conv, files, nullptr, &path);
}

Result<void> writeTranscripts(Context& ctx, const fs::path& folder, userCache& cache,
                              const History& history, const convInfo& conv,
                              const DownloadedFiles& files) {
  fs::path textPath = folder / "messages.txt";
  fs::path htmlPath = folder / "messages.html";
  return writeFiles(ctx, cache, history, conv, files, &textPath, &htmlPath);
}

} // namespace qm
