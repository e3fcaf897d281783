// The settings lock's decisions: whether a typed code opens the machine
// settings and what a new password may be. The installation's unlock code
// comes from Installation.xml (installation_file.h); no code is built in.
// The stored password is only ever a salted hash. Pure functions over the
// values given; the keypad and the window are the settings window's. GUI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A typed code as the number it starts with, as decimal text without leading
// zeros ("007" -> "7"); empty when it does not start with a digit. At most
// the first 15 characters count, as the password field gives them.
std::string CanonicalPasswordText(std::wstring_view typed);

// A new password from the password field: its leading digits as a number of
// 1 to 9 digits above 0; empty when the field breaks that rule.
std::optional<int32_t> ParseNewSettingsPassword(std::wstring_view field);

// Whether typed opens the lock: against the stored hash when one is held,
// else against I99 when it is above 0 (an older file's clear password), else
// against the installation's unlock code; without any of them nothing opens.
bool CheckSettingsUnlock(std::wstring_view typed, std::string_view stored_hash, int32_t i99,
                         std::optional<int32_t> installation_code);

// The hash text to store for a new password (a fresh salt each time).
std::string HashNewSettingsPassword(int32_t password);
