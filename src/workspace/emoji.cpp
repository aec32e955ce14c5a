#include "workspace/emoji.hpp"

#include <cctype>
#include <cstdint>
#include <memory>

#include <curl/curl.h>
#include <fmt/core.h>

#include "conversations/directory.hpp"
#include "core/files.hpp"
#include "core/quote.hpp"
#include "core/retry.hpp"
#include "core/sanitize.hpp"
#include "workspace/commands.hpp"
#include "json/writer.hpp"

namespace qm {

namespace fs = std::filesystem;

namespace {

struct UrlDeleter {
  void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
struct CurlStringDeleter {
  void operator()(char* s) const { curl_free(s); }
};
using CurlString = std::unique_ptr<char, CurlStringDeleter>;

Error urlError(std::string_view url, std::string_view reason) {
  return Error(fmt::format("invalid URL \"{}\": {}", url, reason));
}

Error urlError(std::string_view url, CURLUcode code) {
  std::string reason = curl_url_strerror(code);
  if (!reason.empty()) {
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  }
  return urlError(url, reason);
}

// curl leaves a malformed escape such as "%zz" alone when decoding; URL syntax forbids it.
std::optional<std::string_view> badEscape(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      continue;
    }
    if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      return text.substr(i, 3);
    }
  }
  return std::nullopt;
}

} // namespace

Result<std::string> decodedUrlPath(std::string_view url) {
  std::unique_ptr<CURLU, UrlDeleter> h(curl_url());
  if (!h) {
    return fail("out of memory");
  }
  std::string text(url);
  if (text.find('\0') != std::string::npos) {
    return fail(urlError(url, "invalid control character"));
  }
  if (auto rc = curl_url_set(h.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
      rc != CURLUE_OK) {
    return fail(urlError(url, rc));
  }
  for (auto part : {CURLUPART_PATH, CURLUPART_FRAGMENT}) {
    char* raw = nullptr;
    if (curl_url_get(h.get(), part, &raw, 0) != CURLUE_OK) {
      continue; // no such part
    }
    CurlString owned(raw);
    if (auto bad = badEscape(raw)) {
      return fail(urlError(url, fmt::format("invalid URL escape \"{}\"", *bad)));
    }
  }
  char* path = nullptr;
  if (auto rc = curl_url_get(h.get(), CURLUPART_PATH, &path, CURLU_URLDECODE); rc != CURLUE_OK) {
    return fail(urlError(url, rc));
  }
  CurlString owned(path);
  return std::string(path);
}

std::string imageExtension(std::string_view url) {
  auto path = decodedUrlPath(url);
  if (!path) {
    return ".png";
  }
  for (std::size_t i = path->size(); i-- > 0;) {
    char c = (*path)[i];
    if (c == '/') {
      break;
    }
    if (c == '.') {
      return path->substr(i);
    }
  }
  return ".png";
}

std::string emojiJson(const slack::EmojiMap& emoji) {
  if (!emoji) {
    return "null";
  }
  json::Writer w;
  w.beginObject();
  for (const auto& [name, value] : *emoji) {
    w.key(name).string(value);
  }
  w.endObject();
  return json::indent(w.text());
}

Result<void> exportEmoji(Context& ctx, slack::Client& client) {
  auto emoji = withRetry(ctx, "emoji.list", [&] { return client.emojiList(ctx); });
  if (!emoji) {
    return fail(emoji.error().wrap("emoji.list (does this token have the emoji:read scope?)"));
  }

  fs::path dir = kOutputRoot / "emoji";
  fs::path mapPath = kOutputRoot / "emoji.json";
  TRY(makeDirs(dir));
  // What a run killed in the middle of a download left behind.
  removeStaleTemporaries(dir);
  TRY(writeFileAtomic(mapPath, emojiJson(*emoji)));

  slack::HttpDownloader downloader;
  std::int64_t downloaded = 0;
  std::int64_t aliases = 0;
  std::int64_t present = 0;
  std::int64_t failed = 0;
  std::size_t total = *emoji ? (*emoji)->size() : 0;

  if (*emoji) {
    for (const auto& [name, value] : **emoji) {
      if (ctx.cancelled()) {
        return fail(Context::error());
      }
      if (value.starts_with("alias:")) {
        ++aliases;
        continue;
      }
      // The name is sanitized, so the file stays in the folder whatever the name; the
      // extension comes from a decoded path segment and so holds no '/'.
      fs::path destination = dir / (sanitize(name) + imageExtension(value));
      auto size = fileSize(destination);
      if (size && *size > 0) {
        ++present;
        continue;
      }
      // An address that does not parse is no request at all: it fails here, with the reason.
      Result<void> result = decodedUrlPath(value).and_then(
          [&](const std::string&) { return downloader.get(ctx, value, destination); });
      if (result) {
        ++downloaded;
      } else {
        fmt::print("  FAILED {}: {}\n", visible(name), visible(result.error().message()));
        ++failed;
      }
    }
  }

  fmt::print("emoji: {} downloaded, {} aliases, {} already present, {} failed (of {} total)\n",
             downloaded, aliases, present, failed, total);
  fmt::print("saved under {} (map in {})\n", dir.string(), mapPath.string());
  return {};
}

} // namespace qm
