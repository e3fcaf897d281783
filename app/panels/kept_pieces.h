// Pieces of a painted panel kept as pixels between paints: a caption, a
// button, a card's decoration is drawn once on a transparent bitmap and
// from then on copied, for as long as the inputs it was drawn from (its
// key) stay the same. GDI+ under Wine costs each call's bounding box and
// measures and draws every caption anew; a kept piece costs its pixels.
// This file is the store and the key; drawing a piece is kept_pieces_win.
// Pure logic; one store per thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

// The inputs a piece is drawn from, as bytes in the order they are added:
// two keys are the same piece only when every input is the same.
class PieceKey {
 public:
  explicit PieceKey(const char* what) { Add(std::string(what)); }
  template <typename T>
  PieceKey& Add(const T& value) {
    static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>, "scalars only: a struct's padding is no input");
    bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
    return *this;
  }
  PieceKey& Add(const std::string& text) {
    Add(text.size());
    bytes_.append(text);
    return *this;
  }
  PieceKey& Add(const std::wstring& text) {
    Add(text.size());
    bytes_.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    return *this;
  }
  PieceKey& Add(const wchar_t* text) { return Add(std::wstring(text ? text : L"")); }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

struct KeptPiece {
  int32_t x = 0, y = 0;  // device px of the first pixel
  int32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;  // straight-alpha ARGB rows, width x height; empty when nothing showed
  float result[4] = {};          // what the drawing answered (a caption's rectangle)
  uint64_t lastPaint = 0;        // the paint that last used it
};

class KeptPieceStore {
 public:
  explicit KeptPieceStore(size_t budgetBytes) : budget_(budgetBytes) {}
  // The piece kept for key, null when there is none; a piece found counts
  // as used by this paint.
  const KeptPiece* Find(const PieceKey& key);
  // Keeps the piece for key. Past the budget the pieces used longest ago go
  // first, never one that this paint used.
  const KeptPiece& Keep(const PieceKey& key, KeptPiece piece);
  // Each paint begins with this: what it does not use ages.
  void NextPaint() { ++paint_; }
  void Clear();
  size_t Bytes() const { return bytes_; }
  size_t Count() const { return pieces_.size(); }

 private:
  static size_t SizeOf(const KeptPiece& p) { return p.pixels.size() * sizeof(uint32_t) + 64; }
  void Trim();
  size_t budget_;
  size_t bytes_ = 0;
  uint64_t paint_ = 1;
  std::unordered_map<std::string, KeptPiece> pieces_;
};
