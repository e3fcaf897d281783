// Installation.xml beside the program: what this machine's installation
// sets and the program never carries itself, in one line
//   <Installation UnlockCode="NNNN" UploadKey="32 hex digits" DeveloperMode="0"/>
// The unlock code opens the machine settings while no password is stored,
// the upload key is the boot loader's 128-bit page key, and DeveloperMode
// switches on the developer firmware check. The one reader of the file:
// attributes are found by line, like the program's other files; the key's
// value is kept out of every text this module makes. Pure but for the
// file read; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

enum class UploadKeyState {
  Absent,     // no file, no UploadKey attribute
  Malformed,  // an UploadKey that is not exactly 32 hexadecimal digits
  Present,
};

struct InstallationSettings {
  std::optional<int32_t> UnlockCode;  // exactly four digits; none when absent or malformed
  UploadKeyState KeyState = UploadKeyState::Absent;
  // The key's four 32-bit words, each written as eight digits, most
  // significant first ("0123456789ABCDEF..." gives 0x01234567 first).
  // Zero unless KeyState is Present.
  std::array<uint32_t, 4> UploadKey{};
  bool DeveloperMode = false;  // "1" only; absent or any other value is off
};

// The settings from the file's text. A line takes part when it holds
// "<Installation"; each attribute is " Name=\"value\"", the first in a line,
// and of several lines the last one holding it counts. Never throws.
InstallationSettings ParseInstallationText(std::string_view text);

// The same from the file; a missing or unreadable file gives the defaults
// (no code, no key, developer mode off).
InstallationSettings ReadInstallationFile(const std::filesystem::path& file);

// Convenience readers over ReadInstallationFile.
std::optional<int32_t> ReadInstallationUnlockCode(const std::filesystem::path& file);
// true with key set when the file holds a well-formed key; key is left zero otherwise.
bool ReadInstallationUploadKey(const std::filesystem::path& file, uint32_t key[4]);
bool ReadInstallationDeveloperMode(const std::filesystem::path& file);
