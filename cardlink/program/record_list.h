// A growable list of BlockRecords held in fixed chunks, so that memory is
// committed as a program needs it and growing never copies or moves a
// record: an address handed out stays valid until the list is destroyed.
// Plain data structure, no locking; the owner decides who may touch it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "block_record.h"

class RecordList {
 public:
  static constexpr uint32_t kChunkShift = 12;  // 4096 records (704 KiB) per chunk
  static constexpr uint32_t kChunkSize = 1u << kChunkShift;

  RecordList() = default;
  RecordList(RecordList&&) noexcept = default;
  RecordList& operator=(RecordList&&) noexcept = default;

  uint32_t size() const { return size_; }

  BlockRecord& operator[](uint32_t i) { return chunks_[i >> kChunkShift][i & (kChunkSize - 1)]; }
  const BlockRecord& operator[](uint32_t i) const {
    return chunks_[i >> kChunkShift][i & (kChunkSize - 1)];
  }

  // Appends one all-zero record and returns it; throws std::bad_alloc.
  BlockRecord& Append() {
    if ((size_ & (kChunkSize - 1)) == 0 && (size_ >> kChunkShift) == chunks_.size()) AddChunk();
    return (*this)[size_++];
  }

  // Reserves room for the chunk list itself (not the records).
  void ReserveChunks(uint32_t records) { chunks_.reserve((records + kChunkSize - 1) / kChunkSize); }

 private:
  struct Free {
    void operator()(BlockRecord* p) const { std::free(p); }
  };
  void AddChunk() {
    // calloc: fresh pages from the system are already zero and stay
    // untouched until a record is written.
    auto* p = static_cast<BlockRecord*>(std::calloc(kChunkSize, sizeof(BlockRecord)));
    if (!p) throw std::bad_alloc();
    chunks_.emplace_back(p);
  }

  std::vector<std::unique_ptr<BlockRecord[], Free>> chunks_;
  uint32_t size_ = 0;
};
