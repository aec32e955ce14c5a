/*
 * Turns the JSON text of a test workspace into a Fixture held in memory, keeping messages, users
 * and other items as raw JSON text so that they can be served as spelled. parseFixture minifies
 * the text, checks it, then walks it once with simdjson's on-demand parser, handing conversations
 * and file entries to the helpers above it. Where a typed value is needed from an item already
 * captured as text, that small piece is parsed again through the DOM. The "{{ROOT}}" marks survive
 * parsing, except at the start of file paths, until substituteRoot replaces them with a real
 * address. The JSON quoting and base64 helpers at the end have no state and serve the parsing too.
 */
#include "fake_slack/fixture.hpp"

#include <stdexcept>

#include <simdjson.h>

namespace fake {

namespace od = simdjson::ondemand;

namespace {

// The compact text of any value, as the (minified) fixture spells it.
std::string rawText(od::value value) {
  // The view points into JSON text owned elsewhere, so it is copied before it leaves. Taking the
  // text also consumes the on-demand value, which can't be read a second time.
  std::string_view text = simdjson::to_json_string(value);
  return std::string(text);
}

// Splits an array into the raw text of its elements, in fixture order. A value that is not an
// array makes simdjson throw, which parseFixture turns into a std::runtime_error.
std::vector<std::string> rawItems(od::value value) {
  std::vector<std::string> items;
  for (auto item : value.get_array()) {
    od::value v = item.value();
    items.push_back(rawText(v));
  }
  return items;
}

// A few typed reads of small objects (users, conversations) through the DOM API.
struct Small {
  // Owns the memory that `element` and the string views read from it point into, so it must live
  // as long as they are used and must not parse another text meanwhile.
  simdjson::dom::parser parser;
  simdjson::dom::element element;

  // Throws simdjson_error when the text does not parse, because the result is converted straight
  // to an element.
  explicit Small(const std::string& json) { element = parser.parse(json); }

  // Gives "" both for a missing key and for a value that is not a string, so callers can't tell
  // these from an empty string.
  std::string text(const char* key) {
    std::string_view v;
    if (element[key].get(v) != simdjson::SUCCESS) {
      return "";
    }
    return std::string(v);
  }
  // A missing key or a value that is not a boolean counts as false.
  bool flag(const char* key) {
    bool v = false;
    return element[key].get(v) == simdjson::SUCCESS && v;
  }
};

// The order of the tests decides when several flags are set: a conversation with both is_mpim and
// is_private is "mpim", not "private_channel". With no flag set it is a public channel.
std::string typeOf(Small& conv) {
  if (conv.flag("is_im")) {
    return "im";
  }
  if (conv.flag("is_mpim")) {
    return "mpim";
  }
  if (conv.flag("is_private") || conv.flag("is_group")) {
    return "private_channel";
  }
  return "public_channel";
}

// Separates the bulky lists (messages, replies, pins, members) from the rest of the conversation
// object. The remaining keys are put together again as conv.json, so the object can be listed
// without its contents.
Conversation readConversation(od::value value) {
  Conversation conv;
  // Collects the JSON members that stay in the object, as `"key":value` pairs joined by commas. It
  // is not the list under the fixture's "members" key, which goes to conv.members.
  std::string members;
  for (auto field : value.get_object()) {
    std::string key(std::string_view(field.unescaped_key()));
    od::value v = field.value();
    if (key == "messages") {
      conv.messages = rawItems(v);
    } else if (key == "replies") {
      for (auto thread : v.get_object()) {
        std::string ts(std::string_view(thread.unescaped_key()));
        od::value list = thread.value();
        // Keyed by the parent's ts; a repeated ts replaces the earlier thread.
        conv.replies[ts] = rawItems(list);
      }
    } else if (key == "pins") {
      conv.pins = rawItems(v);
    } else if (key == "members") {
      conv.members = rawItems(v);
    } else {
      members += members.empty() ? "" : ",";
      // The key was unescaped when it was read, so it is quoted again here, while the value goes
      // in as spelled. For example, id and is_im give `"id":"D1","is_im":true`.
      members += jsonString(key) + ":" + rawText(v);
    }
  }
  conv.json = "{" + members + "}";
  // The typed fields are read from the rebuilt text because the on-demand object has been consumed
  // by now. This also makes the order of keys in the fixture irrelevant.
  Small small(conv.json);
  conv.id = small.text("id");
  if (conv.id.empty()) {
    throw std::runtime_error("fixture: a conversation without \"id\": " + conv.json);
  }
  conv.type = typeOf(small);
  conv.user = small.text("user");
  // Records for each thread whether its first item has the ts the thread is filed under, that is,
  // whether the list begins with the parent. An empty list gives false. This waits until the loop
  // above has read the replies.
  for (const auto& [ts, list] : conv.replies) {
    bool first = false;
    if (!list.empty()) {
      Small parent(list.front());
      first = parent.text("ts") == ts;
    }
    conv.startsWithParent[ts] = first;
  }
  return conv;
}

// Reads one download entry. "content" and "content_base64" fill the same field, so the later one
// wins if both are given; an unknown key is an error, so a misspelt setting doesn't pass
// unnoticed.
FileEntry readFile(od::value value) {
  FileEntry entry;
  for (auto field : value.get_object()) {
    std::string key(std::string_view(field.unescaped_key()));
    od::value v = field.value();
    if (key == "content") {
      entry.content = std::string(std::string_view(v.get_string()));
    } else if (key == "content_base64") {
      auto decoded = base64Decode(std::string_view(v.get_string()));
      if (!decoded) {
        throw std::runtime_error("fixture: bad content_base64");
      }
      entry.content = *decoded;
    } else if (key == "content_type") {
      entry.contentType = std::string(std::string_view(v.get_string()));
    } else if (key == "status") {
      entry.status = static_cast<int>(int64_t(v.get_int64()));
    } else if (key == "redirect") {
      entry.redirect = std::string(std::string_view(v.get_string()));
    } else {
      throw std::runtime_error("fixture: unknown file key \"" + key + "\"");
    }
  }
  return entry;
}

// File keys are paths; "{{ROOT}}/x" is accepted as "/x".
std::map<std::string, FileEntry> readFiles(od::value value) {
  std::map<std::string, FileEntry> files;
  for (auto field : value.get_object()) {
    std::string path(std::string_view(field.unescaped_key()));
    if (path.rfind("{{ROOT}}", 0) == 0) {
      // 8 is the length of "{{ROOT}}": "{{ROOT}}/emoji/name.png" becomes "/emoji/name.png". Both
      // spellings therefore name the same entry, and the later one replaces the earlier.
      path.erase(0, 8);
    }
    if (path.empty() || path[0] != '/') {
      throw std::runtime_error("fixture: file path must start with '/': " + path);
    }
    od::value v = field.value();
    files[path] = readFile(v);
  }
  return files;
}

// The search resumes after the inserted text, so a replacement that itself contains `from` is not
// expanded again and the loop ends. `from` must not be empty.
void replaceAll(std::string& text, std::string_view from, const std::string& to) {
  size_t at = text.find(from);
  while (at != std::string::npos) {
    text.replace(at, from.size(), to);
    at = text.find(from, at + to.size());
  }
}

} // namespace

Fixture parseFixture(std::string_view json) {
  // Minifying first keeps every item compact while leaving string escapes as written.
  simdjson::padded_string compact(json.size());
  // Set by minify to the length written, which can be less than the buffer's size. Later steps
  // must use this length, since the bytes after it are not part of the text.
  size_t compactSize = 0;
  if (simdjson::minify(json.data(), json.size(), compact.data(), compactSize) !=
      simdjson::SUCCESS) {
    throw std::runtime_error("fixture: not JSON");
  }
  // Validate the whole text up front: on-demand parsing only sees what it visits. Big
  // benchmark fixtures skip this; the DOM would cost several times their size in memory.
  if (compactSize < (size_t(64) << 20)) {
    simdjson::dom::parser validator;
    // The `false` tells simdjson not to copy the input to add padding; padded_string has already
    // reserved the extra bytes it reads past the end.
    auto doc = validator.parse(compact.data(), compactSize, false);
    // The DOM refuses numbers beyond 64 bits or beyond a double, which Slack does send now and
    // then ("unread_count": 18446744073709551616) and fixtures serve as they are.
    if (doc.error() != simdjson::SUCCESS && doc.error() != simdjson::NUMBER_ERROR) {
      throw std::runtime_error(std::string("fixture: ") + simdjson::error_message(doc.error()));
    }
  }

  Fixture fixture;
  // Held without the outer braces, as the "auth" branch below does, so that it can be placed among
  // other members of an object. A fixture with its own "auth" replaces this text as a whole; the
  // two are not merged.
  fixture.authJson =
      R"("url":"https://example.slack.com/","team":"Example Co","user":"ada","team_id":"T01","user_id":"U01ADA")";
  // Set aside until the whole document is read, so that generation runs after the fixture's own
  // content is in place, wherever "generate" stands among the keys.
  std::optional<Generate> generated;
  try {
    od::parser parser;
    // The parser and `compact` must outlive this walk, since the values are views into them; what
    // goes into the fixture is copied out. The capacity passed counts the padding after the
    // original size, which is what was allocated, not after the shorter minified text.
    od::document doc =
        parser.iterate(compact.data(), compactSize, json.size() + simdjson::SIMDJSON_PADDING);
    // Values come in document order and each is read at most once. One left unread, such as that
    // of a note key, is skipped when the loop moves on.
    for (auto field : doc.get_object()) {
      std::string key(std::string_view(field.unescaped_key()));
      od::value v = field.value();
      if (key == "token") {
        fixture.token = std::string(std::string_view(v.get_string()));
      } else if (key == "auth") {
        std::string auth = rawText(v);
        // Drops the braces: `{"user":"ada"}` becomes `"user":"ada"`. An empty object is two
        // characters long and gives "".
        fixture.authJson = auth.size() > 2 ? auth.substr(1, auth.size() - 2) : "";
        fixture.authUserId = Small(auth).text("user_id");
      } else if (key == "generate") {
        Generate g;
        for (auto setting : v.get_object()) {
          std::string name(std::string_view(setting.unescaped_key()));
          auto number = static_cast<size_t>(int64_t(setting.value().get_int64()));
          if (name == "conversations") {
            g.conversations = number;
          } else if (name == "messages") {
            g.messages = number;
          } else if (name == "thread_every") {
            g.threadEvery = number;
          } else if (name == "replies") {
            g.replies = number;
          } else if (name == "file_every") {
            g.fileEvery = number;
          } else if (name == "file_size") {
            g.fileSize = number;
          } else if (name == "new_messages") {
            g.newMessages = number;
          } else if (name == "changed_thread_every") {
            g.changedThreadEvery = number;
          } else if (name == "edited_every") {
            g.editedEvery = number;
          } else if (name == "deleted_every") {
            g.deletedEvery = number;
          } else if (name == "large_messages") {
            g.largeMessages = number;
          } else if (name == "large_sections") {
            g.largeSections = number;
          } else {
            throw std::runtime_error("fixture: unknown generate key \"" + name + "\"");
          }
        }
        generated = g;
      } else if (key == "page_size_cap") {
        fixture.pageSizeCap = static_cast<size_t>(int64_t(v.get_int64()));
      } else if (key == "users") {
        for (auto& user : rawItems(v)) {
          Small small(user);
          // The braces evaluate left to right, so the id is read before the text is moved away;
          // `small` keeps its own parsed copy in any case.
          fixture.users.push_back({small.text("id"), std::move(user)});
        }
      } else if (key == "conversations") {
        for (auto item : v.get_array()) {
          od::value conv = item.value();
          fixture.conversations.push_back(readConversation(conv));
        }
      } else if (key == "emoji") {
        fixture.emojiJson = rawText(v);
      } else if (key == "stars") {
        fixture.stars = rawItems(v);
      } else if (key == "files") {
        fixture.files = readFiles(v);
      } else if (key == "public") {
        fixture.publicFiles = readFiles(v);
      } else if (key.rfind("_", 0) == 0 || key == "comment") {
        // Notes for the reader of the fixture.
      } else {
        throw std::runtime_error("fixture: unknown key \"" + key + "\"");
      }
    }
  } catch (const simdjson::simdjson_error& e) {
    // Gives callers one exception type for a malformed fixture. The std::runtime_error thrown by
    // the branches above is not a simdjson_error and passes through unchanged.
    throw std::runtime_error(std::string("fixture: ") + e.what());
  }
  if (generated) {
    generate(fixture, *generated);
  }
  return fixture;
}

// Works in place, so the marks are gone afterwards and a later call with another root finds
// nothing to replace. `root` is put into JSON text without escaping, so it must not contain
// quotes, backslashes or control characters.
void substituteRoot(Fixture& fixture, const std::string& root) {
  constexpr std::string_view kRoot = "{{ROOT}}";
  auto fix = [&](std::string& s) { replaceAll(s, kRoot, root); };
  fix(fixture.authJson);
  fix(fixture.emojiJson);
  for (auto& user : fixture.users) {
    fix(user.json);
  }
  for (auto& star : fixture.stars) {
    fix(star);
  }
  for (auto& conv : fixture.conversations) {
    fix(conv.json);
    for (auto& m : conv.messages) {
      fix(m);
    }
    for (auto& [ts, list] : conv.replies) {
      for (auto& m : list) {
        fix(m);
      }
    }
    for (auto& p : conv.pins) {
      fix(p);
    }
  }
  // The paths need no replacement here, as readFiles has already cut a leading mark from them.
  for (auto* files : {&fixture.files, &fixture.publicFiles}) {
    for (auto& [path, entry] : *files) {
      fix(entry.redirect);
      fix(entry.content);
    }
  }
}

// Returns the text with its surrounding quotes. Bytes from 0x20 up, UTF-8 sequences included, pass
// through unchanged apart from the quote and the backslash.
std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          static const char* hex = "0123456789abcdef";
          out += "\\u00";
          out += hex[(c >> 4) & 0xf];
          out += hex[c & 0xf];
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

namespace {
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string base64Encode(std::string_view data) {
  std::string out;
  size_t i = 0;
  // Each three bytes make 24 bits, written as four 6-bit indexes: "Man" gives 19, 22, 5, 46, or
  // "TWFu". The test adds to `i` instead of subtracting from the size, which would wrap around for
  // inputs shorter than two bytes.
  while (i + 2 < data.size()) {
    uint32_t n = (uint8_t(data[i]) << 16) | (uint8_t(data[i + 1]) << 8) | uint8_t(data[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
    i += 3;
  }
  // One byte left over fills two characters and two pads: "M" becomes "TQ==". Two left over fill
  // three and one pad: "Ma" becomes "TWE=". With nothing left neither branch runs.
  if (i + 1 == data.size()) {
    uint32_t n = uint8_t(data[i]) << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (i + 2 == data.size()) {
    uint32_t n = (uint8_t(data[i]) << 16) | (uint8_t(data[i + 1]) << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

// Returns nullopt at the first character outside the alphabet; padding, line breaks and spaces are
// skipped wherever they stand. Empty input gives an empty string, not nullopt.
std::optional<std::string> base64Decode(std::string_view text) {
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=' || c == '\n' || c == '\r' || c == ' ') {
      continue;
    }
    size_t v = kAlphabet.find(c);
    if (v == std::string_view::npos) {
      return std::nullopt;
    }
    // `bits` counts the low bits of `acc` not yet written out; older ones are shifted off the top
    // harmlessly, since the type is unsigned. For "TQ==", 19 and 16 give 1232 with 12 bits;
    // shifting right by 4 yields 77, "M", and the last 4 bits are dropped.
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xff);
    }
  }
  return out;
}

} // namespace fake
