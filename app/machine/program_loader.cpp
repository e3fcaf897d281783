// The program loader's logic: the load road through Card() (line counter,
// tool setup, GCODE_PARSER, the record-by-record copies, the extents and the
// travel check), the program text for the listing, and the reset of the
// previous program's run and view state. Boxes are the caller's: the result
// says which. GUI thread only.
#include "program_loader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include "atomic_file.h"
#include "card_calls.h"
#include "machine_operations.h"
#include "machine_safety.h"
#include "machine_state.h"
#include "park_sequences.h"  // ResetSimulationAndLines
#include "parse_error_text.h"
#include "recent_files.h"
#include "runtime_settings.h"
#include "tool_change_file.h"
#include "tool_setup.h"
#include "ui_texts.h"
#include "work_offsets.h"

namespace {

SystemCodePage g_code_page;  // installed by the Win32 side; null members: the native defaults

// The identity and the verdict on it sit in one struct so that a load can drop both by assigning a
// fresh one.
struct LoadedFileState {
  LoadedFileIdentity identity;  // of the file as the last load read it
  bool changed = false;         // a check found it changed since
};

LoadedFileState& FileState() {
  static LoadedFileState state;
  return state;
}

// Size and time of path; false when it cannot be told.
bool StatFile(const std::wstring& path, uint64_t* size, int64_t* modified) {
  // The error_code overloads turn a missing or unreadable file into a false return instead of an
  // exception. Both outputs are written only after both queries succeed.
  std::error_code ec;
  const std::filesystem::path p = RecentPathToFsPath(path);
  const uintmax_t bytes = std::filesystem::file_size(p, ec);
  if (ec) return false;
  const auto time = std::filesystem::last_write_time(p, ec);
  if (ec) return false;
  *size = bytes;
  *modified = static_cast<int64_t>(time.time_since_epoch().count());
  return true;
}

// Cannot fail: an empty result, one too long or one with a NUL inside is left to LoadGcodeFile to
// refuse.
bool DefaultPathToNarrow(const std::wstring& path, std::string* narrow) {
  *narrow = RecentWideToUtf8(path);
  return true;
}

std::wstring DefaultBytesToWide(std::string_view bytes) {
  std::wstring out;
  out.reserve(bytes.size());
  // Going through unsigned char keeps bytes from 0x80 up positive: 0xE9 becomes U+00E9, where a
  // signed char would be sign-extended.
  for (unsigned char c : bytes) out.push_back(static_cast<wchar_t>(c));
  return out;
}

bool PathToNarrow(const std::wstring& path, std::string* narrow) {
  // Each member falls back on its own, so a code page may install just one of the two.
  return (g_code_page.PathToNarrow ? g_code_page.PathToNarrow : DefaultPathToNarrow)(path, narrow);
}

std::wstring BytesToWide(std::string_view bytes) {
  return (g_code_page.BytesToWide ? g_code_page.BytesToWide : DefaultBytesToWide)(bytes);
}

void AppendCodePoint(uint32_t cp, std::wstring* out) {
  // A 16-bit wchar_t needs a surrogate pair above U+FFFF: U+1F600 less 0x10000 is 0xF600, whose
  // upper bits 0x3D give D83D and whose low ten bits 0x200 give DE00. A wider wchar_t takes the
  // value whole.
  if constexpr (sizeof(wchar_t) == 2) {
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out->push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
      out->push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
      return;
    }
  }
  out->push_back(static_cast<wchar_t>(cp));
}

// The encoding is decided line by line, so one stray byte sends only its own line to the code page
// and the rest still read as UTF-8.
std::wstring ConvertLine(std::string_view line) {
  std::wstring wide;
  if (DecodeUtf8Strict(line, &wide)) return wide;
  return BytesToWide(line);
}

// Nothing of a program in the operator program's copies.
void ClearLoadedProgram() {
  // Leaves the path, the job name and the listing alone; LoadGcodeFile handles those itself,
  // differently for each outcome.
  LoadedProgramRecord& p = LoadedProgram();
  p.LineCount = 0;
  p.CardBlockCount = 0;
  p.Loaded = 0;
  ProgramBlocks().clear();
  CardBlocks().clear();
  ++CardBlocksRevision();
  ProgramExtents() = ProgramExtentsRecord{};
  // The travel verdict was the old program's; the next start checks the new one.
  AlarmFlags().ProgramOutsideTravel = false;
}

// The file name part of a path: after the last '/' or '\'.
std::wstring FileNameOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"/\\");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// The first axis (X, Y, Z) whose drawing size |min| + max exceeds its travel.
int32_t TravelWarningAxisOfLibrary() {
  // Filled as min, max per axis, so axis k has its pair at 2k and 2k + 1. A drawing from -50 to
  // 300 counts as 350 and warns on a travel of 340; a size equal to the travel passes.
  float e[6] = {0, 0, 0, 0, 0, 0};
  Card().GET_XYZ_Legnt(&e[0], &e[1], &e[2], &e[3], &e[4], &e[5]);
  const CardMotionParams& m = MotionParams();
  const int32_t travel[3] = {m.TravelX, m.TravelY, m.TravelZ};
  for (int32_t axis = 0; axis < 3; ++axis) {
    const double size = std::abs(static_cast<double>(e[2 * axis])) + static_cast<double>(e[2 * axis + 1]);
    if (size > static_cast<double>(travel[axis])) return axis;
  }
  return -1;
}

// Fallback for a library without the range entries. Every GCODE_READ call returns the card block
// count as well as filling a record, and the value of the last call is the one kept.
void CopyProgramRecords(uint32_t lineCount) {
  LoadedProgramRecord& p = LoadedProgram();
  std::vector<BlockRecord>& records = ProgramBlocks();
  records.assign(lineCount, BlockRecord{});
  uint32_t cardCount = 0;
  for (uint32_t i = 0; i < lineCount; ++i) {
    // Negative returns become 0 before the cast; -1 would otherwise turn into 4294967295 and pass
    // the cap below as a full million blocks.
    cardCount = static_cast<uint32_t>(std::max(0, Card().GCODE_READ(static_cast<int>(i), &records[i])));
  }
  cardCount = std::min(cardCount, kProgramRecordMax);
  p.CardBlockCount = cardCount;
  std::vector<BlockRecord>& blocks = CardBlocks();
  blocks.assign(cardCount, BlockRecord{});
  for (uint32_t j = 0; j < cardCount; ++j) Card().GCODE_CARD_READ(static_cast<int>(j), &blocks[j]);
  ++CardBlocksRevision();
}

// Both range entries bound: one copy each instead of a call per record.
void CopyProgramRanges(uint32_t lineCount) {
  LoadedProgramRecord& p = LoadedProgram();
  // This read is made for its return value, the card block count; the record itself is thrown away
  // and fetched again with the range.
  BlockRecord scratch{};
  const uint32_t cardCount =
      std::min(static_cast<uint32_t>(std::max(0, Card().GCODE_READ(0, &scratch))), kProgramRecordMax);
  p.CardBlockCount = cardCount;
  ProgramBlocks().assign(lineCount, BlockRecord{});
  CardBlocks().assign(cardCount, BlockRecord{});
  // A zero count skips the call, as data() of an empty vector may be null.
  if (lineCount) Card().GCODE_READ_RANGE(0, lineCount, ProgramBlocks().data());
  if (cardCount) Card().GCODE_CARD_READ_RANGE(0, cardCount, CardBlocks().data());
  ++CardBlocksRevision();
}


}  // namespace

void SetSystemCodePage(const SystemCodePage& codePage) { g_code_page = codePage; }

// Decodes into a local string and moves it out at the very end, so a failure midway leaves *out as
// it was; ConvertLine can then fall back. Empty input succeeds with an empty string.
bool DecodeUtf8Strict(std::string_view bytes, std::wstring* out) {
  std::wstring wide;
  wide.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    if (b0 < 0x80) {
      wide.push_back(static_cast<wchar_t>(b0));
      ++i;
      continue;
    }
    size_t n;
    uint32_t cp;
    uint32_t min;
    // n is the number of continuation bytes, min the smallest value that needs this length. A
    // continuation byte in lead position, or a lead of 0xF8 and above, matches no branch and
    // fails.
    if ((b0 & 0xE0) == 0xC0) {
      n = 1, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
      n = 2, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
      n = 3, cp = b0 & 0x07, min = 0x10000;
    } else {
      return false;
    }
    // i + n is the index of the sequence's last byte, so a sequence cut off by the end of the
    // input fails before it is read.
    if (i + n >= bytes.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      const auto b = static_cast<unsigned char>(bytes[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
      cp = (cp << 6) | (b & 0x3F);
    }
    // The min test rejects overlong forms: C0 80 decodes to 0, below 0x80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    AppendCodePoint(cp, &wide);
    i += n + 1;
  }
  *out = std::move(wide);
  return true;
}

// "a\r\n\nb" gives "a", "" and "b". A line feed at the very end opens no further line, so "a\n"
// gives one entry and empty input none.
void SplitProgramText(std::string_view bytes, std::vector<std::wstring>* lines) {
  lines->clear();
  size_t p = 0;
  bool first = true;
  while (p < bytes.size()) {
    const size_t lf = bytes.find('\n', p);
    const size_t end = lf == std::string_view::npos ? bytes.size() : lf;
    std::string_view line = bytes.substr(p, end - p);
    p = lf == std::string_view::npos ? bytes.size() : lf + 1;
    if (first && line.size() > 2 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    first = false;
    // Just one CR goes, and a CR without a line feed does not split, which keeps the entries in
    // step with the library's line numbers.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines->push_back(line.empty() ? std::wstring() : ConvertLine(line));
  }
}

bool LoadProgramText(const std::wstring& path) {
  // Everything is gathered in locals first; the shared lines, generation and identity change only
  // once the file has been read in full.
  LoadedFileIdentity identity;
  std::string bytes;
  if (!StatFile(path, &identity.Size, &identity.Modified) ||
      !ReadWholeFile(RecentPathToFsPath(path), &bytes, kProgramTextMaxBytes))
    return false;
  identity.Hash = ProgramTextHash(bytes);
  // The size was taken before the read. If the file grew or shrank in between, the identity stays
  // unknown and later checks answer Unknown rather than comparing mismatched data.
  identity.Known = bytes.size() == identity.Size;
  std::vector<std::wstring> lines;
  SplitProgramText(bytes, &lines);
  ProgramLines() = std::move(lines);
  ++ProgramTextGeneration();
  FileState().identity = identity;
  return true;
}

uint64_t ProgramTextHash(std::string_view bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  // Unsigned arithmetic wraps modulo 2^64, which the hash relies on; the unsigned char keeps high
  // bytes from being sign-extended.
  for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ull;
  return h;
}

// Refers to the live state, so the next load changes what a kept reference shows.
const LoadedFileIdentity& LoadedFile() { return FileState().identity; }

bool LoadedFileChangedSinceLoad() { return FileState().changed; }

void ResetLoadedFileForTest() { FileState() = LoadedFileState(); }

LoadedFileCheck CheckLoadedFileUnchanged(bool withContent) {
  LoadedFileState& st = FileState();
  const LoadedFileIdentity& was = st.identity;
  LoadedFileCheck result = LoadedFileCheck::Same;
  LoadedFileIdentity now;
  // A failed load empties CurrentProgramFile, so it ends here too. The order runs from cheap to
  // costly: the content is read only when size and time still match.
  if (!was.Known || CurrentProgramFile().empty()) {
    result = LoadedFileCheck::Unknown;
  } else if (!StatFile(CurrentProgramFile(), &now.Size, &now.Modified) || now.Size != was.Size ||
             now.Modified != was.Modified) {
    result = LoadedFileCheck::Changed;
  } else if (withContent) {
    std::string bytes;
    if (!ReadWholeFile(RecentPathToFsPath(CurrentProgramFile()), &bytes, kProgramTextMaxBytes) ||
        ProgramTextHash(bytes) != was.Hash)
      result = LoadedFileCheck::Changed;
  }
  // Unknown sets the flag as well, and a later Same does not clear it; only replacing the whole
  // state, as a load does, lifts it.
  if (result != LoadedFileCheck::Same) st.changed = true;
  return result;
}

const wchar_t* LoadedFileChangedText() {
  return UiPick(L"G-kod dosyası yüklendiğinden beri değişti ya da okunamıyor: dosyayı yeniden yükleyin.",
                L"The G-code file has changed since it was loaded, or cannot be read: load it again.");
}

void ComputeProgramExtents() {
  ProgramExtentsRecord e;
  const std::vector<BlockRecord>& blocks = CardBlocks();
  // The smaller of the two counts bounds the loop, so a count ahead of the vector cannot read past
  // its end.
  const size_t count = std::min<size_t>(LoadedProgram().CardBlockCount, blocks.size());
  if (count > 0) {
    // The first block seeds the range instead of zero: blocks at X 40 and 90 give 40 to 90, not 0
    // to 90. Without blocks the record keeps its defaults.
    e.MinX = e.MaxX = blocks[0].X;
    e.MinY = e.MaxY = blocks[0].Y;
    e.MinZ = e.MaxZ = blocks[0].Z;
    for (size_t i = 1; i < count; ++i) {
      const BlockRecord& b = blocks[i];
      e.MinX = std::min(e.MinX, b.X), e.MaxX = std::max(e.MaxX, b.X);
      e.MinY = std::min(e.MinY, b.Y), e.MaxY = std::max(e.MaxY, b.Y);
      e.MinZ = std::min(e.MinZ, b.Z), e.MaxZ = std::max(e.MaxZ, b.Z);
    }
  }
  ProgramExtents() = e;
}

ProgramLoadResult LoadGcodeFile(const std::wstring& path) {
  ProgramLoadResult result;
  // Tested first, so an unknown tool is reported even when the machine is also busy. The returns
  // up to the path check leave the old program untouched.
  if (!ActiveToolKnown()) {
    result.Outcome = LoadOutcome::ToolUnknown;
    return result;
  }
  if (MachineBusy() || !CardLinkState().Connected || path.empty() || !Card().GCODE_PARSER) return result;

  // Converted before anything changes: a path the code page cannot carry
  // must neither reach the library as another name nor clear the program.
  std::string narrow;
  LoadedProgramRecord& p = LoadedProgram();
  // The >= keeps one place for the closing NUL. A NUL inside the path would end it early for the
  // library and could name another file.
  if (!PathToNarrow(path, &narrow) || narrow.empty() || narrow.size() >= sizeof p.ProgramPathAnsi ||
      narrow.find('\0') != std::string::npos) {
    result.Outcome = LoadOutcome::PathUnusable;
    return result;
  }

  int n = 0;
  try {
    Card().NLINE_CLEAR();
    ClearLoadedProgram();
    RunControl().RunState = kRunIdle;
    // Must come before LoadProgramText, which stores the new identity here; afterwards it would
    // wipe it.
    FileState() = LoadedFileState();
    // The listing must not keep another file's text under this job name.
    if (!LoadProgramText(path)) {
      // An unreadable listing does not stop the load: the parser still gets the path.
      // LoadProgramText changed nothing on failure, so the old lines are dropped and the
      // generation raised here.
      ProgramLines().clear();
      ++ProgramTextGeneration();
    }
    SetJobName(FileNameOf(path));
    // Zeroing the whole buffer first supplies the NUL after the copied path.
    std::fill(std::begin(p.ProgramPathAnsi), std::end(p.ProgramPathAnsi), '\0');
    std::copy(narrow.begin(), narrow.end(), p.ProgramPathAnsi);
    p.PartialParse = false;
    ResumeFirstBlock() = 0;
    SetStartTool(0);
    RunControl().ConfirmKind = 0;
    ClearStartAcknowledgements();
    // The parse takes the tool offsets, the active tool and the cleared start tool.
    SendToolSetupToCard(ToolSetupEntries{Card().SET_TOOL_OFFSET, Card().SET_ACTIVE_TOOL, Card().SET_START_TOOL},
                        OperatorControls().ActiveTool);

    n = Card().GCODE_PARSER(p.ProgramPathAnsi, 0);
    if (n > 0) {
      const uint32_t lines = std::min(static_cast<uint32_t>(n), kProgramRecordMax);
      p.LineCount = lines;
      // Both range entries are needed; with only one bound, the copy goes record by record.
      if (Card().GCODE_READ_RANGE && Card().GCODE_CARD_READ_RANGE) {
        CopyProgramRanges(lines);
      } else {
        CopyProgramRecords(lines);
      }
      RunControl().RunState = kRunIdle;
      p.Loaded = 1;
      // Works from the card blocks and their count, so it has to follow the copy.
      ComputeProgramExtents();
      result.TravelWarningAxis = TravelWarningAxisOfLibrary();
    }
  } catch (const std::exception&) {
    // An exception can come after some records were copied, so the clearing is repeated to leave
    // no half-loaded program.
    ClearLoadedProgram();
    ResetJobName();
    CurrentProgramFile().clear();
    result.Outcome = LoadOutcome::InvalidFile;
    result.TravelWarningAxis = -1;
    return result;
  }

  if (n <= 0) {
    ClearLoadedProgram();
    CurrentProgramFile().clear();
    result.Outcome = LoadOutcome::NothingBuilt;
    ParseErrorReport& e = result.ParseError;
    int line = 0, code = 0;
    double value = 0;
    // The error entry is optional, and a refusal counts only when it returns 1 with a nonzero
    // code. Otherwise the outcome stays NothingBuilt and the job name set above remains.
    if (Card().GCODE_PARSE_ERROR && Card().GCODE_PARSE_ERROR(&line, &code, &value) == 1 && code != 0) {
      e.Line = line, e.Code = code, e.Value = value;
      result.Outcome = LoadOutcome::ParseRefused;
      ResetJobName();
    }
    return result;
  }
  // Set only on success, so the later file checks never compare against a file that failed to
  // load.
  CurrentProgramFile() = path;
  AddRecentFile(path);
  // The preview frames the new program at its next paint.
  PreviewRefitRequest() = true;
  result.Outcome = LoadOutcome::Loaded;
  return result;
}

// LoadGcodeFile does not call this; the caller does. The panel hook may be unset and is then
// skipped.
void ResetRunStateForLoad() {
  if (Screen().SetCurrentProgramLine) Screen().SetCurrentProgramLine(0);
  ResetSimulationAndLines();
}

// --- Texts ------------------------------------------------------------------

const wchar_t* InvalidFileCaption() { return UiPick(L"UYARI..! HATALI DOSYA", L"WARNING..! INVALID FILE"); }
const wchar_t* InvalidFileText() { return L"INVALID OPERATION\n\nPLEASE TRY AGAIN!"; }
const wchar_t* TravelWarningCaption() { return UiPick(L"UYARI.!", L"WARNING!"); }

// Takes TravelWarningAxis as it stands; -1 gives the empty text.
const wchar_t* TravelWarningText(int32_t axis) {
  switch (axis) {
    case 0: return UiPick(L"X çizim ölçüsü tablayı aşıyor", L"X drawing size exceeds the table");
    case 1: return UiPick(L"Y çizim ölçüsü tablayı aşıyor", L"Y drawing size exceeds the table");
    case 2: return UiPick(L"Z çizim ölçüsü tablayı aşıyor", L"Z drawing size exceeds the table");
    default: return L"";
  }
}

const wchar_t* OpenFileCaption() { return UiPick(L"Dosya Aç", L"Open File"); }

const wchar_t* ToolUnknownText() {
  return UiPick(L"Aşağıdaki takım bilinmiyor (takım değişimi yarıda kaldı): dosya yüklenmedi.\n\nKafayı kontrol "
                L"edin ve aşağıdaki takımı ana paneldeki takım tuşuyla onaylayın.",
                L"The tool down is not known (a tool change was cancelled): the file was not loaded.\n\nCheck the "
                L"head and confirm the tool that is down with its tool key on the main panel.");
}

std::wstring PathUnusableText(const std::wstring& path) {
  return std::wstring(UiPick(L"Dosya yüklenemez: yolu bu sistemin kod sayfasında olmayan karakterler içeriyor ya da "
                             L"çok uzun. Dosyayı veya klasörünü yeniden adlandırın.\n\n",
                             L"The file cannot be loaded: its path holds characters that this system's code page "
                             L"lacks, or is too long. Rename the file or its folder.\n\n")) +
         path;
}

std::wstring ParseErrorText(const ParseErrorReport& error) {
  // The library counts lines from 0; the operator from 1, as an editor does.
  return UiPick(L"Dosya yüklenemedi.\n\nSatır ", L"The file could not be loaded.\n\nLine ") +
         std::to_wstring(static_cast<int64_t>(error.Line) + 1) + L": " + ParseErrorReason(error.Code, error.Value);
}
