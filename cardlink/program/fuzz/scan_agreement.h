// The single-walk scanner held to the plain reading of the same line: the
// same fault at the same column, or the same words. Shared by the scanner
// tests and the fuzz target. Pure, any thread.
#pragma once

#include <string_view>

#include "word_scanner.h"

// The first way in which ScanLine differs from ReadWordsPlainly on `line`,
// or nullptr when it does not. The byte after the line must be as ScanLine
// needs it.
inline const char* ScanDisagreement(std::string_view line) {
  LineWords w;
  ScanLine(line, w);
  const PlainLine plain = ReadWordsPlainly(line);
  if (w.error != plain.error) return "error";
  if (w.error != WordError::None) return w.error_column == plain.error_column ? nullptr : "error column";
  if (w.block_delete != plain.block_delete) return "block delete";
  uint32_t present = 0;
  int g = 0, m = 0;
  bool plain_g = true;
  for (const PlainWord& p : plain.words) {
    const uint32_t bit = 1u << (p.letter - 'A');
    if (p.letter == 'G' || p.letter == 'M') {
      const bool is_g = p.letter == 'G';
      int& count = is_g ? g : m;
      const CodeWord* list = is_g ? w.g : w.m;
      if (count < kMaxCodeWords && (list[count].number != p.code.number || list[count].tenths != p.code.tenths)) {
        return is_g ? "G code" : "M code";
      }
      ++count;
      const int32_t t = p.code.tenths;
      if (is_g && t != 0 && t != 10 && t != 20 && t != 30) plain_g = false;
    }
    if (p.letter == 'G' || (present & bit)) continue;
    present |= bit;
    if (!w.Has(p.letter)) return "presence";
    if (w.Value(p.letter) != p.value) return "value";
  }
  if (w.present != present) return "presence";
  if (w.g_count != (g < kMaxCodeWords ? g : kMaxCodeWords) || w.m_count != (m < kMaxCodeWords ? m : kMaxCodeWords)) {
    return "code count";
  }
  if (w.codes_overflow != (g > kMaxCodeWords || m > kMaxCodeWords)) return "code overflow";
  if (w.g_plain != plain_g) return "plain G";
  for (int code = 0; code < 128; ++code) {
    bool in_g = false, in_m = false;
    for (const PlainWord& p : plain.words) {
      if (p.code.tenths != code * 10) continue;
      in_g = in_g || p.letter == 'G';
      in_m = in_m || p.letter == 'M';
    }
    if (w.HasG(code) != in_g || w.HasM(code) != in_m) return "code mask";
  }
  return nullptr;
}
