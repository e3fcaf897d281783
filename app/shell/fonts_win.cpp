// The one maker of GDI+ fonts and its family resolution. Each family asked
// for maps to a chain of look-alikes, then to faces that carry the Turkish
// letters and the panel glyphs ("▶", "■", "✕", "²"), then to the system's
// generic sans-serif and finally to the first installed family that has the
// Turkish letters (any installed family when none has), so a font always
// draws. Resolutions are remembered per family name: GDI+ looks a
// family up by enumerating fonts, too slow for every paint. GUI thread only.
#include "fonts_win.h"

#include <map>
#include <vector>

namespace {

struct FontCacheState {
  std::map<std::wstring, std::wstring> resolved;  // family asked -> installed face
};

FontCacheState& State() {
  static FontCacheState state;
  return state;
}

// Look-alikes first, then broad faces found on Windows and on the Linux
// hosts Wine borrows fonts from.
std::vector<const wchar_t*> ChainFor(const std::wstring& family) {
  std::vector<const wchar_t*> chain;
  if (family == L"Consolas") {
    chain = {L"Consolas", L"Lucida Console", L"Courier New", L"DejaVu Sans Mono", L"Liberation Mono"};
  } else if (family == L"Georgia") {
    chain = {L"Georgia", L"Cambria", L"Times New Roman", L"DejaVu Serif", L"Liberation Serif"};
  } else if (family == L"Century Gothic" || family == L"Montserrat") {
    chain = {family.c_str(), L"Montserrat", L"Century Gothic", L"Verdana", L"Segoe UI"};
  } else {
    chain = {family.c_str()};
  }
  // Open Sans and Noto Sans right after Segoe UI: same designer, close
  // widths and line height, so captions laid out for Segoe UI still fit.
  for (const wchar_t* common : {L"Segoe UI", L"Open Sans", L"Noto Sans", L"Tahoma", L"Arial", L"Liberation Sans",
                                L"DejaVu Sans", L"Verdana"}) {
    chain.push_back(common);
  }
  return chain;
}

bool FamilyInstalled(const wchar_t* name) {
  if (!name || !*name) return false;
  Gdiplus::FontFamily family(name);
  return family.GetLastStatus() == Gdiplus::Ok && family.IsAvailable();
}

std::wstring NameOf(const Gdiplus::FontFamily& family) {
  WCHAR name[LF_FACESIZE] = {};
  if (family.GetFamilyName(name) != Gdiplus::Ok) return {};
  return name;
}

// True when the face has real glyphs for Latin and Turkish letters, so a
// symbol font (Marlett, Wingdings) is never the last resort.
bool FaceHasTurkishLetters(const std::wstring& face) {
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return false;
  HFONT font = CreateFontW(-16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, face.c_str());
  bool covered = false;
  if (font) {
    HGDIOBJ previous = SelectObject(dc, font);
    static constexpr wchar_t kProbe[] = L"A\u0130\u015F\u011F";
    WORD glyphs[4] = {};
    if (GetGlyphIndicesW(dc, kProbe, 4, glyphs, GGI_MARK_NONEXISTING_GLYPHS) == 4) {
      covered = glyphs[0] != 0xFFFF && glyphs[1] != 0xFFFF && glyphs[2] != 0xFFFF && glyphs[3] != 0xFFFF;
    }
    SelectObject(dc, previous);
    DeleteObject(font);
  }
  DeleteDC(dc);
  return covered;
}

std::wstring LastResortFamily() {
  if (const Gdiplus::FontFamily* generic = Gdiplus::FontFamily::GenericSansSerif()) {
    if (generic->IsAvailable()) {
      std::wstring name = NameOf(*generic);
      if (FamilyInstalled(name.c_str()) && FaceHasTurkishLetters(name)) return name;
    }
  }
  Gdiplus::InstalledFontCollection installed;
  const INT count = installed.GetFamilyCount();
  if (count <= 0) return {};
  std::vector<Gdiplus::FontFamily> families(static_cast<size_t>(count));
  INT found = 0;
  if (installed.GetFamilies(count, families.data(), &found) != Gdiplus::Ok) return {};
  std::wstring any;
  for (INT i = 0; i < found; ++i) {
    std::wstring name = NameOf(families[static_cast<size_t>(i)]);
    if (!FamilyInstalled(name.c_str())) continue;
    if (FaceHasTurkishLetters(name)) return name;
    if (any.empty()) any = name;
  }
  return any;  // a face that draws at least something
}

}  // namespace

std::wstring ResolveFontFamily(const wchar_t* family) {
  const std::wstring asked = family ? family : L"";
  FontCacheState& s = State();
  if (auto it = s.resolved.find(asked); it != s.resolved.end()) return it->second;
  std::wstring chosen;
  for (const wchar_t* candidate : ChainFor(asked)) {
    if (FamilyInstalled(candidate)) {
      chosen = candidate;
      break;
    }
  }
  if (chosen.empty()) chosen = LastResortFamily();
  // An empty result (GDI+ not started, no font at all) is not remembered,
  // so a later call after start-up resolves properly.
  if (!chosen.empty()) s.resolved[asked] = chosen;
  return chosen;
}

std::unique_ptr<Gdiplus::Font> MakeFont(const wchar_t* family, float size, INT style, Gdiplus::Unit unit) {
  const std::wstring face = ResolveFontFamily(family);
  if (!face.empty()) {
    Gdiplus::FontFamily resolved(face.c_str());
    auto font = std::make_unique<Gdiplus::Font>(&resolved, size, style, unit);
    if (font->GetLastStatus() == Gdiplus::Ok) return font;
    // The face lacks this style (a regular-only font asked for bold).
    font = std::make_unique<Gdiplus::Font>(&resolved, size, Gdiplus::FontStyleRegular, unit);
    if (font->GetLastStatus() == Gdiplus::Ok) return font;
  }
  // GDI+ picks its own face for a GDI font; it exists by construction.
  HDC screen = GetDC(nullptr);
  auto font = std::make_unique<Gdiplus::Font>(screen, static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
  ReleaseDC(nullptr, screen);
  return font;
}

void ReleaseFontCache() { State().resolved.clear(); }
