// A stand-in card library for the binding tests: every entry of the card
// library's export list, each returning a value derived from its own name
// (the name's length, narrowed to its result type) so a test can tell that
// an entry was bound to the right export. A build may rename one entry away
// (-DNAME=NAME_absent) to make a library that lacks it. No thread, no state.
#include <stdint.h>

#include "plenar_q7.h"

#define STUB_ENTRY(result, name, parameters) \
  extern "C" __declspec(dllexport) result name parameters { return static_cast<result>(sizeof(#name) - 1); }
#define STUB_REQUIRED(result, name, parameters) STUB_ENTRY(result, name, parameters)
#define STUB_OPTIONAL(result, name, parameters) STUB_ENTRY(result, name, parameters)
#define STUB_UNBOUND(result, name, parameters) STUB_ENTRY(result, name, parameters)
#define STUB_NOT_EXPORTED(result, name, parameters)
#define PLENAR_Q7_EXPORT(kind, result, name, parameters) STUB_##kind(result, name, parameters)
#include "plenar_q7_exports.inc"
