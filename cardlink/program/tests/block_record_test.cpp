/*
 * Pins the memory layout of BlockRecord by comparing the offset and size of its fields, as the
 * compiler laid them out, with literal numbers. A table holds one row per field, reserved gaps
 * included, and a loop checks the rows while adding up their sizes. That sum must then equal the
 * size of the whole record, which ties the table to the structure: neither a field without a row
 * nor hidden padding can go unnoticed.
 */
#include "block_record.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

// The record is copied byte for byte by the operator program: every field
// must sit where its copies expect it.
TEST(BlockRecord, EveryFieldSitsAtItsOffset) {
  // Each row pairs a measured value with its literal, offset first and then size. The literals are
  // written out rather than derived from the previous row, so a field that grows or moves cannot
  // carry its expectation along with it. Rows follow memory order, and each expected offset is the
  // previous offset plus the previous size: Reserved88 starts at 88 and takes 20 bytes, so Plane
  // sits at 108.
  struct Field {
    const char* name;
    size_t offset, expected, size, expected_size;
  } fields[] = {
      {"Kind", offsetof(BlockRecord, Kind), 0, sizeof(BlockRecord::Kind), 1},
      {"Mode", offsetof(BlockRecord, Mode), 1, sizeof(BlockRecord::Mode), 1},
      {"MCode", offsetof(BlockRecord, MCode), 2, sizeof(BlockRecord::MCode), 1},
      {"Reserved3", offsetof(BlockRecord, Reserved3), 3, sizeof(BlockRecord::Reserved3), 1},
      {"Spindle", offsetof(BlockRecord, Spindle), 4, sizeof(BlockRecord::Spindle), 2},
      {"Reserved6", offsetof(BlockRecord, Reserved6), 6, sizeof(BlockRecord::Reserved6), 2},
      {"Feed", offsetof(BlockRecord, Feed), 8, sizeof(BlockRecord::Feed), 8},
      {"Reserved16", offsetof(BlockRecord, Reserved16), 16, sizeof(BlockRecord::Reserved16), 8},
      {"X", offsetof(BlockRecord, X), 24, sizeof(BlockRecord::X), 8},
      {"Y", offsetof(BlockRecord, Y), 32, sizeof(BlockRecord::Y), 8},
      {"Z", offsetof(BlockRecord, Z), 40, sizeof(BlockRecord::Z), 8},
      {"A", offsetof(BlockRecord, A), 48, sizeof(BlockRecord::A), 8},
      {"B", offsetof(BlockRecord, B), 56, sizeof(BlockRecord::B), 8},
      {"I", offsetof(BlockRecord, I), 64, sizeof(BlockRecord::I), 8},
      {"J", offsetof(BlockRecord, J), 72, sizeof(BlockRecord::J), 8},
      {"K", offsetof(BlockRecord, K), 80, sizeof(BlockRecord::K), 8},
      {"Reserved88", offsetof(BlockRecord, Reserved88), 88, sizeof(BlockRecord::Reserved88), 20},
      {"Plane", offsetof(BlockRecord, Plane), 108, sizeof(BlockRecord::Plane), 1},
      {"Reserved109", offsetof(BlockRecord, Reserved109), 109, sizeof(BlockRecord::Reserved109), 3},
      {"Radius", offsetof(BlockRecord, Radius), 112, sizeof(BlockRecord::Radius), 8},
      {"Tool", offsetof(BlockRecord, Tool), 120, sizeof(BlockRecord::Tool), 4},
      {"LengthOffset", offsetof(BlockRecord, LengthOffset), 124, sizeof(BlockRecord::LengthOffset), 4},
      {"DiameterOffset", offsetof(BlockRecord, DiameterOffset), 128, sizeof(BlockRecord::DiameterOffset), 4},
      {"DirX", offsetof(BlockRecord, DirX), 132, sizeof(BlockRecord::DirX), 1},
      {"DirY", offsetof(BlockRecord, DirY), 133, sizeof(BlockRecord::DirY), 1},
      {"DirZ", offsetof(BlockRecord, DirZ), 134, sizeof(BlockRecord::DirZ), 1},
      {"Reserved135", offsetof(BlockRecord, Reserved135), 135, sizeof(BlockRecord::Reserved135), 1},
      {"TargetStepsX", offsetof(BlockRecord, TargetStepsX), 136, sizeof(BlockRecord::TargetStepsX), 4},
      {"TargetStepsY", offsetof(BlockRecord, TargetStepsY), 140, sizeof(BlockRecord::TargetStepsY), 4},
      {"TargetStepsZ", offsetof(BlockRecord, TargetStepsZ), 144, sizeof(BlockRecord::TargetStepsZ), 4},
      {"StepCount", offsetof(BlockRecord, StepCount), 148, sizeof(BlockRecord::StepCount), 4},
      {"AccelRamp", offsetof(BlockRecord, AccelRamp), 152, sizeof(BlockRecord::AccelRamp), 4},
      {"DecelRamp", offsetof(BlockRecord, DecelRamp), 156, sizeof(BlockRecord::DecelRamp), 4},
      {"NominalRate", offsetof(BlockRecord, NominalRate), 160, sizeof(BlockRecord::NominalRate), 2},
      {"EntryRate", offsetof(BlockRecord, EntryRate), 162, sizeof(BlockRecord::EntryRate), 2},
      {"ExitRate", offsetof(BlockRecord, ExitRate), 164, sizeof(BlockRecord::ExitRate), 2},
      {"Reserved166", offsetof(BlockRecord, Reserved166), 166, sizeof(BlockRecord::Reserved166), 2},
      {"BlockNumber", offsetof(BlockRecord, BlockNumber), 168, sizeof(BlockRecord::BlockNumber), 4},
      {"Reserved172", offsetof(BlockRecord, Reserved172), 172, sizeof(BlockRecord::Reserved172), 4},
  };
  // Bytes claimed by the rows so far, taken from the measured sizes and not from the expected
  // ones.
  size_t covered = 0;
  for (const Field& f : fields) {
    // EXPECT lets the loop go on after a mismatch, so one run names every displaced field. A
    // 4-byte field inserted before Tool, for example, would report Tool and the fields after it.
    EXPECT_EQ(f.offset, f.expected) << f.name;
    EXPECT_EQ(f.size, f.expected_size) << f.name;
    covered += f.size;
  }
  // Padding added by the compiler belongs to no field, so it would make the sum fall short of
  // sizeof.
  EXPECT_EQ(covered, sizeof(BlockRecord));  // no byte unaccounted for
  // The sum alone would still match if a field and its row were added together; the fixed total
  // catches that.
  EXPECT_EQ(sizeof(BlockRecord), 176u);
}

}  // namespace
