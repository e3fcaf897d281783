// Memory for RecordList chunks, taken from and given back to the system
// directly (the heap would keep a big program's memory after it is gone).
// The only platform code of the program builder; any thread.
#include "record_list.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace {
constexpr size_t kChunkBytes = sizeof(BlockRecord) * RecordList::kChunkSize;
}

BlockRecord* AllocateRecordChunk() {
#if defined(_WIN32)
  return static_cast<BlockRecord*>(VirtualAlloc(nullptr, kChunkBytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
#else
  void* p = mmap(nullptr, kChunkBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : static_cast<BlockRecord*>(p);
#endif
}

void FreeRecordChunk(BlockRecord* chunk) {
  if (!chunk) return;
#if defined(_WIN32)
  VirtualFree(chunk, 0, MEM_RELEASE);
#else
  munmap(chunk, kChunkBytes);
#endif
}
