#include "zip/zip_file.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>
#include <optional>

#include "core/files.hpp"

namespace qm::zip {

namespace fs = std::filesystem;

namespace {

// One entry whose text is made when libzip reads it.
struct Produced {
  ZipFile::Produce produce;
  std::optional<std::string> text;
  std::optional<zip_uint64_t> size; // known once made: libzip asks for it again after reading
  std::size_t at = 0;               // read so far
  std::optional<Error>* failure = nullptr;
  std::time_t mtime = 0;
  zip_error_t error{};
};

} // namespace

// What a ZipFile holds until its commit.
struct ZipState {
  explicit ZipState(TempFile temp) : file(std::move(temp)) { zip_error_init(&error); }
  ~ZipState() {
    if (archive != nullptr) {
      zip_discard(archive);
    }
    for (auto& p : produced) {
      zip_error_fini(&p.error);
    }
    zip_error_fini(&error);
  }

  std::optional<TempFile> file; // reset when a commit fails: no temporary is left
  zip_t* archive = nullptr;
  // The output: the temporary file, written by libzip through outputCallback.
  zip_uint64_t offset = 0; // where the next write goes
  zip_uint64_t end = 0;    // the length written
  zip_error_t error;
  // The texts and producers of the entries, alive until the commit has read them.
  std::deque<std::string> texts;
  std::deque<Produced> produced;
  std::optional<Error> failure; // the first error of a producer or of the output
  std::time_t mtime = std::time(nullptr);
};

namespace {

zip_int64_t failWith(zip_error_t* error, int zipCode, int systemCode = 0) {
  zip_error_set(error, zipCode, systemCode);
  return -1;
}

// libzip's view of the temporary file: a new, empty archive that is written, sought in and
// committed. libzip writes the zip straight into our temporary instead of into one of its own
// beside it, which a killed process would leave under a name nobody cleans up.
zip_int64_t outputCallback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto& z = *static_cast<ZipState*>(state);
  int fd = z.file->fd();
  switch (cmd) {
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(
          ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
          ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS,
          ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_COMMIT_WRITE,
          ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE,
          ZIP_SOURCE_REMOVE, -1);
    case ZIP_SOURCE_STAT:
    case ZIP_SOURCE_OPEN:
      // There is no archive to read: the zip is new (libzip takes a read error with ENOENT so).
      return failWith(&z.error, ZIP_ER_READ, ENOENT);
    case ZIP_SOURCE_READ:
    case ZIP_SOURCE_SEEK:
    case ZIP_SOURCE_TELL: return failWith(&z.error, ZIP_ER_OPNOTSUPP);
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
    case ZIP_SOURCE_COMMIT_WRITE:
    case ZIP_SOURCE_REMOVE: return 0;
    case ZIP_SOURCE_BEGIN_WRITE:
    case ZIP_SOURCE_ROLLBACK_WRITE:
      z.offset = z.end = 0;
      if (::ftruncate(fd, 0) != 0) {
        return failWith(&z.error, ZIP_ER_WRITE, errno);
      }
      return 0;
    case ZIP_SOURCE_WRITE: {
      const char* bytes = static_cast<const char*>(data);
      zip_uint64_t left = len;
      while (left > 0) {
        ssize_t n = ::pwrite(fd, bytes, left, static_cast<off_t>(z.offset));
        if (n < 0 && errno == EINTR) {
          continue;
        }
        if (n <= 0) {
          if (!z.failure) {
            z.failure = pathError("write", z.file->destination(), n < 0 ? errno : EIO);
          }
          return failWith(&z.error, ZIP_ER_WRITE, errno);
        }
        bytes += n;
        left -= static_cast<zip_uint64_t>(n);
        z.offset += static_cast<zip_uint64_t>(n);
      }
      z.end = std::max(z.end, z.offset);
      return static_cast<zip_int64_t>(len);
    }
    case ZIP_SOURCE_SEEK_WRITE: {
      zip_int64_t to = zip_source_seek_compute_offset(z.offset, z.end, data, len, &z.error);
      if (to < 0) {
        return -1;
      }
      z.offset = static_cast<zip_uint64_t>(to);
      return 0;
    }
    case ZIP_SOURCE_TELL_WRITE: return static_cast<zip_int64_t>(z.offset);
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&z.error, data, len);
    default: return failWith(&z.error, ZIP_ER_OPNOTSUPP);
  }
}

// An entry whose text is made when libzip first asks for its size or its bytes, and dropped
// once read: a large conversation is in memory only while its own files are compressed.
zip_int64_t producedCallback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto& p = *static_cast<Produced*>(state);
  auto make = [&]() -> bool {
    if (p.text) {
      return true;
    }
    auto text = p.produce();
    if (!text) {
      if (!*p.failure) {
        *p.failure = text.error();
      }
      zip_error_set(&p.error, ZIP_ER_READ, 0);
      return false;
    }
    p.text = std::move(*text);
    p.size = p.text->size();
    p.at = 0;
    return true;
  };
  switch (cmd) {
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                            ZIP_SOURCE_SUPPORTS, -1);
    case ZIP_SOURCE_STAT: {
      if (!p.size && !make()) {
        return -1;
      }
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
      st->size = *p.size;
      st->mtime = p.mtime;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_OPEN:
      if (!make()) {
        return -1;
      }
      p.at = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      if (!p.text) {
        return failWith(&p.error, ZIP_ER_INTERNAL);
      }
      zip_uint64_t n = std::min<zip_uint64_t>(len, p.text->size() - p.at);
      std::memcpy(data, p.text->data() + p.at, n);
      p.at += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE: p.text.reset(); return 0;
    case ZIP_SOURCE_FREE: return 0;
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&p.error, data, len);
    default: return failWith(&p.error, ZIP_ER_OPNOTSUPP);
  }
}

Error zipError(std::string_view what, const fs::path& path, zip_error_t* error) {
  return Error(std::string(what) + " " + path.string() + ": " + zip_error_strerror(error));
}

// Add the entry `name` with the data of `source` (null when making it failed) to `archive`.
Result<void> addSource(zip_t* archive, std::string_view name, zip_source_t* source) {
  if (source == nullptr) {
    return fail(zipError("zip: add", name, zip_get_error(archive)));
  }
  if (zip_file_add(archive, std::string(name).c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
    zip_source_free(source);
    return fail(zipError("zip: add", name, zip_get_error(archive)));
  }
  return {};
}

} // namespace

ZipFile::ZipFile(std::unique_ptr<ZipState> state) : m_impl(std::move(state)) {}
ZipFile::ZipFile(ZipFile&& other) noexcept = default;
ZipFile::~ZipFile() = default;

Result<ZipFile> ZipFile::create(const fs::path& destination) {
  auto temp = TempFile::create(destination);
  if (!temp) {
    return fail(temp.error());
  }
  auto impl = std::make_unique<ZipState>(std::move(*temp));
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* output = zip_source_function_create(outputCallback, impl.get(), &error);
  if (output == nullptr) {
    Error e = zipError("zip", destination, &error);
    zip_error_fini(&error);
    return fail(e);
  }
  impl->archive = zip_open_from_source(output, ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (impl->archive == nullptr) {
    zip_source_free(output);
    Error e = zipError("zip", destination, &error);
    zip_error_fini(&error);
    return fail(e);
  }
  zip_error_fini(&error);
  return ZipFile(std::move(impl));
}

Result<void> ZipFile::addFolder(std::string_view name) {
  if (zip_dir_add(m_impl->archive, std::string(name).c_str(), ZIP_FL_ENC_UTF_8) < 0) {
    return fail(zipError("zip: add", name, zip_get_error(m_impl->archive)));
  }
  return {};
}

Result<void> ZipFile::addText(std::string_view name, std::string text) {
  const std::string& kept = m_impl->texts.emplace_back(std::move(text));
  TRY(addSource(m_impl->archive, name,
                zip_source_buffer(m_impl->archive, kept.data(), kept.size(), 0)));
  zip_file_set_mtime(m_impl->archive, zip_get_num_entries(m_impl->archive, 0) - 1, m_impl->mtime,
                     0);
  return {};
}

Result<void> ZipFile::addProduced(std::string_view name, Produce produce) {
  Produced& p = m_impl->produced.emplace_back();
  p.produce = std::move(produce);
  p.failure = &m_impl->failure;
  p.mtime = m_impl->mtime;
  zip_error_init(&p.error);
  return addSource(m_impl->archive, name,
                   zip_source_function(m_impl->archive, producedCallback, &p));
}

Result<void> ZipFile::commit(Context& ctx) {
  ZipState& z = *m_impl;
  if (z.archive == nullptr || !z.file) {
    return fail("zip: committed already");
  }
  const fs::path destination = z.file->destination();
  // Whatever fails, the temporary goes at once, not when the ZipFile does.
  auto abandon = [&](Error error) -> Result<void> {
    if (z.archive != nullptr) {
      zip_discard(z.archive);
      z.archive = nullptr;
    }
    z.file.reset();
    return fail(std::move(error));
  };
  // libzip asks between blocks of data whether to go on: an interrupt ends a long commit.
  zip_register_cancel_callback_with_state(
      z.archive, [](zip_t*, void* c) { return static_cast<Context*>(c)->cancelled() ? 1 : 0; },
      nullptr, &ctx);
  if (zip_close(z.archive) != 0) {
    if (ctx.cancelled()) {
      return abandon(Context::error());
    }
    if (z.failure) {
      return abandon(*z.failure);
    }
    return abandon(zipError("zip: write", destination, zip_get_error(z.archive)));
  }
  z.archive = nullptr;
  if (ctx.cancelled()) {
    return abandon(Context::error());
  }
  // Written whole, like every file the program writes whole.
  if (::fchmod(z.file->fd(), 0644) != 0) {
    return abandon(pathError("chmod", destination, errno));
  }
  auto committed = z.file->commit();
  if (!committed) {
    return abandon(committed.error());
  }
  return {};
}

void ZipFile::removeStaleTemporaries(const fs::path& destination) {
  fs::path folder = destination.parent_path();
  if (folder.empty()) {
    folder = ".";
  }
  std::string prefix = "." + destination.filename().string() + ".";
  constexpr std::string_view kSuffix = ".part";
  constexpr std::size_t kDigits = 16;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name.size() != prefix.size() + kDigits + kSuffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(kSuffix)) {
      continue;
    }
    std::string_view digits = name.substr(prefix.size(), kDigits);
    if (!std::all_of(digits.begin(), digits.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); })) {
      continue;
    }
    fs::path path = folder / name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      ::unlink(path.c_str());
    }
  }
  ::closedir(dir);
}

} // namespace qm::zip
