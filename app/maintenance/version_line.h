// The text of the About box's version line, formatted from the versions the
// caller gathered (the program's, the card library's, the card's and the
// pendant's). Pure; the gathering through the entry table is the caller's.
#pragma once

#include <cstdint>
#include <string>

inline constexpr const wchar_t* kProgramVersionText = L"6.2.10";

struct VersionLineInputs {
  std::wstring ProgramVersion = kProgramVersionText;
  bool DllVersionKnown = false;  // GET_DLL_VERSION is bound
  uint32_t DllVersion = 0;       // 0x00MMmmpp
  int CardVersionResult = 0;     // GET_CARD_VERSION's result; 0 when not asked (not connected or unbound)
  uint8_t CardApp[3] = {};       // application version bytes (result 1)
  uint8_t CardBoot[3] = {};      // boot loader version bytes (result 1; first byte 255: none)
  std::wstring PendantVersionText;  // empty: no pendant
  int32_t Language = 0;          // 1 English, else Turkish
};

// "PC <program> · DLL <library> · Card|Kart <application> · Boot <boot>"
// [" · Pendant|El çarkı <pendant>"]; an unknown version shows as an em dash.
std::wstring FormatVersionLine(const VersionLineInputs& in);
