// The built library's export table against the export list: every listed
// export is found under its plain name, the names the library never exports
// are absent, the DLL exports nothing else, and a few calls through pointer
// types taken from the list reach the right functions with the right
// arguments. (The types themselves are checked against the header's
// declarations at compile time, in plenar_q7.h.)
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "built_library.h"
#include "plenar_q7.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

struct ListedEntry {
  const char* name;
  bool exported;
};

const std::vector<ListedEntry>& ListedEntries() {
  static const std::vector<ListedEntry> entries = {
#define PLENAR_Q7_EXPORT(kind, result, name, parameters) {#name, std::string(#kind) != "NOT_EXPORTED"},
#include "plenar_q7_exports.inc"
  };
  return entries;
}

TEST(ExportTable, EveryListedExportIsFoundUnderItsPlainName) {
  BuiltLibrary lib;
  ASSERT_TRUE(lib.loaded()) << "the card link library was not built beside the tests";
  int exported = 0;
  for (const ListedEntry& e : ListedEntries()) {
    if (e.exported) {
      ++exported;
      EXPECT_NE(lib.Find(e.name), nullptr) << e.name << " is missing from the library";
    } else {
      EXPECT_EQ(lib.Find(e.name), nullptr) << e.name << " must stay unexported: callers take their fallback";
    }
  }
  EXPECT_EQ(exported, 96);
}

#ifdef _WIN32
// The .def file fixes the names: nothing decorated and nothing internal leaks.
TEST(ExportTable, DllExportsExactlyTheListedNames) {
  BuiltLibrary lib;
  ASSERT_TRUE(lib.loaded());
  std::vector<std::string> listed;
  for (const ListedEntry& e : ListedEntries())
    if (e.exported) listed.emplace_back(e.name);
  std::vector<std::string> exported = lib.ExportedNames();
  std::sort(listed.begin(), listed.end());
  std::sort(exported.begin(), exported.end());
  EXPECT_EQ(exported, listed);
}
#endif

TEST(ExportTable, MisspeltNamesAreNotFound) {
  BuiltLibrary lib;
  ASSERT_TRUE(lib.loaded());
  // The spellings of the interface are not to be corrected.
  for (const char* name : {"ABSOLUTE_RELATIVE_MODE", "SET_BACKLASH", "GET_XYZ_Length", "HAND_WHEEL", "move_pos"})
    EXPECT_EQ(lib.Find(name), nullptr) << name;
}

TEST(ExportTable, CallsThroughListedPointerTypesReachTheLibrary) {
  BuiltLibrary lib;
  ASSERT_TRUE(lib.loaded());
  const auto version = lib.Bind<GET_DLL_VERSION_entry>("GET_DLL_VERSION");
  const auto steps = lib.Bind<SET_STEPS_PER_MM_entry>("SET_STEPS_PER_MM");
  const auto axis = lib.Bind<GET_AXIS_STATUS_entry>("GET_AXIS_STATUS");
  const auto card = lib.Bind<GET_CARD_VERSION_entry>("GET_CARD_VERSION");
  const auto close = lib.Bind<CONNECT_TO_CLOSE_entry>("CONNECT_TO_CLOSE");
  ASSERT_TRUE(version && steps && axis && card && close);
  EXPECT_EQ(version(), 0x00010004u);
  EXPECT_EQ(steps(1600, 1600, 1600, 1600, 1600, 5, 5, 5, 5, 5), 1);
  EXPECT_EQ(axis(5), 2);
  EXPECT_EQ(axis(0), 0);
  const int card_state = card(nullptr, nullptr);
  EXPECT_TRUE(card_state >= 0 && card_state <= 2) << card_state;
  EXPECT_EQ(close(), 4);
}

// The operator program learns why a file was refused through the loaded
// library only: the report must be the one of the parse made through the
// same loaded copy (the test program links a copy of its own).
TEST(ExportTable, ParseErrorOfAMalformedNumberIsReadThroughTheLoadedLibrary) {
  BuiltLibrary lib;
  ASSERT_TRUE(lib.loaded());
  const auto parse = lib.Bind<GCODE_PARSER_entry>("GCODE_PARSER");
  const auto parse_error = lib.Bind<GCODE_PARSE_ERROR_entry>("GCODE_PARSE_ERROR");
  ASSERT_TRUE(parse && parse_error);
  const std::string bad = "export_table_bad_number.nc";
  const std::string good = "export_table_good.nc";
  {
    std::ofstream file(bad, std::ios::binary);
    file << "G0 X0\nG1 X--5\n";
  }
  {
    std::ofstream file(good, std::ios::binary);
    file << "G1 X5 F500\n";
  }
  EXPECT_EQ(parse(bad.c_str(), 0), 0);
  int line = -1, code = -1;
  double value = -1;
  EXPECT_EQ(parse_error(&line, &code, &value), 1);
  EXPECT_EQ(line, 1);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(value, 4);
  EXPECT_EQ(parse(good.c_str(), 0), 1);
  EXPECT_EQ(parse_error(&line, &code, &value), 0);
  std::remove(bad.c_str());
  std::remove(good.c_str());
}

}  // namespace
