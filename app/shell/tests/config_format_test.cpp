/*
 * Checks that FormatConfigText and ParseConfigText agree on the settings text, and how the parser
 * treats hand-edited and damaged input. The parser fills one optional per attribute, so a test can
 * ask for Complete() or look at single fields. The damage cases built from SampleRecord change one
 * spot of a good text, which makes that spot the reason for the result. Tests that go on to read
 * many fields assert Complete() first, because dereferencing an empty optional is undefined.
 */
#include "config_format.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Fills the record with a pattern that exposes shifted or swapped fields: flags 1, 4, 7 and so on
// are set, and values run 7, -1007, 2007, -3007. The ReplaceOnce calls below search for these
// exact numbers, such as I3="-3007", so a change here must be carried over there. The first
// counter lies above 2^32 to expose a cut to 32 bits.
ConfigRecord SampleRecord() {
  ConfigRecord r;
  r.IsDarkMode = false;
  r.Language = 1;
  r.Counters = {5000000000ull, 123456789ull, -3};
  for (int n = 0; n < kSettingsCount; ++n) {
    r.Flags[n] = (n % 3) == 1;
    r.Values[n] = (n % 2 ? -1 : 1) * (n * 1000 + 7);
  }
  r.Values[7] = 2147483647;
  // Written as a subtraction because 2147483648 does not fit a 32-bit int, so the plain negative
  // literal would have a wider type.
  r.Values[8] = -2147483647 - 1;
  return r;
}

// Replaces the first match. A pattern that is not found fails the test, since the caller would
// otherwise go on with undamaged text and draw a wrong conclusion from it.
std::string ReplaceOnce(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

}  // namespace

TEST(ConfigFormat, SixLinesInTheFixedLayout) {
  ConfigRecord r;
  r.Flags[1] = true;
  r.Values[0] = 200;
  r.Values[99] = -5;
  const std::string text = FormatConfigText(r);
  const std::string settings_start = "    <Settings B0=\"0\" B1=\"1\" B2=\"0\"";
  // rfind with start position 0 can match at the very beginning only, so this is a test for a
  // prefix. It also pins the defaults of a fresh record: dark mode on, language 0.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<PlenarSettings>\r\n"
                       "    <Interface IsDarkMode=\"1\" Language=\"0\" />\r\n"
                       "    <Counters TotalMachMs=\"0\" MachRunMs=\"0\" PartCount=\"0\" />\r\n",
                       0),
            0u);
  EXPECT_NE(text.find(settings_start), std::string::npos);
  EXPECT_NE(text.find(" B99=\"0\" I0=\"200\" I1=\"0\""), std::string::npos) << "all B first, then all I";
  EXPECT_NE(text.find(" I99=\"-5\" />\r\n</PlenarSettings>\r\n"), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
  size_t lines = 0;
  // Counts CR LF pairs, and a bare LF adds nothing. The six are the declaration, the opening root,
  // Interface, Counters, Settings and the closing root.
  for (size_t i = 0; i + 1 < text.size(); ++i) lines += text[i] == '\r' && text[i + 1] == '\n';
  EXPECT_EQ(lines, 6u);
  EXPECT_EQ(text.find("PasswordHash"), std::string::npos) << "no hash held, none written";
}

TEST(ConfigFormat, WrittenTextReadsBackAttributeForAttribute) {
  ConfigRecord r = SampleRecord();
  // The hash has the full form of scheme, rounds, salt and 64 hex digits, because a malformed one
  // makes the parse incomplete.
  r.PasswordHash = "pbkdf2-sha256$1$00$" + std::string(64, 'a');
  const ConfigParse p = ParseConfigText(FormatConfigText(r));
  ASSERT_TRUE(p.Complete());
  EXPECT_EQ(*p.IsDarkMode, r.IsDarkMode);
  EXPECT_EQ(*p.Language, r.Language);
  EXPECT_EQ(*p.TotalMachMs, r.Counters.TotalMachMs);
  EXPECT_EQ(*p.MachRunMs, r.Counters.MachRunMs);
  EXPECT_EQ(*p.PartCount, r.Counters.PartCount);
  for (int n = 0; n < kSettingsCount; ++n) {
    EXPECT_EQ(*p.Flags[n], r.Flags[n]) << "B" << n;
    EXPECT_EQ(*p.Values[n], r.Values[n]) << "I" << n;
  }
  EXPECT_EQ(*p.PasswordHash, r.PasswordHash);
}

TEST(ConfigFormat, HandWrittenFileWithLfEndsAndExtraBlanksIsRead) {
  std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<PlenarSettings>\n"
                     "  <Interface   Language=\"1\" IsDarkMode=\"0\"/>\n"
                     "\t<Counters PartCount=\"12\" MachRunMs=\"5\" TotalMachMs=\"9\" />\n    <Settings";
  // The values come before the flags here, and the Interface and Counters attributes are swapped
  // too, so the reader cannot depend on the order the writer uses.
  for (int n = 0; n < kSettingsCount; ++n) text += " I" + std::to_string(n) + "=\"" + std::to_string(n) + "\"";
  for (int n = 0; n < kSettingsCount; ++n) text += " B" + std::to_string(n) + "=\"" + (n == 11 ? "2" : "0") + "\"";
  text += " />\n</PlenarSettings>";
  const ConfigParse p = ParseConfigText(text);
  ASSERT_TRUE(p.Complete());
  EXPECT_EQ(*p.Language, 1);
  EXPECT_FALSE(*p.IsDarkMode);
  EXPECT_EQ(*p.PartCount, 12);
  EXPECT_EQ(*p.Values[57], 57);
  EXPECT_TRUE(*p.Flags[11]) << "any non-zero number is true";
  EXPECT_FALSE(*p.Flags[1]) << "B1 is not found inside B11";
}

TEST(ConfigFormat, InterfaceValuesAsTheReadersTakeThem) {
  const ConfigParse dark2 = ParseConfigText("<Interface IsDarkMode=\"2\" Language=\"7\" />");
  EXPECT_FALSE(*dark2.IsDarkMode) << "only 1 means dark";
  EXPECT_EQ(*dark2.Language, 7);
  const ConfigParse two = ParseConfigText(
      "<Interface Language=\"1\" />\r\n<Interface Theme=\"x\" />\r\n<Interface Language=\"0\" />\r\n");
  // Of the three Interface lines the last gives Language 0. The middle one has no Language, and it
  // must not clear the 1 read before it.
  EXPECT_EQ(*two.Language, 0) << "a later line overrides; a line without the attribute is skipped";
}

TEST(ConfigFormat, SettingsLineWithoutB11LeavesItAbsent) {
  // B1 and I11 are present while B11 and I1 are not, so a search that matched part of a name would
  // fill the wrong field in one direction or the other.
  const ConfigParse p = ParseConfigText("    <Settings B1=\"1\" I11=\"4\" />");
  EXPECT_TRUE(*p.Flags[1]);
  EXPECT_FALSE(p.Flags[11].has_value());
  EXPECT_FALSE(p.Values[1].has_value()) << "I1 is not found inside I11";
  EXPECT_EQ(*p.Values[11], 4);
  EXPECT_FALSE(p.Complete());
}

TEST(ConfigFormat, DamagedTextsAreIncomplete) {
  const std::string whole = FormatConfigText(SampleRecord());
  struct Case {
    const char* what;
    std::string text;
  };
  // Each text lacks at least one usable attribute or the closing line. PartCount may be negative,
  // as -3 in the sample shows, but MachRunMs may not. The junk text needs its explicit length of
  // 18, since a string built from the bare pointer would end at the leading NUL and repeat the
  // empty case.
  const Case cases[] = {
      {"cut in the middle of the settings line", whole.substr(0, whole.find("I50=")) },
      {"cut before the closing line", whole.substr(0, whole.find("</PlenarSettings>"))},
      {"empty file", ""},
      {"counters line missing", ReplaceOnce(whole, "<Counters", "<Cuonters")},
      {"one attribute missing", ReplaceOnce(whole, " I57=\"", " X57=\"")},
      {"value not a number", ReplaceOnce(whole, "I3=\"-3007\"", "I3=\"abc\"")},
      {"empty value", ReplaceOnce(whole, "Language=\"1\"", "Language=\"\"")},
      {"value out of range", ReplaceOnce(whole, "I3=\"-3007\"", "I3=\"99999999999\"")},
      {"negative counter", ReplaceOnce(whole, "MachRunMs=\"123456789\"", "MachRunMs=\"-1\"")},
      {"closing quote missing", ReplaceOnce(whole, "PartCount=\"-3\" />", "PartCount=\"-3 />")},
      {"malformed password hash", ReplaceOnce(whole, " />\r\n</PlenarSettings>", " PasswordHash=\"1234\" />\r\n</PlenarSettings>")},
      {"binary junk", std::string("\0\xff\xfe<Settings B1=\"1", 18)},
  };
  for (const Case& c : cases) EXPECT_FALSE(ParseConfigText(c.text).Complete()) << c.what;
}

TEST(ConfigFormat, DamagedTextStillYieldsItsGoodAttributes) {
  const std::string whole = FormatConfigText(SampleRecord());
  // The cut falls just before the name I50, so value 49 is the last one whole and value 50 must
  // stay absent.
  const ConfigParse p = ParseConfigText(whole.substr(0, whole.find("I50=")));
  EXPECT_EQ(*p.TotalMachMs, 5000000000ull) << "the counters before the cut are usable";
  EXPECT_EQ(*p.Values[49], SampleRecord().Values[49]);
  EXPECT_FALSE(p.Values[50].has_value());
  const ConfigParse bad = ParseConfigText(ReplaceOnce(whole, "I3=\"-3007\"", "I3=\"abc\""));
  // BadValue separates an attribute that was there but unreadable from one that was missing;
  // has_value() is false for both.
  EXPECT_TRUE(bad.BadValue);
  EXPECT_FALSE(bad.Values[3].has_value());
}

TEST(ConfigFormat, OverlongLineIsReadWhole) {
  std::string whole = FormatConfigText(SampleRecord());
  // Blanks between attributes are legal, so 300000 of them make a very long line that is still
  // well formed. A reader with a fixed line buffer would lose the attributes at its end.
  whole = ReplaceOnce(whole, "<Settings", "<Settings" + std::string(300000, ' '));
  const ConfigParse p = ParseConfigText(whole);
  ASSERT_TRUE(p.Complete());
  EXPECT_EQ(*p.Values[99], SampleRecord().Values[99]);
}

TEST(ConfigFormat, NumbersReadAsTheCLibraryReadsThem) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
  };
  // Reading stops at the first character that is no digit, so "12abc" gives 12 and "1.9" gives 1.
  // A number outside the range gives no value instead of the nearest limit, and leading zeros do
  // not count towards the size.
  const Case cases[] = {
      {"0", 0},           {"-12", -12},        {"+7", 7},           {"  42", 42},
      {"12abc", 12},      {"1.9", 1},          {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},        {"2147483648", std::nullopt},
      {"", std::nullopt}, {"abc", std::nullopt}, {"-", std::nullopt}, {" - 1", std::nullopt},
      {"000000000000000000000001", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadConfigInt32(c.text), c.value) << '"' << c.text << '"';
  EXPECT_EQ(ReadConfigUint64("18446744073709551615"), 18446744073709551615ull);
  // This is 2^64, one more than the largest value that fits.
  EXPECT_EQ(ReadConfigUint64("18446744073709551616"), std::nullopt);
  EXPECT_EQ(ReadConfigUint64("-1"), std::nullopt) << "a negative time must not wrap to a huge one";
}
