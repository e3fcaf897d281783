// The salted slow hash that the settings file keeps in place of the settings
// password: PBKDF2 with HMAC-SHA-256, a random 16-byte salt, stored as the
// text "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>". Pure functions
// apart from the salt's random source; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr uint32_t kPasswordHashIterations = 100000;

// SHA-256 of bytes.
std::array<uint8_t, 32> Sha256(std::string_view bytes);

// PBKDF2-HMAC-SHA-256 of password and salt, length bytes of output.
std::vector<uint8_t> Pbkdf2Sha256(std::string_view password, std::string_view salt,
                                  uint32_t iterations, size_t length);

// The stored text for a password (its decimal text) with a fresh random salt.
std::string MakePasswordHash(std::string_view password);

// The stored text with a given salt and iteration count (tests, and MakePasswordHash).
std::string MakePasswordHashWith(std::string_view password, std::string_view salt, uint32_t iterations);

// True when stored is a well-formed hash text and password matches it (constant-time compare).
bool VerifyPasswordHash(std::string_view password, std::string_view stored);

// True when stored has the form MakePasswordHash writes.
bool IsPasswordHashText(std::string_view stored);

// The iteration count MakePasswordHash uses from now on (0: back to the
// default). Tests only, to keep sanitizer runs short; a stored text carries
// its own count, so verification does not depend on it.
void SetPasswordHashIterationsForTest(uint32_t iterations);
