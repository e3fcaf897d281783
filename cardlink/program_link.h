// What the program builder needs of the link: whether blocks stream (a parse
// must not rewrite the store under the exchange thread) and the one write
// that announces a new program to the card. Both take the library's lock.
#pragma once

#include <cstdint>

bool ProgramLinkIsStreaming();

// Writes the block count into the request's block field and raises the
// new-program flag until the card acknowledges it (once the card has seen
// the flag low since the last announcement).
void ProgramLinkAnnounce(uint32_t card_block_count);
