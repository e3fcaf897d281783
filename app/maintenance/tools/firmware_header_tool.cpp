// Writes FirmwareImage.h for the card firmware HEX file into the project
// folder (the folder holding Orvik_V6.cmake), leaving an identical header
// untouched so that the build sees no change. Run by the build step in
// Orvik_V6/Orvik_V6.cmake; the developer's program does the
// same at start-up when it finds a newer card firmware build.
//
//   firmware_header_tool <card firmware .hex> <project folder>
#include <cstdio>
#include <string>

#include "firmware_image.h"

namespace {

std::wstring Widen(const char* text) {
  std::wstring out;
  for (const char* c = text; *c; ++c) out += static_cast<wchar_t>(static_cast<unsigned char>(*c));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: firmware_header_tool <firmware.hex> <project folder>\n");
    return 2;
  }
  std::wstring folder = Widen(argv[2]);
  if (!folder.empty() && folder.back() != L'/' && folder.back() != L'\\') folder += L'/';
  std::wstring message;
  if (!GenerateFirmwareImageHeader(Widen(argv[1]), message, folder, 1)) {
    if (message.empty()) message = L"no Orvik_V6.cmake in the project folder";
    std::fprintf(stderr, "firmware_header_tool: %ls\n", message.c_str());
    return 1;
  }
  return 0;
}
