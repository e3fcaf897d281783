/*
 * Turns a parse error code and its one accompanying number into a sentence for the operator, in
 * Turkish or English. The code alone decides what the number means: a column, a G or M code, a
 * speed, a feed, a distance in mm, a tool or a further error number. Each case joins its text
 * around that number in the form that suits it, and cases whose text needs no number ignore it.
 * Nothing is stored between calls.
 */
#include "parse_error_text.h"

#include <cmath>

#include "number_text.h"
#include "ui_texts.h"

std::wstring ParseErrorReason(int code, double value) {
  // Wraps the chosen literal in a std::wstring so that the cases can join pieces with +, which two
  // bare literals do not allow. A sentence split around a number calls this once per piece, so
  // both translations must break at the same number.
  const auto pick = [](const wchar_t* tr, const wchar_t* en) { return std::wstring(UiPick(tr, en)); };
  // Worked out before the switch because several cases share it. Truncation goes toward zero, so
  // 12.9 gives 12. NaN and infinity become 0 first, as converting them to an integer is undefined.
  const std::wstring truncated = IntegerText(static_cast<int64_t>(std::trunc(std::isfinite(value) ? value : 0)));
  switch (code) {
    case 1:
      return pick(L"okunamayan ifade (sütun ", L"unreadable expression (column ") + truncated +
             pick(L"). Sayı biçimi bozuk ya da desteklenmeyen karakter.",
                  L"). Bad number or unsupported character.");
    case 2:
      return pick(L"G91 (artımlı) modda hareket desteklenmiyor. CAM çıktısını mutlak (G90) alın.",
                  L"Moves in G91 (incremental) mode are not supported. Post in absolute (G90).");
    case 3:
      return pick(L"G20 (inç) desteklenmiyor. CAM çıktısını milimetre (G21) alın.",
                  L"G20 (inch) is not supported. Post in millimetres (G21).");
    case 4:
      return pick(L"G53 (makine koordinatı) desteklenmiyor. CAM ayarlarında G53'ü kapatın.",
                  L"G53 (machine coordinates) is not supported. Disable G53 in the CAM post.");
    case 5:
      return pick(L"G92 (koordinat kaydırma) desteklenmiyor.", L"G92 (coordinate offset) is not supported.");
    case 6:
      return L"G" + FixedText(value, 0) +
             pick(L" takım yarıçap telafisi desteklenmiyor. CAM'de telafiyi bilgisayarda yaptırın.",
                  L" cutter compensation is not supported. Use computer-side compensation in CAM.");
    case 7:
      return L"G" + FixedText(value, 0) +
             pick(L" delme döngüsü desteklenmiyor. CAM çıktısını açık hareketlerle (döngüsüz) alın.",
                  L" canned cycle is not supported. Post with expanded moves.");
    case 8:
      // Passes the value itself, not the truncated text, which would turn a code such as 59.1 into
      // 59 and name the wrong one.
      return pick(L"desteklenmeyen G kodu: G", L"unsupported G code: G") + GeneralText(value);
    case 9:
      return pick(L"M0 (program duraklatma) desteklenmiyor.", L"M0 (program pause) is not supported.");
    case 10:
      // Here the number is the arc's own error number, not a column. It is shown undecoded, so the
      // text lists the possible causes together.
      return pick(L"yay hesaplanamadı (hata ", L"arc could not be computed (error ") + truncated +
             pick(L"): R çaptan büyük kiriş, R ile tam daire ya da merkez eksik.",
                  L"): chord longer than diameter, full circle with R, or missing centre.");
    case 11:
      return pick(L"program çok büyük (blok sınırı aşıldı).", L"program too large (block limit exceeded).");
    case 12:
      return pick(L"satır çok uzun (64 KiB sınırı).", L"line too long (64 KiB limit).");
    case 13:
      return pick(L"bir nokta eksenin adım aralığı dışında.", L"a point lies beyond the step range of an axis.");
    case 14:
      // The limits are plain text and nothing here compares the value with them, so a changed
      // limit means editing both translations.
      return pick(L"iş mili hızı S", L"spindle speed S") + truncated +
             pick(L" aralık dışında (0..65535).", L" out of range (0..65535).");
    case 15:
      return pick(L"M6 kendi satırında olmalı.", L"M6 must stand on a line of its own.");
    case 16:
      return pick(L"bir satırda çok fazla G veya M kodu.", L"too many G or M codes on one line.");
    case 17:
      return pick(L"yetersiz bellek.", L"not enough memory.");
    case 18:
      // The closing bracket and full stop are the same in both languages, so they are added
      // without a pick.
      return pick(L"aynı kelime satırda iki kez yazılmış (sütun ", L"the same word is given twice on the line (column ") +
             truncated + L").";
    case 19:
      return L"G" + GeneralText(value) +
             pick(L" bu satırda aynı gruptan başka bir G koduyla çakışıyor.",
                  L" conflicts with another G code of its group on this line.");
    case 20:
      return L"M" + GeneralText(value) +
             pick(L" bu satırda aynı gruptan başka bir M koduyla çakışıyor.",
                  L" conflicts with another M code of its group on this line.");
    case 21:
      return pick(L"makinede olmayan bir eksen (sütun ", L"an axis this machine does not have (column ") + truncated +
             pick(L"). Bu makinede yalnız X, Y ve Z eksenleri var.", L"). This machine has the X, Y and Z axes only.");
    case 22:
      return L"M" + truncated +
             pick(L" (alt program çağrısı ya da dönüşü) desteklenmiyor. CAM çıktısını alt programsız alın.",
                  L" (subprogram call or return) is not supported. Post the program without subprograms.");
    case 23:
      return pick(L"G0, G1, G2 ya da G3'ten önce eksen kelimesi: geçerli bir hareket modu yok.",
                  L"axis words before any G0, G1, G2 or G3: no motion mode is in force.");
    case 24:
      return pick(L"G4 (bekleme) satırında eksen kelimesi. Hareketi ayrı bir satıra yazın.",
                  L"axis words on a G4 (dwell) line. Put the move on a line of its own.");
    case 25:
      // Word order differs: for 0 the English reads "feed move at F0. Program a feed above 0.",
      // while the Turkish sentence carries on after the number.
      return pick(L"ilerleme hızı F", L"feed move at F") + GeneralText(value) +
             pick(L" ile kesme hareketi. 0'dan büyük bir F verin.", L". Program a feed above 0.");
    case 26:
      // The value is a distance, so its fraction matters: truncated, a gap of 0.25 mm would read
      // as 0.
      return pick(L"yayın bitiş noktası çemberinden ", L"the arc's end point lies ") + FixedText(value, 3) +
             pick(L" mm uzakta: I, J, K bitiş noktasıyla uyuşmuyor.", L" mm off its circle: I, J, K do not match the end.");
    case 27:
      return pick(L"kapanmayan açıklama: '(' var, ')' yok (sütun ", L"unclosed comment: '(' without ')' (column ") +
             truncated + L").";
    case 28:
      return pick(L"T", L"tool T") + GeneralText(value) +
             pick(L" takımı kartta yok: yalnız T1 - T5 takımları kullanılabilir.",
                  L" is not one the card holds: tools T1 to T5 only.");
    default:
      // Reached by any code without a case, zero and negatives included. It prints the code, not
      // the value, so a newly added code still shows its number until it gets a text.
      return pick(L"hata kodu ", L"error code ") + IntegerText(code);
  }
}
