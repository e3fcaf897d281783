// A stand-in view library for the binding tests: it loads and exports the
// nine view names, each doing nothing. The program never calls them.
#define VISTRAL_EXPORT(name, result, parameters) \
  extern "C" __declspec(dllexport) result name parameters { return 0; }
#include "vistral_exports.inc"
#undef VISTRAL_EXPORT
