// Whole-file writes through a checked temporary file and a replacing rename,
// and whole-file reads. Owns no state. The rename and the flush to the disk
// are the only platform calls, kept here. Any thread.
#include "atomic_file.h"

#include <cstdio>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

FILE* OpenFile(const fs::path& path, bool write) {
#ifdef _WIN32
  return _wfopen(path.c_str(), write ? L"wb" : L"rb");
#else
  return std::fopen(path.c_str(), write ? "wb" : "rb");
#endif
}

// Pushes the written bytes to the disk, so that the rename never points the
// name at data still in a cache when the power fails.
bool FlushToDisk(FILE* f) {
  if (std::fflush(f) != 0) return false;
#ifdef _WIN32
  return _commit(_fileno(f)) == 0;
#else
  return fsync(fileno(f)) == 0;
#endif
}

fs::path WithSuffix(const fs::path& path, const char* suffix) {
  fs::path result = path;
  result += suffix;
  return result;
}

void RemoveQuietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

}  // namespace

bool PlatformRenameReplacing(const fs::path& from, const fs::path& to) {
#ifdef _WIN32
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
  return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

fs::path AtomicTempPath(const fs::path& path) { return WithSuffix(path, ".tmp"); }

fs::path AtomicBackupPath(const fs::path& path) { return WithSuffix(path, ".bak"); }

AtomicWriteResult WriteFileAtomically(const fs::path& path, std::string_view bytes, bool keep_backup,
                                      FileRenamer rename) {
  const fs::path temp = AtomicTempPath(path);
  FILE* f = OpenFile(temp, true);
  if (f == nullptr) return AtomicWriteResult::TempWriteFailed;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const bool flushed = written && FlushToDisk(f);
  const bool closed = std::fclose(f) == 0;
  if (!written || !flushed || !closed) {
    RemoveQuietly(temp);
    return AtomicWriteResult::TempWriteFailed;
  }

  std::string back;
  if (!ReadWholeFile(temp, &back, bytes.size() + 1) || back != bytes) {
    RemoveQuietly(temp);
    return AtomicWriteResult::VerifyFailed;
  }

  if (keep_backup && PathExists(path)) {
    std::error_code ec;
    fs::copy_file(path, AtomicBackupPath(path), fs::copy_options::overwrite_existing, ec);
  }

  if (rename == nullptr || !rename(temp, path)) {
    RemoveQuietly(temp);
    return AtomicWriteResult::RenameFailed;
  }
  return AtomicWriteResult::Ok;
}

bool ReadWholeFile(const fs::path& path, std::string* bytes, size_t max_bytes) {
  bytes->clear();
  FILE* f = OpenFile(path, false);
  if (f == nullptr) return false;
  char buffer[16384];
  bool ok = true;
  for (;;) {
    const size_t n = std::fread(buffer, 1, sizeof buffer, f);
    if (n > 0) {
      if (bytes->size() + n > max_bytes) {
        ok = false;
        break;
      }
      bytes->append(buffer, n);
    }
    if (n < sizeof buffer) {
      ok = std::ferror(f) == 0;
      break;
    }
  }
  std::fclose(f);
  if (!ok) bytes->clear();
  return ok;
}

bool PathExists(const fs::path& path) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (st.type() == fs::file_type::not_found) return false;
  if (ec) return true;  // something is there that cannot be examined
  return fs::exists(st);
}
