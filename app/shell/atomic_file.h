// Writing a data file so that a crash or power loss mid-write never leaves a
// cut file: the bytes go to a temporary file in the same folder, are read
// back and compared, and the temporary file is then renamed over the old one,
// optionally keeping the previous file as "<name>.bak". Used for ConfigQ7.xml,
// RecentFiles.xml and ToolChange.xml. Any thread; no state.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

enum class AtomicWriteResult {
  Ok,
  TempWriteFailed,  // the temporary file could not be created or written
  VerifyFailed,     // what was read back differs from what was written
  RenameFailed,     // the rename over the old file failed; the old file is unchanged
};

// Renames from over to (replacing to); true on success. Tests pass their own.
using FileRenamer = bool (*)(const std::filesystem::path& from, const std::filesystem::path& to);

// The platform's replacing rename (MoveFileEx with replace and write-through
// on Windows, rename(2) elsewhere).
bool PlatformRenameReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// The temporary file's name beside path: "<name>.tmp".
std::filesystem::path AtomicTempPath(const std::filesystem::path& path);

// The backup's name beside path: "<name>.bak".
std::filesystem::path AtomicBackupPath(const std::filesystem::path& path);

// Writes bytes to path as described above. keep_backup copies the existing
// file to "<name>.bak" before it is replaced (a failed copy does not stop the
// write). On any failure the temporary file is removed and the old file stays.
AtomicWriteResult WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                                      bool keep_backup, FileRenamer rename = PlatformRenameReplacing);

// Reads a whole file into bytes (any line length); false when it cannot be
// opened or read, or is larger than max_bytes. Never throws.
bool ReadWholeFile(const std::filesystem::path& path, std::string* bytes,
                   size_t max_bytes = 64u * 1024u * 1024u);

// Whether something exists at path (false also when that cannot be told). Never throws.
bool PathExists(const std::filesystem::path& path);
