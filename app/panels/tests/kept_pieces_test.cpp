// The store of kept panel pieces: a key is the same piece only when every
// input is the same, and past the budget the pieces used longest ago go,
// never one the current paint uses.
#include "kept_pieces.h"

#include <gtest/gtest.h>

#include <string>

namespace kept_pieces_test {

KeptPiece Sized(size_t pixels, int32_t x = 0) {
  KeptPiece p;
  p.x = x;
  p.pixels.assign(pixels, 0xFF000000u);
  return p;
}

TEST(PieceKey, EveryInputAndItsOrderTellPiecesApart) {
  const auto key = [](const char* what, int a, float b, const std::wstring& text) {
    PieceKey k(what);
    k.Add(a).Add(b).Add(text);
    return k.bytes();
  };
  const std::string base = key("caption", 1, 2.0f, L"STOP");
  EXPECT_EQ(base, key("caption", 1, 2.0f, L"STOP"));
  EXPECT_NE(base, key("button", 1, 2.0f, L"STOP"));
  EXPECT_NE(base, key("caption", 2, 2.0f, L"STOP"));
  EXPECT_NE(base, key("caption", 1, 2.5f, L"STOP"));
  EXPECT_NE(base, key("caption", 1, 2.0f, L"DUR"));
  // Texts carry their length: "ab" + "c" is not "a" + "bc".
  EXPECT_NE(PieceKey("x").Add(std::wstring(L"ab")).Add(std::wstring(L"c")).bytes(),
            PieceKey("x").Add(std::wstring(L"a")).Add(std::wstring(L"bc")).bytes());
}

TEST(KeptPieceStore, FindsWhatWasKeptAndReplacesAPieceKeptAgain) {
  KeptPieceStore store(1 << 20);
  const PieceKey key = PieceKey("a").Add(1);
  EXPECT_EQ(store.Find(key), nullptr);
  store.Keep(key, Sized(10, 5));
  ASSERT_NE(store.Find(key), nullptr);
  EXPECT_EQ(store.Find(key)->x, 5);
  store.Keep(key, Sized(20, 7));
  EXPECT_EQ(store.Count(), 1u);
  EXPECT_EQ(store.Find(key)->x, 7);
  const size_t one = store.Bytes();
  store.Keep(PieceKey("b"), Sized(20));
  EXPECT_EQ(store.Bytes(), 2 * one) << "replacing counts the new piece's bytes only";
  store.Clear();
  EXPECT_EQ(store.Count(), 0u);
  EXPECT_EQ(store.Bytes(), 0u);
}

TEST(KeptPieceStore, PastTheBudgetTheLeastRecentlyUsedGoNeverOneOfThisPaint) {
  // Each piece 1000 pixels (some 4 KB): the budget holds three.
  KeptPieceStore store(3 * (4000 + 64));
  const PieceKey a("a"), b("b"), c("c"), d("d"), e("e"), f("f");
  store.Keep(a, Sized(1000));
  store.NextPaint();
  store.Keep(b, Sized(1000));
  store.NextPaint();
  store.Keep(c, Sized(1000));
  store.NextPaint();
  ASSERT_NE(store.Find(a), nullptr);  // a used again: b is now the oldest
  store.Keep(d, Sized(1000));
  EXPECT_EQ(store.Find(b), nullptr);
  EXPECT_NE(store.Find(a), nullptr);
  EXPECT_NE(store.Find(c), nullptr);
  EXPECT_NE(store.Find(d), nullptr);
  // A paint that needs more than the budget keeps all it drew.
  store.NextPaint();
  for (const PieceKey* k : {&a, &c, &d, &e, &f}) {
    if (!store.Find(*k)) store.Keep(*k, Sized(1000));
  }
  EXPECT_EQ(store.Count(), 5u);
  for (const PieceKey* k : {&a, &c, &d, &e, &f}) EXPECT_NE(store.Find(*k), nullptr);
}

}  // namespace kept_pieces_test
