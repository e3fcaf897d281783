// The chunked record list: appends across chunk ends, reuse after Clear,
// shrinking with ReleaseUnused, moves and runs. Four records per chunk, so
// that every boundary is met within a few records.
#include "chunk_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Small = ChunkList<int, 2>;

std::vector<int> Contents(const Small& list) {
  std::vector<int> v;
  for (uint32_t i = 0; i < list.size(); ++i) v.push_back(list[i]);
  return v;
}

std::vector<int> Sequence(int from, int count) {
  std::vector<int> v;
  for (int i = 0; i < count; ++i) v.push_back(from + i);
  return v;
}

void AppendSequence(Small& list, int from, int count) {
  for (int i = 0; i < count; ++i) list.push_back(from + i);
}

TEST(ChunkList, AppendsAcrossChunkEnds) {
  for (int count : {0, 1, 3, 4, 5, 8, 9, 17}) {
    Small list;
    AppendSequence(list, 100, count);
    EXPECT_EQ(list.size(), static_cast<uint32_t>(count));
    EXPECT_EQ(list.empty(), count == 0);
    EXPECT_EQ(Contents(list), Sequence(100, count)) << count;
    EXPECT_EQ(list.ChunkCount(), static_cast<size_t>((count + 3) / 4));
    if (count > 0) {
      EXPECT_EQ(list.back(), 100 + count - 1);
    }
  }
}

TEST(ChunkList, ClearKeepsTheChunksForTheNextProgram) {
  Small list;
  AppendSequence(list, 0, 10);
  list.Clear();
  EXPECT_EQ(list.size(), 0u);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.ChunkCount(), 3u);
  AppendSequence(list, 50, 13);
  EXPECT_EQ(Contents(list), Sequence(50, 13));
  EXPECT_EQ(list.ChunkCount(), 4u);
}

// Shrinking to a size inside a chunk, at a chunk end and to nothing: the
// list keeps the records below the size and appends after them.
TEST(ChunkList, ReleaseUnusedShrinksAndAppendsAfterTheKeptRecords) {
  struct Case {
    uint32_t keep;
    size_t chunks;
  } cases[] = {{6, 2}, {8, 2}, {0, 0}, {10, 3}, {20, 3}};
  for (const Case& c : cases) {
    Small list;
    AppendSequence(list, 0, 10);
    list.ReleaseUnused(c.keep);
    const uint32_t kept = c.keep < 10 ? c.keep : 10;
    EXPECT_EQ(list.size(), kept) << c.keep;
    EXPECT_EQ(list.ChunkCount(), c.chunks) << c.keep;
    EXPECT_EQ(Contents(list), Sequence(0, static_cast<int>(kept))) << c.keep;
    list.push_back(-1);
    list.push_back(-2);
    std::vector<int> expected = Sequence(0, static_cast<int>(kept));
    expected.push_back(-1);
    expected.push_back(-2);
    EXPECT_EQ(Contents(list), expected) << c.keep;
  }
}

TEST(ChunkList, MoveTakesTheRecordsAndLeavesAnEmptyList) {
  Small a;
  AppendSequence(a, 7, 6);
  Small b(std::move(a));
  EXPECT_EQ(Contents(b), Sequence(7, 6));
  EXPECT_EQ(a.size(), 0u);  // NOLINT(bugprone-use-after-move): the moved-from state is the point
  b.push_back(13);
  EXPECT_EQ(Contents(b), Sequence(7, 7));
  Small c;
  c = std::move(b);
  c.AppendCopies(3, 99);
  std::vector<int> expected = Sequence(7, 7);
  expected.insert(expected.end(), {99, 99, 99});
  EXPECT_EQ(Contents(c), expected);
}

TEST(ChunkList, ForRunsVisitsEachRecordOnceInChunkRuns) {
  Small list;
  AppendSequence(list, 0, 11);
  struct Run {
    int first_value;
    uint32_t count, first_index;
  };
  std::vector<Run> runs;
  list.ForRuns(2, 10, [&](int* records, uint32_t count, uint32_t first) { runs.push_back({records[0], count, first}); });
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].first_value, 2);
  EXPECT_EQ(runs[0].count, 2u);
  EXPECT_EQ(runs[1].first_index, 4u);
  EXPECT_EQ(runs[1].count, 4u);
  EXPECT_EQ(runs[2].first_index, 8u);
  EXPECT_EQ(runs[2].count, 2u);
}

}  // namespace
