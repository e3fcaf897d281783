// The two label tables, the language and the job name. The tables are built
// on first use and never change afterwards, so readers need no lock; the
// language and the current table change only through ApplyUiLanguage.
// GUI thread only.
#include "ui_texts.h"

namespace {

// Row n: Turkish, English. The rows keep their numbers; readers address them by number.
struct LabelPair {
  // Both members point to string literals, which live for the whole run, so nothing here is freed.
  const wchar_t* turkish;
  const wchar_t* english;
};

// A row's position is its label number, so inserting or removing one shifts every later label.
// Equal Turkish texts are not duplicates to merge: rows 9 and 18 are both HIZ, but SPEED and FEED
// in English. Too many rows fail to compile; too few leave null pointers, which BuildTable must
// not assign to a string.
constexpr LabelPair kLabels[kUiTextCount] = {
    {L"DOSYA", L"FILE"},
    {L"AYAR", L"SETUP"},
    {L"SU", L"WATER"},
    {L"HAVA", L"AIR"},
    {L"IŞIK", L"LIGHT"},
    {L"▶ BAŞLA", L"▶ START"},
    {L"II BEKLET", L"II PAUSE"},
    {L"■ DURDUR", L"■ STOP"},
    {L"HAREKET", L"MOVE"},
    {L"HIZ", L"SPEED"},
    {L"ORİJİNE GİT", L"GOTO ORIGIN"},
    {L"EL ÇARKI", L"HAND WHEEL"},
    {L"EV OK", L"HOME OK"},
    {L"EV YOK", L"NOT HOMED"},
    {L"KESİCİ DURUMU", L"SPINDLE STATUS"},
    {L"BAŞLA", L"START"},
    {L"DURDUR", L"STOP"},
    {L"İŞ DURUMU", L"WORK STATUS"},
    {L"HIZ", L"FEED"},
    {L"İŞ KOORDİNATI (WCS)", L"WORK COORDINATES (WCS)"},
    {L"ŞİFT MAKS JOG HAREKETİ XYZ", L"SHIFT MAX JOG MOVE XYZ"},
    {L"X PULSE", L"X PULSE"},
    {L"X HATVE", L"X PITCH"},
    {L"Y PULSE", L"Y PULSE"},
    {L"Y HATVE", L"Y PITCH"},
    {L"Z PULSE", L"Z PULSE"},
    {L"Z HATVE", L"Z PITCH"},
    {L"G0 HIZLI HIZLANMA S²", L"G0 RAPID ACCELERATION V²"},
    {L"G0 HIZLI HIZ DK/MMS", L"G0 RAPID VELOCITY MIN / MMS"},
    {L"G0 HIZLI YAVAŞLAMA S²", L"G0 RAPID DECELERATION V²"},
    {L"X MAKS MM", L"X MAX MM"},
    {L"Y MAKS MM", L"Y MAX MM"},
    {L"Z MAKS MM", L"Z MAX MM"},
    {L"GİRİŞ HIZI DK/MMS", L"ENTRY SPEED MM"},
    {L"ÇIKIŞ HIZI DK/MMS", L"EXIT SPEED MM"},
    {L"SPİNDLE MAKS DK/D", L"SPINDLE MAX RPM"},
    {L"JOG HIZLANMA S²", L"JOG ACCELERATION V²"},
    {L"JOG HIZI DK/MMS", L"JOG VELOCITY MIN/MMS"},
    {L"JOG YAVAŞLAMA S²", L"JOG DECELERATION V²"},
    {L"KÖŞE İVME S²", L"CORNER ACCELERATION V²"},
    {L"BAŞLAT BAŞLANGIÇ GECİKMESİ (MS)", L"START DELAY (MS)"},
    {L"SAĞ ÜST", L"TOP RIGHT"},
    {L"SOL ALT", L"BOTTOM LEFT"},
    {L"SOL ÜST", L"TOP LEFT"},
    {L"SAĞ ALT", L"BOTTOM RIGHT"},
    {L"FEEDRATE POTANS", L"FEEDRATE POTENTIOMETER"},
    {L"OTOMATİK İVME (AUTO FEED)", L"AUTO FEED RATE"},
    {L"T2 X OFSET (MM)", L"T2 X OFFSET (MM)"},
    {L"T2 Y OFSET (MM)", L"T2 Y OFFSET (MM)"},
    {L"T2 Z OFSET / BOY FARKI (MM)", L"T2 Z OFFSET / LENGTH DIFF (MM)"},
    {L"PNÖMATİK VALF PİSTON GECİKMESİ (MS)", L"PNEUMATIC VALVE PISTON DELAY (MS)"},
    {L"SPİNDLE DEVİR ISINMA BEKLEMESİ (MS)", L"SPINDLE WARMUP DELAY (MS)"},
    {L"ÖZEL TAKIM DEĞİŞTİRME (M6) SENARYOLARINIZI GÖRSEL EDİTÖRLE OLUŞTURUN:",
     L"CREATE YOUR CUSTOM TOOL CHANGE (M6) SCENARIOS WITH VISUAL EDITOR:"},
    {L"M6 GÖRSEL MAKRO DÜZENLEYİCİYİ AÇ", L"OPEN M6 VISUAL MACRO EDITOR"},
    {L"MAKİNE ÇALIŞMA SÜRESİ SIFIRLANSIN MI?", L"RESET MACHINE RUNTIME?"},
    {L"SÜRE SIFIRLAMA", L"RESET TIME"},
    {L"ÜRETİM ADET SAYACI SIFIRLANSIN MI?", L"RESET PRODUCTION PART COUNTER?"},
    {L"ADET SIFIRLAMA", L"RESET COUNT"},
    {L"DOSYA YÜKLENMEDİ VEYA BOŞ!", L"FILE NOT LOADED OR EMPTY!"},
    {L"SATIR: ", L"LINE: "},
    {L"İŞ: ", L"WORK: "},
    {L"MAKİNE İŞ: ", L"MACH WORK: "},
    {L"TOPLAM AÇIK: ", L"TOTAL ON: "},
    {L"ADET: ", L"QTY: "},
};

// Copies one column of kLabels into owned strings. For n = 18, false yields HIZ and true yields
// FEED.
UiTextTable BuildTable(bool english) {
  UiTextTable table;
  for (int n = 0; n < kUiTextCount; ++n) table[n] = english ? kLabels[n].english : kLabels[n].turkish;
  return table;
}

// The number and the table pointer are separate because an unknown language changes only the
// number: after 1 and then 2, language is 2 and current is still the English table.
struct LanguageState {
  int32_t language = 0;                 // 0 Turkish, 1 English, other values show Turkish
  const UiTextTable* current = nullptr;  // null until the first switch: the Turkish table
  std::wstring job_name = kJobNameNotLoaded;
};

LanguageState& State() {
  // Constructed on the first call, so code that runs during static initialisation can use it
  // whatever the order of the source files.
  static LanguageState state;
  return state;
}

}  // namespace

const UiTextTable& TurkishUiTexts() {
  // Later calls return this same object, so its address stays valid for LanguageState::current and
  // can be compared to identify the table.
  static const UiTextTable table = BuildTable(false);
  return table;
}

const UiTextTable& EnglishUiTexts() {
  static const UiTextTable table = BuildTable(true);
  return table;
}

const UiTextTable& CurrentUiTexts() {
  const UiTextTable* current = State().current;
  return current ? *current : TurkishUiTexts();
}

// The reference points into the table that is current now. A caller that keeps it across a switch
// goes on reading the old language, so labels are to be fetched again after one.
const std::wstring& UiText(int n) {
  // Static because the function returns a reference, which has to outlive the call.
  static const std::wstring empty;
  // The array's operator[] does not check its index, so this test has to come first; 0 and 63 are
  // the outermost numbers that pass.
  if (n < 0 || n >= kUiTextCount) return empty;
  return CurrentUiTexts()[n];
}

int32_t UiLanguage() { return State().language; }

bool UiEnglish() { return State().language == 1; }

// Returns one of the caller's own pointers without copying the text, so the result lives only as
// long as that argument. The choice follows the language number, not the current table.
const wchar_t* UiPick(const wchar_t* turkish, const wchar_t* english) {
  return UiEnglish() ? english : turkish;
}

void ApplyUiLanguage(int32_t language) {
  LanguageState& s = State();
  s.language = language;
  // There is no final else: a value such as 7 leaves the pointer as it was, null included, and
  // CurrentUiTexts then still resolves to Turkish.
  if (language == 0) s.current = &TurkishUiTexts();
  else if (language == 1) s.current = &EnglishUiTexts();
}

// Refers to the live string, so a later SetJobName or ResetJobName changes what a kept reference
// shows.
const std::wstring& JobName() { return State().job_name; }

// Stores a copy, so the caller's string may go away. An empty name is kept as empty and does not
// bring back the default text.
void SetJobName(const std::wstring& name) { State().job_name = name; }

void ResetJobName() { State().job_name = kJobNameNotLoaded; }
