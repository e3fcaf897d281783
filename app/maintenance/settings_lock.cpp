// Decisions of the settings lock: the typed code against the stored hash,
// an older file's clear password or the installation's unlock code; the
// rule for a new password. Owns no state; the lock flag and the keypad
// belong to the settings window. GUI thread.
#include "settings_lock.h"

#include "password_hash.h"

#include <string>

namespace {

constexpr size_t kFieldChars = 15;  // the password field is read up to 15 characters

// The leading digits of a typed text, without leading zeros ("0" for zeros only).
std::string LeadingDigits(std::wstring_view typed) {
  typed = typed.substr(0, kFieldChars);
  std::string digits;
  bool any_digit = false;
  for (wchar_t c : typed) {
    if (c < L'0' || c > L'9') break;
    any_digit = true;
    if (digits.empty() && c == L'0') continue;
    digits.push_back(static_cast<char>(c));
  }
  if (digits.empty() && any_digit) digits.push_back('0');
  return digits;
}

}  // namespace

std::string CanonicalPasswordText(std::wstring_view typed) { return LeadingDigits(typed); }

std::optional<int32_t> ParseNewSettingsPassword(std::wstring_view field) {
  const std::string digits = LeadingDigits(field);
  if (digits.empty() || digits == "0" || digits.size() > 9) return std::nullopt;
  return static_cast<int32_t>(std::stol(digits));
}

bool CheckSettingsUnlock(std::wstring_view typed, std::string_view stored_hash, int32_t i99,
                         std::optional<int32_t> installation_code) {
  const std::string entered = CanonicalPasswordText(typed);
  if (entered.empty()) return false;
  if (!stored_hash.empty()) return VerifyPasswordHash(entered, stored_hash);
  if (i99 > 0) return entered == std::to_string(i99);
  if (installation_code) return entered == std::to_string(*installation_code);
  return false;
}

std::string HashNewSettingsPassword(int32_t password) { return MakePasswordHash(std::to_string(password)); }
