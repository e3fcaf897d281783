// The library binding over folders that hold stand-in libraries: a complete
// card library binds every entry to its own export, a missing optional
// entry stays empty while the binding succeeds, a missing required entry or
// library refuses with the English box naming it, and only the program's
// own folder is looked in.
#include "library_binding_win.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "win_test_support.h"

namespace {

enum Card { kNoCard, kFullCard, kCardWithoutCardVersion, kCardWithoutConnectStatus };

const wchar_t* StubFileOf(Card card) {
  switch (card) {
    case kFullCard:
      return L"stub_card_full.dll";
    case kCardWithoutCardVersion:
      return L"stub_card_no_card_version.dll";
    case kCardWithoutConnectStatus:
      return L"stub_card_no_connect_status.dll";
    case kNoCard:
      break;
  }
  return nullptr;
}

// A folder laid out as the program's own: the stand-ins under the shipped
// file names.
void LayOut(const std::wstring& folder, Card card, bool view) {
  const std::wstring from = RunningProgramFolder() + L"\\";
  if (const wchar_t* stub = StubFileOf(card)) {
    ASSERT_TRUE(CopyFileW((from + stub).c_str(), (folder + L"\\" + kCardLibraryFile).c_str(), FALSE));
  }
  if (view) {
    ASSERT_TRUE(CopyFileW((from + L"stub_view.dll").c_str(), (folder + L"\\" + kViewLibraryFile).c_str(), FALSE));
  }
}

struct BindCase {
  const char* what;
  Card card;
  bool view;
  LibraryBindStatus status;
  const wchar_t* boxText;  // start of the box's text, null when Ok
};

void PrintTo(const BindCase& c, std::ostream* os) { *os << c.what; }

class BindingFromFolder : public testing::TestWithParam<BindCase> {};

TEST_P(BindingFromFolder, GivesStatusAndBox) {
  const BindCase& c = GetParam();
  ScratchFolder folder;
  LayOut(folder.path(), c.card, c.view);
  LibraryBinding b = BindLibrariesFrom(folder.path());
  EXPECT_EQ(b.status, c.status);
  const LibraryBindingMessage m = LibraryBindingErrorMessage(b);
  if (c.boxText) {
    EXPECT_EQ(m.text.rfind(c.boxText, 0), 0u) << "box text differs";
    EXPECT_EQ(m.caption, L"Error.!");
  } else {
    EXPECT_TRUE(m.text.empty());
  }
  ReleaseLibraryBinding(b);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BindingFromFolder,
    testing::Values(
        BindCase{"complete", kFullCard, true, LibraryBindStatus::Ok, nullptr},
        BindCase{"optional entry missing", kCardWithoutCardVersion, true, LibraryBindStatus::Ok, nullptr},
        BindCase{"required entry missing", kCardWithoutConnectStatus, true, LibraryBindStatus::RequiredEntryMissing,
                 L"Plenar Q7 DLL does not export CONNECT_STATUS"},
        BindCase{"no view library", kFullCard, false, LibraryBindStatus::ViewLibraryMissing,
                 L"Vistral DLL Not Failed"},
        BindCase{"no card library", kNoCard, true, LibraryBindStatus::CardLibraryMissing, L"Plenar Q7 DLL Not Failed"},
        BindCase{"neither library, view reported first", kNoCard, false, LibraryBindStatus::ViewLibraryMissing,
                 L"Vistral DLL Not Failed"}),
    [](const testing::TestParamInfo<BindCase>& info) {
      std::string name;
      for (const char* p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

TEST(Binding, EveryEntryCallsItsOwnExport) {
  ScratchFolder folder;
  LayOut(folder.path(), kFullCard, true);
  LibraryBinding b = BindLibrariesFrom(folder.path());
  ASSERT_EQ(b.status, LibraryBindStatus::Ok);
  // Each stand-in returns the length of its own name.
  EXPECT_EQ(b.card.CONNECT_STATUS(), static_cast<int>(std::strlen("CONNECT_STATUS")));
  EXPECT_EQ(b.card.MOVE_POS(0, 0, 0, 0, 0.0f), static_cast<int>(std::strlen("MOVE_POS")));
  EXPECT_EQ(b.card.GCODE_LINE_INDEX(0), static_cast<int>(std::strlen("GCODE_LINE_INDEX")));
  EXPECT_EQ(b.card.GET_SPINDLE_SPEED_GCODE(), std::strlen("GET_SPINDLE_SPEED_GCODE"));
  ASSERT_NE(b.card.GET_CARD_VERSION, nullptr);
  EXPECT_EQ(b.card.GET_CARD_VERSION(nullptr, nullptr), static_cast<int>(std::strlen("GET_CARD_VERSION")));
  ASSERT_NE(b.card.MOVE_MAC_POS_XY, nullptr);
  ASSERT_NE(b.card.GCODE_PARSE_ERROR, nullptr);
  EXPECT_EQ(b.card.GCODE_PARSE_ERROR(nullptr, nullptr, nullptr), static_cast<int>(std::strlen("GCODE_PARSE_ERROR")));
  // Not exported by any card library: the callers always take the fallback.
  EXPECT_EQ(b.card.GCODE_READ_RANGE, nullptr);
  EXPECT_EQ(b.card.GCODE_CARD_READ_RANGE, nullptr);
  ReleaseLibraryBinding(b);
  EXPECT_EQ(b.card.module, nullptr);
}

TEST(Binding, MissingOptionalEntryStaysEmptyAndTheRestBinds) {
  ScratchFolder folder;
  LayOut(folder.path(), kCardWithoutCardVersion, true);
  LibraryBinding b = BindLibrariesFrom(folder.path());
  ASSERT_EQ(b.status, LibraryBindStatus::Ok);
  EXPECT_EQ(b.card.GET_CARD_VERSION, nullptr);
  EXPECT_EQ(b.missingEntry, nullptr);
  ASSERT_NE(b.card.REMOTE_WHEEL, nullptr);  // the entry after it in the list
  EXPECT_EQ(b.card.SET_STEPS_PER_MM(0, 0, 0, 0, 0, 0, 0, 0, 0, 0), static_cast<int>(std::strlen("SET_STEPS_PER_MM")));
  ReleaseLibraryBinding(b);
}

TEST(Binding, MissingRequiredEntryIsNamed) {
  ScratchFolder folder;
  LayOut(folder.path(), kCardWithoutConnectStatus, true);
  LibraryBinding b = BindLibrariesFrom(folder.path());
  ASSERT_EQ(b.status, LibraryBindStatus::RequiredEntryMissing);
  ASSERT_NE(b.missingEntry, nullptr);
  EXPECT_STREQ(b.missingEntry, "CONNECT_STATUS");
  EXPECT_EQ(b.card.CONNECT_STATUS, nullptr);
  EXPECT_NE(b.card.START_MAC, nullptr);
  ReleaseLibraryBinding(b);
}

// The test program's own folder holds the shipped "Plenar Q7.dll" and the
// current folder a complete stand-in: neither may be taken for a folder
// that lacks the library.
TEST(Binding, LooksOnlyInTheGivenFolder) {
  ScratchFolder elsewhere;
  LayOut(elsewhere.path(), kFullCard, true);
  ScratchFolder empty;
  wchar_t previous[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(elsewhere.path().c_str()));
  LibraryBinding b = BindLibrariesFrom(empty.path());
  SetCurrentDirectoryW(previous);
  EXPECT_EQ(b.status, LibraryBindStatus::ViewLibraryMissing);
  EXPECT_EQ(b.card.module, nullptr);
  EXPECT_EQ(b.viewModule, nullptr);
  ReleaseLibraryBinding(b);
}

struct FoundBox {
  std::wstring caption;
  std::wstring text;  // the texts of the box's controls, one after another
  bool found = false;
};

BOOL CALLBACK CollectText(HWND child, LPARAM param) {
  wchar_t buffer[512] = {};
  GetWindowTextW(child, buffer, 512);
  reinterpret_cast<FoundBox*>(param)->text += buffer;
  return TRUE;
}

// Waits (bounded) for a top-level window of the given thread titled
// caption, reads its texts and closes it.
FoundBox CloseBoxOfThread(DWORD thread, const wchar_t* caption) {
  FoundBox box;
  for (int i = 0; i < 1000 && !box.found; ++i) {
    struct Search {
      const wchar_t* caption;
      HWND hit;
    } search{caption, nullptr};
    EnumThreadWindows(
        thread,
        [](HWND w, LPARAM p) -> BOOL {
          auto* s = reinterpret_cast<Search*>(p);
          wchar_t title[128] = {};
          GetWindowTextW(w, title, 128);
          if (IsWindowVisible(w) && std::wstring(title) == s->caption) {
            s->hit = w;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (search.hit) {
      box.found = true;
      box.caption = caption;
      EnumChildWindows(search.hit, CollectText, reinterpret_cast<LPARAM>(&box));
      PostMessageW(search.hit, WM_COMMAND, IDOK, 0);
    } else {
      Sleep(10);
    }
  }
  if (!box.found) PostThreadMessageW(thread, WM_QUIT, 0, 0);  // never leave the box waiting for a person
  return box;
}

// Binds from a folder laid out with the given card library, lets the
// refusal report run, and returns the box it showed (closed by a helper).
FoundBox RefusalBoxFor(Card card, bool with_view_library) {
  ScratchFolder folder;
  LayOut(folder.path(), card, with_view_library);
  LibraryBinding b = BindLibrariesFrom(folder.path());
  FoundBox seen;
  const DWORD self = GetCurrentThreadId();
  std::thread closer([&] { seen = CloseBoxOfThread(self, L"Error.!"); });
  EXPECT_FALSE(ReportLibraryBinding(b));
  closer.join();
  ReleaseLibraryBinding(b);
  return seen;
}

TEST(Binding, RefusalShowsTheSystemBoxNamingTheExport) {
  const FoundBox seen = RefusalBoxFor(kCardWithoutConnectStatus, true);
  ASSERT_TRUE(seen.found);
  EXPECT_NE(seen.text.find(L"CONNECT_STATUS"), std::wstring::npos);
}

TEST(Binding, MissingViewLibraryShowsItsBox) {
  const FoundBox seen = RefusalBoxFor(kFullCard, false);
  ASSERT_TRUE(seen.found);
  EXPECT_NE(seen.text.find(L"Vistral DLL Not Failed"), std::wstring::npos);
}

// The real program in a folder of its own: before any window it refuses
// with the English box, and ends once the box is closed.
struct ProgramCase {
  const char* what;
  Card card;
  bool view;
  const wchar_t* boxText;
};

void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.what; }

class ProgramRefusal : public testing::TestWithParam<ProgramCase> {};

TEST_P(ProgramRefusal, ShowsTheBoxAndEnds) {
  const std::wstring program = RunningProgramFolder() + L"\\Orvik_V6.exe";
  if (GetFileAttributesW(program.c_str()) == INVALID_FILE_ATTRIBUTES) GTEST_SKIP() << "Orvik_V6.exe not built";
  ScratchFolder folder;
  LayOut(folder.path(), GetParam().card, GetParam().view);
  const std::wstring copy = folder.path() + L"\\Orvik_V6.exe";
  ASSERT_TRUE(CopyFileW(program.c_str(), copy.c_str(), FALSE));

  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  std::wstring line = L"\"" + copy + L"\"";
  ASSERT_TRUE(CreateProcessW(copy.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.path().c_str(), &si,
                             &pi));
  FoundBox seen;
  for (int i = 0; i < 2000 && !seen.found; ++i) {  // at most 20 s
    struct Search {
      DWORD process;
      HWND hit;
    } search{pi.dwProcessId, nullptr};
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
          auto* s = reinterpret_cast<Search*>(p);
          DWORD owner = 0;
          GetWindowThreadProcessId(w, &owner);
          wchar_t title[64] = {};
          GetWindowTextW(w, title, 64);
          if (owner == s->process && IsWindowVisible(w) && std::wstring(title) == L"Error.!") {
            s->hit = w;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (search.hit) {
      seen.found = true;
      EnumChildWindows(search.hit, CollectText, reinterpret_cast<LPARAM>(&seen));
      PostMessageW(search.hit, WM_COMMAND, IDOK, 0);
    } else if (WaitForSingleObject(pi.hProcess, 10) == WAIT_OBJECT_0) {
      break;  // ended without a box
    }
  }
  const bool ended = WaitForSingleObject(pi.hProcess, 20000) == WAIT_OBJECT_0;
  DWORD code = 1;
  if (ended) {
    GetExitCodeProcess(pi.hProcess, &code);
  } else {
    TerminateProcess(pi.hProcess, 99);
    WaitForSingleObject(pi.hProcess, 5000);
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  ASSERT_TRUE(seen.found) << "no error box";
  EXPECT_NE(seen.text.find(GetParam().boxText), std::wstring::npos);
  EXPECT_TRUE(ended);
  EXPECT_EQ(code, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramRefusal,
    testing::Values(ProgramCase{"WithoutViewLibrary", kFullCard, false, L"Vistral DLL Not Failed"},
                    ProgramCase{"WithoutCardLibrary", kNoCard, true, L"Plenar Q7 DLL Not Failed"},
                    ProgramCase{"WithoutRequiredEntry", kCardWithoutConnectStatus, true, L"CONNECT_STATUS"}),
    [](const testing::TestParamInfo<ProgramCase>& info) { return std::string(info.param.what); });

// The shipped libraries sit beside the test program, as beside Orvik_V6.exe:
// the binding made before main found both and every required export.
TEST(Binding, ShippedLibrariesBindBeforeMain) {
  EXPECT_EQ(LibraryBindingStatus(), LibraryBindStatus::Ok)
      << "missing: " << (MissingRequiredEntry() ? MissingRequiredEntry() : "(a library)");
  EXPECT_NE(ViewLibraryModule(), nullptr);
  EXPECT_NE(CardApi().module, nullptr);
  EXPECT_NE(CardApi().CONNECT_TO_CARD, nullptr);
  EXPECT_NE(CardApi().GET_CARD_VERSION, nullptr);
  // The loader tells why a file was refused through it.
  EXPECT_NE(CardApi().GCODE_PARSE_ERROR, nullptr);
}

}  // namespace
