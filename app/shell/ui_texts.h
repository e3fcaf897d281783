// The operator's language and the two tables of 64 shared short labels
// (Turkish and English), the pointer to the current one, and the job-name
// text. Pure state and lookups; the window relabelling of a language switch
// (SetUiLanguage) is the Win32 side's. GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

constexpr int kUiTextCount = 64;

// 64 labels of one language, addressed by label number 0 to 63.
using UiTextTable = std::array<std::wstring, kUiTextCount>;

// The Turkish table (built on first use, constant afterwards).
const UiTextTable& TurkishUiTexts();

// The English table (built on first use, constant afterwards).
const UiTextTable& EnglishUiTexts();

// The table of the current language; Turkish until a switch to 1.
const UiTextTable& CurrentUiTexts();

// Label n of the current table; an empty text for n outside 0..63.
const std::wstring& UiText(int n);

// The language: 0 Turkish, 1 English; any other stored value shows Turkish.
int32_t UiLanguage();

// True when inline text pairs show English (UiLanguage() is 1).
bool UiEnglish();

// Picks the member of an inline Turkish/English pair by the language.
const wchar_t* UiPick(const wchar_t* turkish, const wchar_t* english);

// The pure part of SetUiLanguage: sets the language whatever the value and
// switches the current table for 0 and 1 only (other values keep it).
void ApplyUiLanguage(int32_t language);

// The text that stands for a missing program file (English only).
inline constexpr const wchar_t* kJobNameNotLoaded = L"The file is not loaded !";

// The loaded job's name as the program panel shows it.
const std::wstring& JobName();

// Sets the job name (the loader: the file's name without its folder).
void SetJobName(const std::wstring& name);

// Sets the job name back to kJobNameNotLoaded.
void ResetJobName();
