// A synthetic workspace of any size, built in memory, for benchmarks.
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "fake_slack/fixture.hpp"

namespace fake {

namespace {

// Builds a workspace in memory whose content follows from the settings alone, with no randomness,
// so repeated runs agree. generate() adds the users, then fills each conversation message by
// message, storing threads in the conversation and file contents in the fixture by download path.
// Time and numbering come from one counter that runs across all conversations, and it keeps an
// item's ts and ids the same when edits, deletions or new messages are asked for. The two helpers
// above generate() only produce JSON text, which it cuts open and extends.
constexpr long kStart = 1600000000;
// The literal 5 in the modulos and in the user loop is this array's length; change them together,
// or an index runs past the end.
constexpr const char* kUsers[] = {"U0GEN0001", "U0GEN0002", "U0GEN0003", "U0GEN0004", "U0GEN0005"};

// Returns a closed object. A caller that adds keys must first remove the final brace and put it
// back afterwards.
std::string message(const std::string& user, const std::string& ts, size_t n, bool edited = false) {
  return fmt::format(
      R"({{"type":"message","user":"{}","text":"Message {}{} about <https://example.com/item/{}|item {}> for <@{}> &amp; friends","ts":"{}","team":"T0GEN"{}}})",
      user, n, edited ? " (edited)" : "", n, n, kUsers[(n + 1) % 5], ts,
      edited ? fmt::format(R"(,"edited":{{"user":"{}","ts":"{}.000000"}})", user, kStart) : "");
}

// A rich-text block of `sections` sections for message `n`, each with styled text, a link, a
// user and a channel mention and an emoji: about 300 bytes a section.
std::string richBlocks(size_t n, size_t sections) {
  // Starts with a comma and leaves the message object open, so it only fits behind a message whose
  // closing brace was removed.
  std::string out =
      R"(,"blocks":[{"type":"rich_text","block_id":"b)" + std::to_string(n) + R"(","elements":[)";
  for (size_t s = 0; s < sections; ++s) {
    out += fmt::format(
        R"({}{{"type":"rich_text_section","elements":[{{"type":"text","text":"Part {} of message {}, "}},{{"type":"text","text":"with words in bold","style":{{"bold":true}}}},{{"type":"text","text":" and a "}},{{"type":"link","url":"https://example.com/doc/{}/{}","text":"link"}},{{"type":"user","user_id":"{}"}},{{"type":"channel","channel_id":"C0GEN{:06}"}},{{"type":"emoji","name":"wave"}}]}})",
        s ? "," : "", s + 1, n, n, s, kUsers[(n + s) % 5], s % 3);
  }
  return out + "]}]";
}

} // namespace

void generate(Fixture& fixture, const Generate& g) {
  // Reply r is stamped r seconds after its parent and top-level messages are 100 s apart, so 99 is
  // the last reply before the next message. A changed thread gets one more, hence 98. The check
  // comes before anything is added to the fixture.
  if (g.replies > 99 || (g.changedThreadEvery > 0 && g.replies > 98)) {
    throw std::runtime_error("fixture: generate: at most 99 replies per thread");
  }
  for (size_t u = 0; u < 5; ++u) {
    std::string name = fmt::format("user{}", u + 1);
    fixture.users.push_back(
        {kUsers[u],
         fmt::format(
             R"({{"id":"{}","team_id":"T0GEN","name":"{}","deleted":false,"real_name":"Generated User {}","profile":{{"real_name":"Generated User {}","display_name":"{}","team":"T0GEN"}},"is_bot":false,"updated":{}}})",
             kUsers[u], name, u + 1, u + 1, name, kStart)});
  }
  size_t counter = 0;
  size_t threads = 0;
  // Picks the last of each group: step 3 gives 2, 5, 8, and step 0 gives none. Threads and files
  // below use `m % step == 0` instead and so pick the first.
  auto every = [](size_t n, size_t step) { return step > 0 && n % step == step - 1; };
  for (size_t c = 0; c < g.conversations; ++c) {
    Conversation conv;
    conv.id = fmt::format("C0GEN{:06}", c);
    conv.type = "private_channel";
    conv.json = fmt::format(
        R"({{"id":"{}","name":"bench-{}","is_channel":true,"is_group":false,"is_im":false,"is_mpim":false,"is_private":true,"created":{},"is_archived":false,"is_member":true}})",
        conv.id, c, kStart);
    const bool large = c == 0 && g.largeMessages > 0;
    const size_t count = large ? g.largeMessages : g.messages;
    conv.messages.reserve(count);
    // The counter also advances when a deleted message is skipped, so the messages after it keep
    // their ts, author and number.
    for (size_t m = 0; m < count; ++m, ++counter) {
      // Top-level messages are 100 s apart; a thread's replies fall in between.
      long seconds = kStart + static_cast<long>(counter) * 100;
      std::string ts = fmt::format("{}.000000", seconds);
      std::string user = kUsers[counter % 5];
      std::string text = message(user, ts, counter, every(m, g.editedEvery));
      text.pop_back();
      if (large) {
        text += richBlocks(counter, g.largeSections);
      }
      bool startsThread = g.threadEvery > 0 && m % g.threadEvery == 0 && g.replies > 0;
      bool hasFile = g.fileEvery > 0 && m % g.fileEvery == 0;
      if (!startsThread && !hasFile && every(m, g.deletedEvery)) {
        continue;
      }
      if (startsThread) {
        // `threads` counts across conversations. With 3 replies and changedThreadEvery 2, the
        // second and fourth threads get 4.
        size_t replies = g.replies + (every(threads++, g.changedThreadEvery) ? 1 : 0);
        // Must be spelled like the ts of the last reply in the loop below: 3 replies to the very
        // first message give 1600000003.000003.
        std::string latest = fmt::format("{}.{:06}", seconds + static_cast<long>(replies), replies);
        text += fmt::format(
            R"(,"thread_ts":"{}","reply_count":{},"reply_users":["{}"],"latest_reply":"{}")", ts,
            replies, kUsers[(counter + 1) % 5], latest);
        std::vector<std::string> thread{text + "}"};
        for (size_t r = 1; r <= replies; ++r) {
          std::string rts = fmt::format("{}.{:06}", seconds + static_cast<long>(r), r);
          std::string reply = message(kUsers[(counter + 1) % 5], rts, counter);
          reply.pop_back();
          thread.push_back(reply +
                           fmt::format(R"(,"thread_ts":"{}","parent_user_id":"{}"}})", ts, user));
        }
        conv.replies[ts] = std::move(thread);
        conv.startsWithParent[ts] = true;
      }
      if (hasFile) {
        std::string id = fmt::format("F0GEN{:08}", counter);
        std::string path = fmt::format("/files-pri/T0GEN-{}/download/file-{}.txt", id, counter);
        // The format call halves the braces, leaving {{ROOT}} for substituteRoot. The rest of the
        // URL is the key under which the content is stored in `files`.
        text += fmt::format(
            R"(,"files":[{{"id":"{}","created":{},"timestamp":{},"name":"file-{}.txt","title":"file {}","mimetype":"text/plain","filetype":"text","user":"{}","size":{},"mode":"hosted","is_external":false,"url_private":"{{{{ROOT}}}}{}","url_private_download":"{{{{ROOT}}}}{}"}}])",
            id, seconds, seconds, counter, counter, user, g.fileSize, path, path);
        FileEntry file;
        file.contentType = "text/plain";
        file.content.reserve(g.fileSize);
        while (file.content.size() < g.fileSize) {
          file.content += fmt::format("line {} of file {}\n", file.content.size(), id);
        }
        // The loop adds whole lines and may overshoot; the cut makes the length equal the "size"
        // announced in the message.
        file.content.resize(g.fileSize);
        fixture.files[path] = std::move(file);
      }
      conv.messages.push_back(text + "}");
    }
    // New messages come after every message of the workspace as first generated.
    const size_t extra = g.largeMessages > g.messages ? g.largeMessages - g.messages : 0;
    for (size_t k = 0; k < g.newMessages; ++k) {
      // Skips the slots of all first-generated messages, then those of earlier conversations' new
      // ones. With 2 conversations of 100 messages and 5 new each, the second conversation's start
      // at slot 205.
      long seconds =
          kStart +
          static_cast<long>(g.conversations * g.messages + extra + c * g.newMessages + k) * 100;
      // Uses `counter + k` without advancing the counter, so new messages here don't shift the ts
      // of the next conversation.
      conv.messages.push_back(
          message(kUsers[k % 5], fmt::format("{}.000000", seconds), counter + k));
    }
    fixture.conversations.push_back(std::move(conv));
  }
}

} // namespace fake
