// What the program builder asks of the link: whether blocks stream, and
// the announcement of a new program's block count. Caller's thread (the
// parse); each call takes the library's lock for its one read or write.
#include "program_link.h"

#include "link_state.h"

bool ProgramLinkIsStreaming() {
  LinkLock lock;
  return LinkIsStreaming();
}

void ProgramLinkAnnounce(uint32_t card_block_count) {
  LinkLock lock;
  LinkAnnounceProgram(card_block_count);
}
