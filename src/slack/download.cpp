#include "slack/download.hpp"

#include "core/files.hpp"
#include "core/text.hpp"

namespace qm::slack {

HtmlAllowed htmlAllowedFor(const FileView& file) {
  std::string mime = lowerAscii(file.mimetype);
  mime = mime.substr(0, mime.find(';'));
  while (!mime.empty() && mime.back() == ' ') {
    mime.pop_back();
  }
  std::string name = lowerAscii(file.name);
  if (mime == "text/html" || name.ends_with(".html") || name.ends_with(".htm")) {
    return HtmlAllowed::yes;
  }
  return HtmlAllowed::no;
}

Result<void> downloadOne(Context& ctx, Client& client, const std::string& url,
                         const std::filesystem::path& path, HtmlAllowed html) {
  // The body goes to a temporary name beside `path` and is renamed only when it is whole:
  // a file at `path` with a non-zero size counts as downloaded for good, so a failed or
  // killed transfer must never leave one there. The temporary removes itself on failure.
  auto tmp = TempFile::create(path);
  if (!tmp) {
    return fail(tmp.error());
  }
  TRY(client.download(ctx, url, tmp->fd(), html));
  return tmp->commit();
}

} // namespace qm::slack
