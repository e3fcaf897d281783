// Loads the card link and view libraries by full path from the program's
// folder and binds the card library's entries by name, the names and types
// taken from the card library's export list. The program's own binding runs
// as a static initialiser, before the main function and any thread; it is
// read-only afterwards. Reporting a failure is the main function's call
// (CheckLibrariesOrReport), because boxes before main have no program yet.
#include "library_binding_win.h"

#include <vector>

namespace {

struct BindingState {
  LibraryBinding binding;  // the program's own, filled before main
};

BindingState& State() {
  static BindingState state;
  return state;
}

template <typename Entry>
Entry Lookup(HMODULE module, const char* name) {
  return reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Full path only: a library of the same name elsewhere on the search path
// (the system folder, the current folder) must never be taken instead.
// The library's own dependencies are then looked for beside it.
HMODULE LoadBeside(const std::wstring& folder, const wchar_t* file) {
  if (folder.empty()) return nullptr;
  std::wstring path = folder;
  if (path.back() != L'\\' && path.back() != L'/') path += L'\\';
  path += file;
  return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// Binds in the export list's order; returns the first required name that
// the library lacks, or null.
const char* BindCardEntries(CardLibraryApi& api) {
  const char* missing = nullptr;
  HMODULE m = api.module;
#define ORVIK_BIND_REQUIRED(result, name, parameters)              \
  api.name = Lookup<decltype(api.name)>(m, #name);                 \
  if (!api.name && !missing) missing = #name;
#define ORVIK_BIND_OPTIONAL(result, name, parameters) api.name = Lookup<decltype(api.name)>(m, #name);
#define ORVIK_BIND_NOT_EXPORTED(result, name, parameters) api.name = Lookup<decltype(api.name)>(m, #name);
#define ORVIK_BIND_UNBOUND(result, name, parameters)
#define PLENAR_Q7_EXPORT(kind, result, name, parameters) ORVIK_BIND_##kind(result, name, parameters)
#include "plenar_q7_exports.inc"
#undef ORVIK_BIND_REQUIRED
#undef ORVIK_BIND_OPTIONAL
#undef ORVIK_BIND_NOT_EXPORTED
#undef ORVIK_BIND_UNBOUND
  return missing;
}

// The view library is required to load, not to be called: its names are
// looked up and nothing is kept.
void LookUpViewEntries(HMODULE view) {
#define VISTRAL_EXPORT(name, result, parameters) (void)GetProcAddress(view, #name);
#include "vistral_exports.inc"
#undef VISTRAL_EXPORT
}

std::wstring Widen(const char* ascii) {
  std::wstring out;
  for (const char* p = ascii; p && *p; ++p) out += static_cast<wchar_t>(static_cast<unsigned char>(*p));
  return out;
}

const bool kBoundBeforeMain = [] {
  State().binding = BindLibrariesFrom(RunningProgramFolder());
  UseCardEntries(&State().binding.card);
  return true;
}();

}  // namespace

std::wstring RunningProgramFolder() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      std::wstring path(buffer.data(), n);
      const size_t slash = path.find_last_of(L"\\/");
      return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
    }
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);  // a path longer than MAX_PATH
  }
}

LibraryBinding BindLibrariesFrom(const std::wstring& folder) {
  LibraryBinding b;
  b.card.module = LoadBeside(folder, kCardLibraryFile);
  if (b.card.module) b.missingEntry = BindCardEntries(b.card);
  b.viewModule = LoadBeside(folder, kViewLibraryFile);
  if (b.viewModule) LookUpViewEntries(b.viewModule);
  if (!b.viewModule) {
    b.status = LibraryBindStatus::ViewLibraryMissing;
  } else if (!b.card.module) {
    b.status = LibraryBindStatus::CardLibraryMissing;
  } else if (b.missingEntry) {
    b.status = LibraryBindStatus::RequiredEntryMissing;
  } else {
    b.status = LibraryBindStatus::Ok;
  }
  return b;
}

void ReleaseLibraryBinding(LibraryBinding& binding) {
  if (binding.viewModule) FreeLibrary(binding.viewModule);
  if (binding.card.module) FreeLibrary(binding.card.module);
  binding = LibraryBinding{};
}

LibraryBindingMessage LibraryBindingErrorMessage(const LibraryBinding& binding) {
  switch (binding.status) {
    case LibraryBindStatus::ViewLibraryMissing:
      return {L"Vistral DLL Not Failed", L"Error.!"};
    case LibraryBindStatus::CardLibraryMissing:
      return {L"Plenar Q7 DLL Not Failed", L"Error.!"};
    case LibraryBindStatus::RequiredEntryMissing:
      return {L"Plenar Q7 DLL does not export " + Widen(binding.missingEntry) +
                  L".\n\nThe program cannot run with this library.",
              L"Error.!"};
    case LibraryBindStatus::Ok:
      break;
  }
  return {};
}

bool ReportLibraryBinding(const LibraryBinding& binding) {
  if (binding.status == LibraryBindStatus::Ok) return true;
  const LibraryBindingMessage message = LibraryBindingErrorMessage(binding);
  MessageBoxW(nullptr, message.text.c_str(), message.caption.c_str(), MB_ICONERROR);
  return false;
}

const CardLibraryApi& CardApi() { return State().binding.card; }

HMODULE ViewLibraryModule() { return State().binding.viewModule; }

LibraryBindStatus LibraryBindingStatus() { return State().binding.status; }

const char* MissingRequiredEntry() { return State().binding.missingEntry; }

bool CheckLibrariesOrReport() { return ReportLibraryBinding(State().binding); }

void UnloadLibraries() {
  LibraryBinding& b = State().binding;
  if (b.viewModule) FreeLibrary(b.viewModule);
  b.viewModule = nullptr;
  if (b.card.module) FreeLibrary(b.card.module);
  // The entries are left as they are: nothing calls them after shutdown.
  b.card.module = nullptr;
}
