// The handwheel pendant's serial port over the Win32 registry and serial
// communication calls: the candidates are the serial ports of the system's
// device map whose name some supported USB adapter's instance also gives,
// the port is opened exclusively at 115200 8N1 without flow control, with
// DTR and RTS held off, reads that return at once and writes that wait at
// most 30 ms. No protocol here (pendant.cpp). GUI thread only.
#include "pendant_port_win.h"

#include <windows.h>

#include <cwctype>

namespace {

constexpr DWORD kMaxSerialValues = 64;
constexpr DWORD kMaxUsbDevices = 4096;
constexpr DWORD kMaxUsbInstances = 64;
constexpr DWORD kWriteTimeoutMs = 30;

// An open registry key, closed on every way out.
class RegKey {
 public:
  RegKey() = default;
  ~RegKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  bool Open(HKEY parent, const wchar_t* path) {
    return RegOpenKeyExW(parent, path, 0, KEY_READ, &key_) == ERROR_SUCCESS;
  }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// The string of REG_SZ data of size bytes, which need not end in a NUL.
std::wstring StringOfData(const wchar_t* data, DWORD size) {
  std::wstring s(data, size / sizeof(wchar_t));
  const size_t nul = s.find(L'\0');
  if (nul != std::wstring::npos) s.resize(nul);
  return s;
}

bool SameNoCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::towupper(a[i]) != std::towupper(b[i])) return false;
  }
  return true;
}

bool IsSupportedAdapter(const wchar_t* device) {
  static const wchar_t* const kVendors[] = {L"VID_1A86", L"VID_10C4", L"VID_303A"};
  for (const wchar_t* vendor : kVendors) {
    if (_wcsnicmp(device, vendor, 8) == 0) return true;
  }
  return false;
}

// Every port name of the system's serial device map, in its order.
std::vector<std::wstring> SerialDeviceMap() {
  std::vector<std::wstring> names;
  RegKey key;
  if (!key.Open(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM")) return names;
  for (DWORD i = 0; i < kMaxSerialValues; ++i) {
    wchar_t name[256];
    DWORD nameLength = 256;
    wchar_t data[64];  // 128 bytes
    DWORD dataSize = sizeof data;
    DWORD type = 0;
    if (RegEnumValueW(key.get(), i, name, &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(data),
                      &dataSize) != ERROR_SUCCESS)
      break;
    if (type == REG_SZ) names.push_back(StringOfData(data, dataSize));
  }
  return names;
}

// The port names that instances of the supported USB adapters give.
std::vector<std::wstring> AdapterPortNames() {
  std::vector<std::wstring> names;
  RegKey usb;
  if (!usb.Open(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Enum\\USB")) return names;
  for (DWORD d = 0; d < kMaxUsbDevices; ++d) {
    wchar_t device[256];
    DWORD deviceLength = 256;
    if (RegEnumKeyExW(usb.get(), d, device, &deviceLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    if (!IsSupportedAdapter(device)) continue;
    RegKey adapter;
    if (!adapter.Open(usb.get(), device)) continue;
    for (DWORD n = 0; n < kMaxUsbInstances; ++n) {
      wchar_t instance[256];
      DWORD instanceLength = 256;
      if (RegEnumKeyExW(adapter.get(), n, instance, &instanceLength, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS)
        break;
      const std::wstring parameters = std::wstring(instance) + L"\\Device Parameters";
      wchar_t port[32] = {};  // 64 bytes
      DWORD portSize = sizeof port;
      if (RegGetValueW(adapter.get(), parameters.c_str(), L"PortName", RRF_RT_REG_SZ, nullptr, port, &portSize) ==
          ERROR_SUCCESS)
        names.push_back(StringOfData(port, portSize));
    }
  }
  return names;
}

class Win32PendantPort final : public PendantSerialPort {
 public:
  ~Win32PendantPort() override { Close(); }

  std::vector<std::wstring> ListCandidates() override { return ListPendantPorts(); }

  bool Open(const std::wstring& name) override {
    Close();
    if (!IsPlainPortName(name)) return false;
    const std::wstring path = L"\\\\.\\" + name;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    EscapeCommFunction(h, CLRDTR);
    EscapeCommFunction(h, CLRRTS);
    if (!Configure(h)) {
      CloseHandle(h);
      return false;
    }
    PurgeComm(h, PURGE_TXCLEAR | PURGE_RXCLEAR);
    handle_ = h;
    return true;
  }

  int Read(uint8_t* buffer, int capacity) override {
    if (handle_ == INVALID_HANDLE_VALUE || buffer == nullptr || capacity <= 0) return -1;
    DWORD got = 0;
    if (!ReadFile(handle_, buffer, static_cast<DWORD>(capacity), &got, nullptr)) return -1;
    return static_cast<int>(got);
  }

  bool Write(const uint8_t* data, int length) override {
    if (handle_ == INVALID_HANDLE_VALUE || data == nullptr || length < 0) return false;
    DWORD written = 0;
    return WriteFile(handle_, data, static_cast<DWORD>(length), &written, nullptr) != FALSE;
  }

  void Close() override {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  // 115200 8N1, no flow control of any kind, DTR and RTS off; the driver's
  // other flags stay. Reads return at once with what has arrived: a read
  // that waited would stall the supervisor tick, so a port whose time-outs
  // cannot be set is not used.
  static bool Configure(HANDLE h) {
    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(h, &dcb)) return false;
    dcb.BaudRate = CBR_115200;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    if (!SetCommState(h, &dcb)) return false;
    COMMTIMEOUTS t = {};
    t.ReadIntervalTimeout = MAXDWORD;
    t.ReadTotalTimeoutMultiplier = 0;
    t.ReadTotalTimeoutConstant = 0;
    t.WriteTotalTimeoutMultiplier = 0;
    t.WriteTotalTimeoutConstant = kWriteTimeoutMs;
    return SetCommTimeouts(h, &t) != FALSE;
  }

  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace

bool IsPlainPortName(const std::wstring& name) {
  if (name.empty() || name.size() > 32) return false;
  for (wchar_t c : name) {
    const bool letter = (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
    const bool digit = c >= L'0' && c <= L'9';
    if (!letter && !digit) return false;
  }
  return true;
}

std::vector<std::wstring> ListPendantPorts() {
  const std::vector<std::wstring> adapters = AdapterPortNames();
  std::vector<std::wstring> ports;
  if (adapters.empty()) return ports;
  for (const std::wstring& name : SerialDeviceMap()) {
    for (const std::wstring& adapter : adapters) {
      if (SameNoCase(name, adapter)) {
        ports.push_back(name);
        break;
      }
    }
  }
  return ports;
}

PendantSerialPort& SystemPendantPort() {
  static Win32PendantPort port;
  return port;
}
