// The one maker of GDI+ fonts. A GDI+ font of a family that is not
// installed draws nothing at all, and "Segoe UI", "Consolas",
// "Century Gothic", "Georgia" and "Montserrat" are missing under Wine and
// on some PCs, so every family asked for is resolved through a chain of
// look-alikes that always ends in a face that exists. The resolution is
// remembered per family. GUI thread only (GDI+ must be started).
#pragma once

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <memory>
#include <string>

// A font of the family, or of the first installed face of its fallback
// chain. size in unit (default pixels); style a Gdiplus::FontStyle mask.
// Never null while GDI+ runs; the caller owns it.
std::unique_ptr<Gdiplus::Font> MakeFont(const wchar_t* family, float size,
                                        INT style = Gdiplus::FontStyleRegular,
                                        Gdiplus::Unit unit = Gdiplus::UnitPixel);

// The installed face MakeFont uses for the family (for a GDI font or a test).
std::wstring ResolveFontFamily(const wchar_t* family);

// Forgets the remembered resolutions (names only: no GDI+ object is kept,
// so nothing here has to go before GdiplusShutdown).
void ReleaseFontCache();
