/*
 * Switches between card tables by pointer: the table is never copied, and null selects an all-null
 * empty table.
 */
#include "card_calls.h"

namespace {

const CardLibraryEntries*& InForce() {
  static const CardLibraryEntries empty;
  static const CardLibraryEntries* in_force = &empty;
  return in_force;
}

}  // namespace

const CardLibraryEntries& Card() { return *InForce(); }

void UseCardEntries(const CardLibraryEntries* entries) {
  static const CardLibraryEntries empty;
  InForce() = entries ? entries : &empty;
}
