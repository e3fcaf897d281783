// The text layout of the settings file ConfigQ7.xml: building the six lines
// from a record and reading a record back out of any text, whatever it
// holds. Pure functions over plain data: no files, no state, never throw.
// Which values of a damaged text were usable is reported per attribute, so
// the callers decide what to take.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

constexpr int kSettingsCount = 100;  // B0..B99 and I0..I99

// The production counters as the file stores them. 64-bit, so that they do
// not wrap after 49 days of machine time.
struct ConfigCounters {
  uint64_t TotalMachMs = 0;  // machine switched on, ms
  uint64_t MachRunMs = 0;    // program running, ms
  int32_t PartCount = 0;     // finished parts
};

// Everything the file holds.
struct ConfigRecord {
  bool IsDarkMode = true;
  int32_t Language = 0;
  ConfigCounters Counters;
  std::array<bool, kSettingsCount> Flags{};      // B0..B99
  std::array<int32_t, kSettingsCount> Values{};  // I0..I99
  std::string PasswordHash;                      // empty: none held
};

// The six lines of the file, each ended by CR LF. The password hash, when
// held, is written as the attribute PasswordHash after I99.
std::string FormatConfigText(const ConfigRecord& record);

// What a text yielded, attribute by attribute: a value is present only when
// its attribute was found with a value that converts.
struct ConfigParse {
  std::optional<bool> IsDarkMode;
  std::optional<int32_t> Language;
  std::optional<uint64_t> TotalMachMs;
  std::optional<uint64_t> MachRunMs;
  std::optional<int32_t> PartCount;
  std::array<std::optional<bool>, kSettingsCount> Flags{};
  std::array<std::optional<int32_t>, kSettingsCount> Values{};
  std::optional<std::string> PasswordHash;  // present when the attribute is in the file and well-formed
  bool BadValue = false;     // an attribute was found whose value does not convert
  bool ClosingTag = false;   // the last line "</PlenarSettings>" was seen
  // True when the text is a whole file: every attribute present and good,
  // and the closing line there (a file cut anywhere fails this).
  bool Complete() const;
};

// Reads a text as the settings file: each line (LF or CR LF, any length) that
// contains an element marker is searched for each attribute name followed by
// =" ; the first occurrence in a line counts, later lines override earlier ones.
ConfigParse ParseConfigText(std::string_view text);

// Value conversions of the file, as the C library's string-to-number
// conversions read them (leading blanks, a sign, digits up to the first other
// character), locale-free; empty on no digits or a value out of range.
std::optional<int32_t> ReadConfigInt32(std::string_view value);
std::optional<uint64_t> ReadConfigUint64(std::string_view value);  // a minus sign is refused

// Appends ` name="value"` as the program's XML files write an attribute;
// the value is written as it is.
void AppendXmlAttribute(std::string& out, std::string_view name, std::string_view value);

// The text after the first ` name="` in line (a blank before the name, so
// that "P" is not found inside "XP") up to the next quote, as written;
// empty optional when the pattern or the closing quote is missing.
std::optional<std::string_view> FindXmlAttribute(std::string_view line, std::string_view name);
