// The card library's entry points as the machine operations and the panels
// call them: one table, bound once. The operator program hands it the
// entries it bound from "Plenar Q7.dll"; a native test hands it a table of
// its own (the linked card library, or recording fakes). An entry may be
// null (an optional export the loaded library lacks): callers of optional
// entries test them first. GUI thread only.
#pragma once

#include "plenar_q7.h"

struct CardLibraryEntries {
#define ORVIK_CARD_ENTRY_REQUIRED(result, name, parameters) decltype(&::name) name = nullptr;
#define ORVIK_CARD_ENTRY_OPTIONAL(result, name, parameters) decltype(&::name) name = nullptr;
#define ORVIK_CARD_ENTRY_NOT_EXPORTED(result, name, parameters) result(*name) parameters = nullptr;
#define ORVIK_CARD_ENTRY_UNBOUND(result, name, parameters)
#define PLENAR_Q7_EXPORT(kind, result, name, parameters) ORVIK_CARD_ENTRY_##kind(result, name, parameters)
#include "plenar_q7_exports.inc"
#undef ORVIK_CARD_ENTRY_REQUIRED
#undef ORVIK_CARD_ENTRY_OPTIONAL
#undef ORVIK_CARD_ENTRY_NOT_EXPORTED
#undef ORVIK_CARD_ENTRY_UNBOUND
};

// The table in force; every entry null until UseCardEntries.
const CardLibraryEntries& Card();
// Makes entries (kept by the caller, alive until replaced) the table in
// force; null goes back to the empty table.
void UseCardEntries(const CardLibraryEntries* entries);
