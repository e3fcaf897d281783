// The card library built beside a test program, loaded the way the
// operator program loads it: by file name, from the program's own folder,
// its exports bound by name. Tests that must see what the shipped library
// does (its own copy of every store) call through this.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plenar_q7.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>
#endif

class BuiltLibrary {
 public:
  BuiltLibrary() {
#ifdef _WIN32
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, n);
    folder.resize(folder.find_last_of(L"\\/") + 1);
    module_ = LoadLibraryW((folder + L"Plenar Q7.dll").c_str());
#else
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string folder(path, n > 0 ? static_cast<size_t>(n) : 0);
    folder.resize(folder.find_last_of('/') + 1);
    module_ = dlopen((folder + "libplenarq7.so").c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
  }
  ~BuiltLibrary() {
#ifdef _WIN32
    if (module_) FreeLibrary(static_cast<HMODULE>(module_));
#else
    if (module_) dlclose(module_);
#endif
  }
  BuiltLibrary(const BuiltLibrary&) = delete;
  BuiltLibrary& operator=(const BuiltLibrary&) = delete;

  bool loaded() const { return module_ != nullptr; }

#ifdef _WIN32
  // Every name in the DLL's export directory.
  std::vector<std::string> ExportedNames() const {
    std::vector<std::string> names;
    const auto* base = static_cast<const uint8_t*>(module_);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (dir.VirtualAddress == 0) return names;
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    const auto* name_rvas = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
      names.emplace_back(reinterpret_cast<const char*>(base + name_rvas[i]));
    return names;
  }
#endif

  void* Find(const char* name) const {
#ifdef _WIN32
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module_), name));
#else
    return dlsym(module_, name);
#endif
  }

  template <typename Fn>
  Fn Bind(const char* name) const {
    return reinterpret_cast<Fn>(Find(name));
  }

 private:
  void* module_ = nullptr;
};

// Pointer types from the list, as the operator program derives them.
#define PLENAR_Q7_EXPORT(kind, result, name, parameters) using name##_entry = result(*) parameters;
#include "plenar_q7_exports.inc"
