// Text layout of ConfigQ7.xml: the writer's six lines and a reader that
// takes any text apart without trusting it. No files, no state; never
// throws. Any thread.
#include "config_format.h"

#include "password_hash.h"

#include <charconv>
#include <limits>

namespace {

// The writer ends each line with CR LF, while ParseConfigText splits at LF and drops a CR before
// it, so text with bare LF reads the same.
constexpr std::string_view kLineEnd = "\r\n";

template <typename T>
void AppendNumber(std::string& out, std::string_view name, T value) {
  // The longest number written here is a uint64_t of 20 digits, so to_chars cannot run out of room
  // and r.ec needs no check. It adds no terminating null; the length comes from r.ptr.
  char digits[24];
  const auto r = std::to_chars(digits, digits + sizeof digits, value);
  AppendXmlAttribute(out, name, std::string_view(digits, static_cast<size_t>(r.ptr - digits)));
}

std::string IndexedName(char letter, int n) {
  std::string name(1, letter);
  name += std::to_string(n);
  return name;
}

// An explicit list rather than isspace, which depends on the locale and is undefined for negative
// char values.
bool IsCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The value of name="..." in line: behind the first occurrence of name=" up
// to the next quote; empty optional when the name or the closing quote is missing.
std::optional<std::string_view> FindAttribute(std::string_view line, std::string_view name) {
  // The =" in the key keeps B1 from matching B10. No blank is required before the name, so an
  // attribute added to a line must not end in the name of another one there.
  std::string key(name);
  key += "=\"";
  const size_t at = line.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  const size_t begin = at + key.size();
  const size_t end = line.find('"', begin);
  if (end == std::string_view::npos) return std::nullopt;
  return line.substr(begin, end - begin);
}

// Leading blanks, an optional sign and at least one digit; the digits end at
// the first other character. magnitude gets the digits' value, capped just
// above limit so that an overlong number reads as out of range.
bool ReadLeadingNumber(std::string_view value, bool* negative, uint64_t* magnitude, uint64_t limit) {
  size_t i = 0;
  while (i < value.size() && IsCSpace(value[i])) ++i;
  *negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) {
    *negative = value[i] == '-';
    ++i;
  }
  const size_t first_digit = i;
  uint64_t m = 0;
  bool over = false;
  while (i < value.size() && value[i] >= '0' && value[i] <= '9') {
    const uint64_t d = static_cast<uint64_t>(value[i] - '0');
    // Tests m * 10 + d > limit without overflowing. With limit 2147483648 and m = 214748364, a
    // next digit 8 is still accepted, while 9 gives (limit - 9) / 10 = 214748363 and sets over.
    // Once set, over stays set, whatever digits follow.
    if (m > (limit - d) / 10) over = true;
    else m = m * 10 + d;
    ++i;
  }
  // Blanks or a sign alone fail here, and magnitude is then left unwritten.
  if (i == first_digit || over) return false;
  *magnitude = m;
  return true;
}

// A value that does not convert raises bad but leaves in slot what an earlier line put there.
// Nothing here lowers bad again, so a later good value does not undo it.
template <typename T>
void Take(std::optional<T>& slot, std::optional<T> value, bool found, bool& bad) {
  if (!found) return;
  if (value) slot = value;
  else bad = true;
}

}  // namespace

std::optional<int32_t> ReadConfigInt32(std::string_view value) {
  bool negative = false;
  uint64_t m = 0;
  // One above the int32_t maximum, so that -2147483648 gets through; the positive 2147483648 is
  // refused further down.
  const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) + 1;
  if (!ReadLeadingNumber(value, &negative, &m, limit)) return std::nullopt;
  // Negated in 64 bits because 2147483648 itself does not fit an int32_t.
  if (negative) return static_cast<int32_t>(-static_cast<int64_t>(m));
  if (m > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return std::nullopt;
  return static_cast<int32_t>(m);
}

std::optional<uint64_t> ReadConfigUint64(std::string_view value) {
  bool negative = false;
  uint64_t m = 0;
  if (!ReadLeadingNumber(value, &negative, &m, std::numeric_limits<uint64_t>::max())) return std::nullopt;
  // Refuses even "-0", since the sign alone decides.
  if (negative) return std::nullopt;
  return m;
}

// PasswordHash may be absent, because the writer leaves it out when there is none; a malformed one
// still fails through BadValue.
bool ConfigParse::Complete() const {
  if (BadValue || !ClosingTag) return false;
  if (!IsDarkMode || !Language || !TotalMachMs || !MachRunMs || !PartCount) return false;
  for (int n = 0; n < kSettingsCount; ++n)
    if (!Flags[n] || !Values[n]) return false;
  return true;
}

std::string FormatConfigText(const ConfigRecord& r) {
  std::string out;
  // With one-digit values and no hash the text is 1784 characters, so this usually saves regrowth;
  // longer values just let the string grow.
  out.reserve(2048);
  out += "<?xml";
  AppendXmlAttribute(out, "version", "1.0");
  AppendXmlAttribute(out, "encoding", "utf-8");
  out += "?>";
  out += kLineEnd;
  out += "<PlenarSettings>";
  out += kLineEnd;

  out += "    <Interface";
  AppendNumber(out, "IsDarkMode", r.IsDarkMode ? 1 : 0);
  AppendNumber(out, "Language", r.Language);
  out += " />";
  out += kLineEnd;

  out += "    <Counters";
  AppendNumber(out, "TotalMachMs", r.Counters.TotalMachMs);
  AppendNumber(out, "MachRunMs", r.Counters.MachRunMs);
  AppendNumber(out, "PartCount", r.Counters.PartCount);
  out += " />";
  out += kLineEnd;

  // All 200 values must stay on the line that holds <Settings, because the reader looks for
  // attributes only in the line with the element marker.
  out += "    <Settings";
  for (int n = 0; n < kSettingsCount; ++n) AppendNumber(out, IndexedName('B', n), r.Flags[n] ? 1 : 0);
  for (int n = 0; n < kSettingsCount; ++n) AppendNumber(out, IndexedName('I', n), r.Values[n]);
  if (!r.PasswordHash.empty()) AppendXmlAttribute(out, "PasswordHash", r.PasswordHash);
  out += " />";
  out += kLineEnd;

  out += "</PlenarSettings>";
  out += kLineEnd;
  return out;
}

ConfigParse ParseConfigText(std::string_view text) {
  ConfigParse p;
  // Built once, on the first call; the language makes that initialisation thread-safe, and the
  // names are only read afterwards.
  static const auto names = [] {
    std::array<std::array<std::string, kSettingsCount>, 2> n;
    for (int i = 0; i < kSettingsCount; ++i) {
      n[0][i] = IndexedName('B', i);
      n[1][i] = IndexedName('I', i);
    }
    return n;
  }();

  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // For a last line without LF this lands past the end of text and stops the loop.
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    if (line.find("</PlenarSettings>") != std::string_view::npos) p.ClosingTag = true;

    // The element checks are independent of each other, so a text with all elements on one line is
    // read too.
    if (line.find("Interface") != std::string_view::npos) {
      if (auto v = FindAttribute(line, "IsDarkMode")) {
        auto n = ReadConfigInt32(*v);
        // Only 1 means dark: "2" gives false here, while the B flags below take any nonzero number
        // as true.
        Take(p.IsDarkMode, n ? std::optional<bool>(*n == 1) : std::nullopt, true, p.BadValue);
      }
      if (auto v = FindAttribute(line, "Language")) Take(p.Language, ReadConfigInt32(*v), true, p.BadValue);
    }

    if (line.find("<Counters") != std::string_view::npos) {
      if (auto v = FindAttribute(line, "TotalMachMs")) Take(p.TotalMachMs, ReadConfigUint64(*v), true, p.BadValue);
      if (auto v = FindAttribute(line, "MachRunMs")) Take(p.MachRunMs, ReadConfigUint64(*v), true, p.BadValue);
      if (auto v = FindAttribute(line, "PartCount")) Take(p.PartCount, ReadConfigInt32(*v), true, p.BadValue);
    }

    if (line.find("<Settings") != std::string_view::npos) {
      for (int n = 0; n < kSettingsCount; ++n) {
        if (auto v = FindAttribute(line, names[0][n])) {
          auto x = ReadConfigInt32(*v);
          Take(p.Flags[n], x ? std::optional<bool>(*x != 0) : std::nullopt, true, p.BadValue);
        }
        if (auto v = FindAttribute(line, names[1][n])) Take(p.Values[n], ReadConfigInt32(*v), true, p.BadValue);
      }
      // An empty value is stored as a present but empty string, distinct from a missing attribute.
      if (auto v = FindAttribute(line, "PasswordHash")) {
        // A hash that is not of our form would lock the settings for good.
        if (v->empty() || IsPasswordHashText(*v)) p.PasswordHash = std::string(*v);
        else p.BadValue = true;
      }
    }
  }
  return p;
}

void AppendXmlAttribute(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  // Nothing is escaped, so a quote inside value would end it early when read back.
  out += value;
  out += '"';
}

std::optional<std::string_view> FindXmlAttribute(std::string_view line, std::string_view name) {
  std::string key = " ";
  key += name;
  key += "=\"";
  const size_t at = line.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  const size_t begin = at + key.size();
  const size_t end = line.find('"', begin);
  if (end == std::string_view::npos) return std::nullopt;
  // The result points into line and is valid only as long as the text behind it.
  return line.substr(begin, end - begin);
}
