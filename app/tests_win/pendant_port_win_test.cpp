// The pendant's Win32 serial port as far as it goes without an adapter:
// only plain device names are ever opened, a port that is not there does
// not open, and a closed port neither reads nor writes. The registry scan
// runs against whatever the system holds (no adapter under Wine).
#include "pendant_port_win.h"

#include <gtest/gtest.h>

namespace {

TEST(PendantPortWin, OpensOnlyPlainDeviceNames) {
  struct Case {
    const wchar_t* name;
    bool plain;
  } cases[] = {
      {L"COM7", true},        {L"COM123", true},   {L"com3", true},         {L"", false},
      {L"..\\COM7", false},   {L"COM7\\x", false}, {L"C:\\file", false},   {L"GLOBALROOT/x", false},
      {L"COM 7", false},      {L"COM7:", false},   {std::wstring(33, L'A').c_str(), false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPlainPortName(c.name), c.plain) << std::wstring(c.name).size();
  EXPECT_FALSE(SystemPendantPort().Open(L"..\\..\\Windows\\win.ini"));
}

TEST(PendantPortWin, AbsentPortDoesNotOpenAndClosedPortDoesNothing) {
  PendantSerialPort& port = SystemPendantPort();
  EXPECT_FALSE(port.Open(L"COM250"));
  uint8_t buffer[16];
  EXPECT_EQ(port.Read(buffer, sizeof buffer), -1);
  EXPECT_FALSE(port.Write(buffer, 1));
  port.Close();  // harmless when closed
}

TEST(PendantPortWin, ScanReturnsPortNamesOnly) {
  for (const std::wstring& name : ListPendantPorts()) EXPECT_FALSE(name.empty());
}

}  // namespace
