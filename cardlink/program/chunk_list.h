// A growable list of plain records held in fixed chunks, so that memory is
// committed as a program needs it and growing never copies or moves a
// record. Clear keeps the chunks for the next program (memory the system
// has already handed out is much cheaper to write than fresh pages);
// ReleaseUnused gives back what a smaller program does not need.
// Plain data structure, no locking; the owner decides who may touch it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

// Chunk memory straight from the system, so that a freed chunk is given back
// at once rather than kept by the heap; null when the system has none.
void* AllocateChunkMemory(size_t bytes);
void FreeChunkMemory(void* chunk, size_t bytes);

template <typename T, uint32_t Shift>
class ChunkList {
  static_assert(std::is_trivially_copyable_v<T>, "chunks hold plain records");

 public:
  static constexpr uint32_t kChunkSize = 1u << Shift;
  static constexpr size_t kChunkBytes = sizeof(T) * kChunkSize;

  ChunkList() = default;
  ChunkList(ChunkList&& o) noexcept { *this = std::move(o); }
  ChunkList& operator=(ChunkList&& o) noexcept {
    chunks_ = std::move(o.chunks_);
    end_index_ = o.end_index_;
    cursor_ = o.cursor_;
    chunk_end_ = o.chunk_end_;
    o.end_index_ = 0;
    o.cursor_ = o.chunk_end_ = nullptr;
    return *this;
  }

  uint32_t size() const { return end_index_ - static_cast<uint32_t>(chunk_end_ - cursor_); }
  bool empty() const { return size() == 0; }

  T& operator[](uint32_t i) { return chunks_[i >> Shift][i & (kChunkSize - 1)]; }
  const T& operator[](uint32_t i) const { return chunks_[i >> Shift][i & (kChunkSize - 1)]; }
  const T& back() const { return (*this)[size() - 1]; }

  // Appends one record left as the chunk holds it (the caller writes every
  // field) and returns it; throws std::bad_alloc when a new chunk is needed
  // and cannot be had (the list is unchanged then).
  T& Append() {
    if (__builtin_expect(cursor_ == chunk_end_, 0)) NextChunk();
    return *cursor_++;
  }
  void push_back(const T& v) { Append() = v; }

  // Appends `count` copies of v; throws as Append.
  void AppendCopies(uint32_t count, const T& v) {
    for (uint32_t k = 0; k < count; ++k) Append() = v;
  }

  // Empties the list, keeping its chunks.
  void Clear() {
    end_index_ = 0;
    cursor_ = chunk_end_ = nullptr;
  }

  // Frees the chunks beyond those that `records` would need.
  void ReleaseUnused(uint32_t records) {
    const size_t keep = (static_cast<size_t>(records) + kChunkSize - 1) >> Shift;
    const uint32_t size = this->size() < records ? this->size() : records;
    if (chunks_.size() > keep) chunks_.resize(keep);
    SetCursor(size);
  }

  size_t ChunkCount() const { return chunks_.size(); }

  // Calls f(T* records, uint32_t count, uint32_t first_index) for each run
  // of consecutive records in [from, to), lowest first.
  template <typename F>
  void ForRuns(uint32_t from, uint32_t to, F f) {
    while (from < to) {
      const uint32_t in_chunk = kChunkSize - (from & (kChunkSize - 1));
      const uint32_t n = to - from < in_chunk ? to - from : in_chunk;
      f(&(*this)[from], n, from);
      from += n;
    }
  }

 private:
  struct Free {
    void operator()(T* p) const { FreeChunkMemory(p, kChunkBytes); }
  };
  // Moves the append cursor into the chunk that holds the next record,
  // taking a new chunk when the list has none there. Once per chunk: kept
  // out of line, so that Append stays a few instructions where it is used.
  __attribute__((noinline)) void NextChunk() {
    const uint32_t size = this->size();
    if ((size >> Shift) == chunks_.size()) {
      if (chunks_.size() == chunks_.capacity()) chunks_.reserve(chunks_.size() * 2 + 4);
      T* p = static_cast<T*>(AllocateChunkMemory(kChunkBytes));
      if (!p) throw std::bad_alloc();
      chunks_.emplace_back(p);
    }
    SetCursor(size);
  }
  // Puts the cursor at record `size` (the list holds that many records).
  void SetCursor(uint32_t size) {
    cursor_ = chunk_end_ = nullptr;
    end_index_ = size;
    if ((size >> Shift) < chunks_.size()) {
      T* chunk = chunks_[size >> Shift].get();
      cursor_ = chunk + (size & (kChunkSize - 1));
      chunk_end_ = chunk + kChunkSize;
      end_index_ = (size & ~(kChunkSize - 1)) + kChunkSize;
    }
  }

  std::vector<std::unique_ptr<T[], Free>> chunks_;
  T* cursor_ = nullptr;     // where the next record goes, within the current chunk
  T* chunk_end_ = nullptr;  // end of that chunk (cursor_ == chunk_end_: none yet)
  // Index of the record at chunk_end_: the size is that less the room left
  // in the chunk, so that an append moves the cursor only.
  uint32_t end_index_ = 0;
};
