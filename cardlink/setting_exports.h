// What the setter exports store beside the settings channel, for the other
// exports of the library: the entry and exit speeds that shape every single
// move's ramps. The values are owned by setting_exports.cpp; read them only
// while a LinkLock is held (caller's thread).
#pragma once

#include <cstdint>

// (locked) Entry and exit speed of a move, mm/min (50 at load).
uint16_t StoredEntrySpeed();
uint16_t StoredExitSpeed();
