// The program loader's Win32 side: the COM file-open dialog, the system code
// page (paths for GCODE_PARSER, program lines that are not UTF-8) and the
// themed boxes of a load's result; the logic is program_loader.cpp.
// GUI thread only.
#include "program_loader_win.h"

#include <windows.h>

#include <objbase.h>
#include <shobjidl.h>

#include <exception>
#include <string>

#include "machine_state.h"
#include "message_box_win.h"
#include "program_loader.h"
#include "start_sequence.h"  // ShowInvalidFileMessage
#include "recent_files.h"
#include "ui_texts.h"
#include "window_tree_win.h"

namespace {

// A wide string in the ANSI code page; false when a character has no exact
// form there (WC_NO_BEST_FIT_CHARS and a round trip: a best-fit or default
// character would name another file).
bool ToAnsiExactly(const std::wstring& wide, std::string* narrow) {
  if (wide.empty()) return false;
  const UINT cp = GetACP();
  BOOL usedDefault = FALSE;
  const DWORD flags = cp == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL* used = cp == CP_UTF8 ? nullptr : &usedDefault;
  const int n = WideCharToMultiByte(cp, flags, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, used);
  if (n <= 0 || usedDefault) return false;
  std::string bytes(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(cp, flags, wide.data(), static_cast<int>(wide.size()), bytes.data(), n, nullptr, used);
  if (usedDefault) return false;
  const int back = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes.data(), n, nullptr, 0);
  if (back <= 0) return false;
  std::wstring check(static_cast<size_t>(back), L'\0');
  MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes.data(), n, check.data(), back);
  if (check != wide) return false;
  *narrow = std::move(bytes);
  return true;
}

// The path in the system code page; when it holds characters the code page
// lacks, its short 8.3 form where the volume has one.
bool PathToAnsi(const std::wstring& path, std::string* narrow) {
  if (ToAnsiExactly(path, narrow)) return true;
  const DWORD need = GetShortPathNameW(path.c_str(), nullptr, 0);
  if (need == 0) return false;
  std::wstring shortPath(need, L'\0');
  const DWORD got = GetShortPathNameW(path.c_str(), shortPath.data(), need);
  if (got == 0 || got >= need) return false;
  shortPath.resize(got);
  return shortPath != path && ToAnsiExactly(shortPath, narrow);
}

std::wstring AnsiToWide(std::string_view bytes) {
  if (bytes.empty()) return {};
  const int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
  return wide;
}

void UseWindowsCodePage() { SetSystemCodePage(SystemCodePage{PathToAnsi, AnsiToWide}); }

HWND BoxOwner() { return AppWindows().MainWindow; }

// The listing, the extents and the preview show the new program together,
// at once: both panels paint now, before any box, instead of whenever the
// message loop comes to them.
void ShowLoadedProgram() {
  RedrawPanel(PanelId::Program, false);
  RedrawPanel(PanelId::Main, false);
  if (HWND program = AppWindows().ProgramPanel) UpdateWindow(program);
  if (HWND main = AppWindows().MainPanel) UpdateWindow(main);
}

void ShowLoadResult(const std::wstring& path, const ProgramLoadResult& r) {
  if (r.Outcome != LoadOutcome::Refused && r.Outcome != LoadOutcome::PathUnusable) {
    // The old program's line cursor, selection and simulation go with it.
    ResetRunStateForLoad();
    ShowLoadedProgram();
  }
  switch (r.Outcome) {
    case LoadOutcome::Loaded:
      if (r.TravelWarningAxis >= 0) {
        ThemedMessageBox(BoxOwner(), TravelWarningText(r.TravelWarningAxis), TravelWarningCaption(), MB_ICONWARNING);
      }
      break;
    case LoadOutcome::ParseRefused:
      ThemedMessageBox(BoxOwner(), ParseErrorText(r.ParseError).c_str(), InvalidFileCaption(), MB_ICONWARNING);
      break;
    case LoadOutcome::InvalidFile:
      ShowInvalidFileMessage();
      break;
    case LoadOutcome::PathUnusable:
      ThemedMessageBox(BoxOwner(), PathUnusableText(path).c_str(), OpenFileCaption(), MB_ICONWARNING);
      break;
    case LoadOutcome::ToolUnknown:
      ThemedMessageBox(BoxOwner(), ToolUnknownText(), OpenFileCaption(), MB_ICONWARNING);
      break;
    case LoadOutcome::Refused:
    case LoadOutcome::NothingBuilt:
      break;
  }
}

template <typename T>
struct ComRelease {
  T* p = nullptr;
  ~ComRelease() {
    if (p) p->Release();
  }
};

// The dialog's steps; false when nothing was picked.
bool PickFile(std::wstring* path) {
  ComRelease<IFileOpenDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                              reinterpret_cast<void**>(&dialog.p)))) {
    return false;
  }
  if (FAILED(dialog.p->Show(nullptr))) return false;  // cancelled too
  ComRelease<IShellItem> item;
  if (FAILED(dialog.p->GetResult(&item.p)) || !item.p) return false;
  PWSTR chosen = nullptr;
  if (FAILED(item.p->GetDisplayName(SIGDN_FILESYSPATH, &chosen)) || !chosen) return false;
  *path = chosen;
  CoTaskMemFree(chosen);
  return true;
}

}  // namespace

bool LoadGcodeFileFromUi(const std::wstring& path) {
  UseWindowsCodePage();
  const ProgramLoadResult r = LoadGcodeFile(path);
  ShowLoadResult(path, r);
  return r.Loaded();
}

void OpenGcodeFileDialog() {
  if (RunControl().RunState == kRunRunning) return;
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) return;
  try {
    std::wstring path;
    if (CardLinkState().Connected && PickFile(&path)) LoadGcodeFileFromUi(path);
  } catch (const std::exception&) {
    ResetJobName();
    ShowInvalidFileMessage();
  }
  CoUninitialize();
}

void OpenRecentFileFromUi(int index) {
  const RecentOpenDecision d = OpenRecentFile(index, CardLinkState().Connected);
  switch (d.Action) {
    case RecentOpenAction::None:
      break;
    case RecentOpenAction::RemovedMissing:
      ThemedMessageBox(BoxOwner(), RecentFileMissingText(d.Path).c_str(), RecentFilesCaption(), MB_ICONWARNING);
      break;
    case RecentOpenAction::CardNotConnected:
      ThemedMessageBox(BoxOwner(), RecentFileNotConnectedText(), RecentFilesCaption(), MB_ICONINFORMATION);
      break;
    case RecentOpenAction::Load:
      LoadGcodeFileFromUi(d.Path);
      ResetRunStateForLoad();
      break;
  }
}

void RunOpenFileCommand() {
  OpenGcodeFileDialog();
  ResetRunStateForLoad();
}

void RunRecentFileCommand(int index) { OpenRecentFileFromUi(index); }
