// The developer-mode check of the embedded card firmware, apart from the
// platform: the walk up from the program's folder to the project folder
// that holds the firmware header, and the decision of what a developer HEX
// at the fixed path means for this run (the firmware source, the version
// date, the note the FIRMWARE page logs). File existence comes in through
// a predicate, so the walk runs natively over any path. GUI thread, at start-up.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The Debug build output of the card firmware project on a developer's machine.
inline constexpr const wchar_t* kDeveloperHexPath = L"C:\\TALVEX_CNC\\kart\\Plenar Q7\\Plenar Q7\\Debug\\Plenar Q7.hex";

// How many folders the walk looks at: the program's own and five above it.
inline constexpr int kProjectFolderSearchDepth = 6;

// The project folder for the program at exe_path (trailing separator
// included), or empty: the program's folder or one of its five nearest
// ancestors holding the project file, or that folder's "Orvik_V6"
// subfolder holding it. Either separator counts; the subfolder is joined
// with the separator the path uses.
std::wstring FindProjectFolderFrom(const std::wstring& exe_path,
                                   const std::function<bool(const std::wstring&)>& exists);

// Whether a file or folder of that name exists (its attributes can be read).
bool PathExists(const std::wstring& path);

struct DeveloperFirmwareCheck {
  // The installation's developer switch (Installation.xml DeveloperMode);
  // off, nothing is looked at, whatever lies at the fixed path.
  bool Enabled = false;
  std::wstring HexPath = kDeveloperHexPath;
  uint32_t EmbeddedLength = 0;  // FWIMG_LEN
  uint32_t EmbeddedCrc32 = 0;   // FWIMG_CRC32
  int32_t Language = 0;         // the reader's and the generator's messages: 1 English, else Turkish
  std::function<bool(const std::wstring&)> Exists = PathExists;
  std::function<std::wstring()> FindProjectFolder;  // empty result: none
};

// Clears the developer note; when developer mode is on and the HEX exists,
// is complete and differs from the embedded image, switches this run's
// firmware source to it (SelectedHexPath,
// UseEmbeddedFirmware cleared, DeveloperHexDate) and regenerates the header
// in the project folder. Every outcome worth telling becomes the note
// (Turkish in either language); nothing is shown and nothing fails.
void RunDeveloperFirmwareCheck(const DeveloperFirmwareCheck& check);
