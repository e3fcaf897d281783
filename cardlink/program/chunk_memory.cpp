// Memory for ChunkList chunks, taken from and given back to the system
// directly (the heap would keep a big program's memory after it is gone).
// The only platform code of the program builder; any thread.
#include "chunk_list.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

void* AllocateChunkMemory(size_t bytes) {
#if defined(_WIN32)
  return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
#else
  // A chunk is asked for when it is about to be filled: mapping it in one
  // go costs one call instead of a page fault every 4 KiB.
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
#endif
}

void FreeChunkMemory(void* chunk, size_t bytes) {
  if (!chunk) return;
#if defined(_WIN32)
  (void)bytes;
  VirtualFree(chunk, 0, MEM_RELEASE);
#else
  munmap(chunk, bytes);
#endif
}
