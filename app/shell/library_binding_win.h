// The operator program's binding of its two libraries. Before the main
// function a static initialiser loads "Plenar Q7.dll" and "Vistral.dll" by
// full path from the program's own folder (never by the search order) and
// binds every card library entry by name into CardLibraryApi; the entry
// types and names come from the card library's own export list, so the
// table cannot drift from the exports. The view library's nine exports are
// looked up but nothing of it is kept besides its handle. Bound once on the
// starting thread, read-only afterwards; calls go out on the GUI thread.
#pragma once

#include <windows.h>

#include <string>

#include "card_calls.h"

// The card library's entry points (the machine operations' table,
// card_calls.h) and the module they came from. Required entries are set
// whenever LibraryBindingStatus () is Ok; an optional entry may be null and
// its callers test it first.
struct CardLibraryApi : CardLibraryEntries {
  HMODULE module = nullptr;  // null when "Plenar Q7.dll" did not load
};

enum class LibraryBindStatus {
  Ok,
  ViewLibraryMissing,     // "Vistral.dll" did not load
  CardLibraryMissing,     // "Plenar Q7.dll" did not load
  RequiredEntryMissing,   // the card library lacks a required export
};

// One binding of both libraries.
struct LibraryBinding {
  CardLibraryApi card;
  HMODULE viewModule = nullptr;
  LibraryBindStatus status = LibraryBindStatus::CardLibraryMissing;
  const char* missingEntry = nullptr;  // first missing required export
};

// The program's table, bound before the main function.
const CardLibraryApi& CardApi();
// The view library's handle (null when it did not load).
HMODULE ViewLibraryModule();
// The program's binding result and its first missing required export.
LibraryBindStatus LibraryBindingStatus();
const char* MissingRequiredEntry();

// The main function's first step: true when both libraries loaded and every
// required entry is bound; otherwise shows the English system error box
// (the view library tested first, then the card library, then the missing
// export by name) and returns false, and the program must end.
bool CheckLibrariesOrReport();

// Shutdown: unloads the view library, then the card library. Nothing may
// call an entry afterwards.
void UnloadLibraries();

// Binds the two libraries found in folder (a path without trailing
// separator). The program's own binding is this over its own folder; a
// test points it at a folder of its own.
LibraryBinding BindLibrariesFrom(const std::wstring& folder);
// Frees what BindLibrariesFrom loaded and empties the binding.
void ReleaseLibraryBinding(LibraryBinding& binding);
// The error box text and caption for a failed binding (empty when Ok).
struct LibraryBindingMessage {
  std::wstring text;
  std::wstring caption;
};
LibraryBindingMessage LibraryBindingErrorMessage(const LibraryBinding& binding);
// Shows that box (system MessageBoxW, no owner, error icon) when not Ok;
// returns true when the binding is Ok.
bool ReportLibraryBinding(const LibraryBinding& binding);

// The folder of the running program, without trailing separator.
std::wstring RunningProgramFolder();

inline constexpr const wchar_t* kCardLibraryFile = L"Plenar Q7.dll";
inline constexpr const wchar_t* kViewLibraryFile = L"Vistral.dll";
