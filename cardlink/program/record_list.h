// A growable list of BlockRecords held in fixed chunks, so that memory is
// committed as a program needs it and growing never copies or moves a
// record. Clear keeps the chunks for the next program (memory the system
// has already handed out is much cheaper to write than fresh pages);
// ReleaseUnused gives back what the current size does not need.
// Plain data structure, no locking; the owner decides who may touch it.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "block_record.h"

// One chunk of RecordList::kChunkSize records straight from the system, so
// that a freed chunk is given back at once rather than kept by the heap;
// null when the system has no memory.
BlockRecord* AllocateRecordChunk();
void FreeRecordChunk(BlockRecord* chunk);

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

  // Appends one all-zero record and returns it; throws std::bad_alloc when a
  // new chunk is needed and cannot be had (the list is unchanged then).
  BlockRecord& Append() {
    if ((size_ >> kChunkShift) == chunks_.size()) AddChunk();
    BlockRecord& r = (*this)[size_++];
    std::memset(&r, 0, sizeof r);
    return r;
  }

  // Appends a copy of `from` and returns it; throws as Append.
  BlockRecord& AppendCopy(const BlockRecord& from) {
    if ((size_ >> kChunkShift) == chunks_.size()) AddChunk();
    BlockRecord& r = (*this)[size_++];
    std::memcpy(&r, &from, sizeof r);
    return r;
  }

  // Makes room for `records` without allocating again; throws std::bad_alloc.
  void Reserve(uint32_t records) {
    const size_t need = (static_cast<size_t>(records) + kChunkSize - 1) >> kChunkShift;
    chunks_.reserve(need);
    while (chunks_.size() < need) AddChunk();
  }

  // Empties the list, keeping its chunks.
  void Clear() { size_ = 0; }

  // Frees the chunks beyond those that `records` would need.
  void ReleaseUnused(uint32_t records) {
    const size_t keep = (static_cast<size_t>(records) + kChunkSize - 1) >> kChunkShift;
    if (chunks_.size() > keep) chunks_.resize(keep);
    if (size_ > records) size_ = records;
  }

  size_t ChunkCount() const { return chunks_.size(); }

 private:
  struct Free {
    void operator()(BlockRecord* p) const { FreeRecordChunk(p); }
  };
  void AddChunk() {
    if (chunks_.size() == chunks_.capacity()) chunks_.reserve(chunks_.size() * 2 + 4);
    BlockRecord* p = AllocateRecordChunk();
    if (!p) throw std::bad_alloc();
    chunks_.emplace_back(p);
  }

  std::vector<std::unique_ptr<BlockRecord[], Free>> chunks_;
  uint32_t size_ = 0;
};
