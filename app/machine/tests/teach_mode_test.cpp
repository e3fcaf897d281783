/*
 * Checks the taught program: a list of text lines, an insertion cursor and the tool path derived
 * from them. Recording turns the live work position into a G0 or G1 line at the cursor, and a
 * rebuild parses the lines into path points. The list, cursor and path are shared global state, so
 * the fixture resets them around each test. The last tests cover the exported text and its write
 * to disk.
 */
#include "teach_mode.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "atomic_file.h"
#include "machine_state.h"
#include "ui_texts.h"

namespace {

class TeachMode : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    ResetTeachStateForTest();
    ResetMachineStateForTest();
    ApplyUiLanguage(1);
  }
  // Replacing the list directly bypasses the recording calls, so the path has to be rebuilt before
  // a test reads it.
  static void Lines(std::vector<std::wstring> lines) {
    TeachLines() = std::move(lines);
    RebuildTeachPath();
  }
  // Needs the card link marked connected first, since recording is refused otherwise.
  static void Record(float x, float y, float z, bool rapid = true) {
    LivePositions().Work[0] = x;
    LivePositions().Work[1] = y;
    LivePositions().Work[2] = z;
    std::wstring error;
    ASSERT_TRUE(TeachRecordPoint(rapid, error)) << std::string(error.begin(), error.end());
  }
};

TEST_F(TeachMode, RecordingsFollowTheCursor) {
  CardLinkState().Connected = true;
  Record(1, 0, 0);
  Record(2, 0, 0);
  Record(3, 0, 0);
  EXPECT_EQ(TeachLines(), (std::vector<std::wstring>{L"G0 X1.000 Y0.000 Z0.000", L"G0 X2.000 Y0.000 Z0.000",
                                                     L"G0 X3.000 Y0.000 Z0.000"}));
  EXPECT_EQ(TeachCursor(), 2);
  // New lines go in after the cursor, which then moves onto them: from 0 the two records land at
  // indexes 1 and 2, so the cursor ends at 2.
  TeachCursor() = 0;
  Record(12.5f, -3, 5, false);
  Record(4, 0, 0, false);
  EXPECT_EQ(TeachLines(), (std::vector<std::wstring>{L"G0 X1.000 Y0.000 Z0.000", L"G1 X12.500 Y-3.000 Z5.000",
                                                     L"G1 X4.000 Y0.000 Z0.000", L"G0 X2.000 Y0.000 Z0.000",
                                                     L"G0 X3.000 Y0.000 Z0.000"}));
  EXPECT_EQ(TeachCursor(), 2);
  TeachCursor() = 99;  // beyond the end: appended
  InsertTeachLine(L"F1500 S12000");
  EXPECT_EQ(TeachLines().back(), L"F1500 S12000");
  EXPECT_EQ(TeachCursor(), 5);
}

TEST_F(TeachMode, RecordingWithoutTheCardIsRefused) {
  std::wstring error;
  EXPECT_FALSE(TeachRecordPoint(true, error));
  EXPECT_EQ(error, L"Card not connected: position cannot be read.");
  EXPECT_TRUE(TeachLines().empty());
  EXPECT_EQ(TeachCursor(), -1);
  ApplyUiLanguage(0);
  EXPECT_FALSE(TeachRecordPoint(false, error));
  EXPECT_EQ(error, L"Kart bağlı değil: konum okunamıyor.");
}

struct Point {
  double x, y, z;
  int g, line;
};

void ExpectPoints(const std::vector<Point>& expected) {
  const std::vector<TeachPathPoint>& got = TeachPathPoints();
  // A size mismatch must end the helper here, as the loop indexes both lists by the same i.
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_DOUBLE_EQ(got[i].X, expected[i].x);
    EXPECT_DOUBLE_EQ(got[i].Y, expected[i].y);
    EXPECT_DOUBLE_EQ(got[i].Z, expected[i].z);
    EXPECT_EQ(got[i].G, expected[i].g);
    EXPECT_EQ(got[i].Line, expected[i].line);
  }
}

TEST_F(TeachMode, PathCarriesModalGAndCoordinates) {
  Lines({L"G0 X10 Y10 Z5", L"F1500 S12000", L"G1 Z-1", L"X50"});
  // The F/S line yields no point, so the source line jumps from 0 to 2; X50 inherits Y10, Z-1 and
  // G1.
  ExpectPoints({{10, 10, 5, 0, 0}, {10, 10, -1, 1, 2}, {50, 10, -1, 1, 3}});

  Lines({L"X5 Y5", L"g1 z-2", L"G0 X7"});
  // With no G seen yet, X5 Y5 makes no point, but its coordinates carry into the g1 line.
  ExpectPoints({{5, 5, -2, 1, 1}, {7, 5, -2, 0, 2}});

  Lines({L"G1 X1", L"G2 X3", L"X5 (comment X9) Y2", L"X6 ; X8", L"G0X1Y2Z3"});
  // G2 comes out as a G1 point, and words in parentheses or after a semicolon are ignored.
  ExpectPoints({{1, 0, 0, 1, 0}, {3, 0, 0, 1, 1}, {5, 2, 0, 1, 2}, {6, 2, 0, 1, 3}, {1, 2, 3, 0, 4}});

  // A letter without a number is skipped; so is a number that is no number.
  Lines({L"G0 X", L"G1 X nan Y 4", L"M3 S100", L""});
  // X keeps 0 because nan is rejected, while "Y 4" is read across the space.
  ExpectPoints({{0, 4, 0, 1, 1}});

  Lines({});
  EXPECT_TRUE(TeachPathPoints().empty());
}

TEST_F(TeachMode, FileTextIsEightBitWithCrLfAndM30) {
  EXPECT_EQ(TeachProgramFileText({L"G0 X0.000 Y0.000 Z5.000"}),
            "(TALVEX Plenar Q7 - Ogrenme Modu)\r\nG90\r\nG0 X0.000 Y0.000 Z5.000\r\nM30\r\n");
  // Ç and ş each become one question mark, and the blank line is kept.
  EXPECT_EQ(TeachProgramFileText({L"(Çizgi şekli)", L"", L"G1 X1"}),
            "(TALVEX Plenar Q7 - Ogrenme Modu)\r\nG90\r\n(?izgi ?ekli)\r\n\r\nG1 X1\r\nM30\r\n");
  EXPECT_EQ(TeachProgramFileText({}), "(TALVEX Plenar Q7 - Ogrenme Modu)\r\nG90\r\nM30\r\n");
}

TEST_F(TeachMode, FileIsWrittenWholeOrNotAtAll) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "orvik-h6-teach-test";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::filesystem::path file = dir / "sample.nc";
  TeachLines() = {L"G0 X0.000 Y0.000 Z5.000"};
  ASSERT_TRUE(WriteTeachProgramFile(file));
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(file, &bytes));
  EXPECT_EQ(bytes, TeachProgramFileText(TeachLines()));
  EXPECT_FALSE(PathExists(AtomicTempPath(file)));

  // A missing parent folder makes the write fail rather than being created.
  EXPECT_FALSE(WriteTeachProgramFile(dir / "missing" / "sample.nc"));
  EXPECT_FALSE(PathExists(dir / "missing"));
  std::filesystem::remove_all(dir);
}

}  // namespace
