// Formatting of the About box's version line from versions the caller
// gathered. No state, no calls out. GUI thread.
#include "version_line.h"

namespace {

constexpr const wchar_t* kUnknown = L"\u2014";   // em dash: version not available
constexpr const wchar_t* kSeparator = L" \u00b7 ";

std::wstring Triple(unsigned a, unsigned b, unsigned c) {
  return std::to_wstring(a) + L"." + std::to_wstring(b) + L"." + std::to_wstring(c);
}

}  // namespace

std::wstring FormatVersionLine(const VersionLineInputs& in) {
  const bool en = in.Language == 1;
  std::wstring dll = kUnknown;
  if (in.DllVersionKnown)
    dll = Triple((in.DllVersion >> 16) & 0xff, (in.DllVersion >> 8) & 0xff, in.DllVersion & 0xff);

  std::wstring app = kUnknown;
  std::wstring boot = kUnknown;
  if (in.CardVersionResult == 1) {
    app = Triple(in.CardApp[0], in.CardApp[1], in.CardApp[2]);
    if (in.CardBoot[0] < 255) boot = Triple(in.CardBoot[0], in.CardBoot[1], in.CardBoot[2]);
  } else if (in.CardVersionResult == 2) {
    app = en ? L"old" : L"eski";
  }

  std::wstring line = L"PC " + in.ProgramVersion + kSeparator + L"DLL " + dll + kSeparator +
                      (en ? L"Card " : L"Kart ") + app + kSeparator + L"Boot " + boot;
  if (!in.PendantVersionText.empty())
    line += kSeparator + std::wstring(en ? L"Pendant " : L"El çarkı ") + in.PendantVersionText;
  return line;
}
