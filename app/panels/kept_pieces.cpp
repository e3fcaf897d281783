// The store of kept pieces.
#include "kept_pieces.h"

#include <utility>

const KeptPiece* KeptPieceStore::Find(const PieceKey& key) {
  auto it = pieces_.find(key.bytes());
  if (it == pieces_.end()) return nullptr;
  it->second.lastPaint = paint_;
  return &it->second;
}

const KeptPiece& KeptPieceStore::Keep(const PieceKey& key, KeptPiece piece) {
  piece.lastPaint = paint_;
  auto it = pieces_.find(key.bytes());
  if (it != pieces_.end()) {
    bytes_ -= SizeOf(it->second);
    it->second = std::move(piece);
  } else {
    it = pieces_.emplace(key.bytes(), std::move(piece)).first;
  }
  bytes_ += SizeOf(it->second);
  // Trim never takes a piece of this paint, and erasing others leaves it
  // where it is.
  Trim();
  return it->second;
}

void KeptPieceStore::Trim() {
  while (bytes_ > budget_) {
    auto oldest = pieces_.end();
    for (auto it = pieces_.begin(); it != pieces_.end(); ++it) {
      const bool older = oldest == pieces_.end() || it->second.lastPaint < oldest->second.lastPaint;
      if (it->second.lastPaint != paint_ && older) oldest = it;
    }
    if (oldest == pieces_.end()) return;  // all of this paint: over budget until the next
    bytes_ -= SizeOf(oldest->second);
    pieces_.erase(oldest);
  }
}

void KeptPieceStore::Clear() {
  pieces_.clear();
  bytes_ = 0;
}
