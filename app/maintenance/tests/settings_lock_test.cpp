/*
 * Checks which code opens the settings lock and how typed text is turned into a number first.
 * CheckSettingsUnlock goes by one source at a time: a stored hash if there is one, else a clear
 * password above zero, else the installation code. A source further down must not open the lock
 * while an earlier one is set.
 */
#include "settings_lock.h"

#include "password_hash.h"

#include <gtest/gtest.h>

TEST(SettingsLock, TypedCodeIsTheNumberItStartsWith) {
  struct Case {
    const wchar_t* typed;
    const char* canonical;
  };
  // Leading zeros are dropped, reading stops at the first non-digit, and at most 15 digits are
  // kept. A leading space therefore gives an empty text.
  const Case cases[] = {{L"1234", "1234"}, {L"0001234", "1234"}, {L"0000", "0"}, {L"12ab", "12"},
                        {L"", ""},         {L"ab", ""},          {L" 12", ""},
                        {L"1234567890123456789", "123456789012345"}};
  for (const Case& c : cases) EXPECT_EQ(CanonicalPasswordText(c.typed), c.canonical) << c.typed;
}

TEST(SettingsLock, NewPasswordHasOneToNineDigitsAboveZero) {
  struct Case {
    const wchar_t* field;
    std::optional<int32_t> password;
  };
  // The limit is on digits, not on the type's range: 1234567890 would fit an int32_t but has ten.
  const Case cases[] = {{L"1", 1},           {L"987654321", 987654321}, {L"00042", 42},
                        {L"0", std::nullopt}, {L"", std::nullopt},       {L"1234567890", std::nullopt},
                        {L"x1", std::nullopt}, {L"000", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(ParseNewSettingsPassword(c.field), c.password) << c.field;
}

TEST(SettingsLock, StoredHashDecidesWhenHeld) {
  const std::string hash = MakePasswordHashWith("2468", "pepper", 5);
  EXPECT_TRUE(CheckSettingsUnlock(L"2468", hash, 0, 1111));
  EXPECT_TRUE(CheckSettingsUnlock(L"002468", hash, 0, std::nullopt)) << "leading zeros do not matter";
  EXPECT_FALSE(CheckSettingsUnlock(L"1111", hash, 0, 1111)) << "the installation code no longer opens";
  EXPECT_FALSE(CheckSettingsUnlock(L"", hash, 0, 1111));
  // The installation code matches here, yet a hash that cannot be read must not fall back to it.
  EXPECT_FALSE(CheckSettingsUnlock(L"2468", "garbage", 0, 2468)) << "a damaged hash opens nothing";
}

TEST(SettingsLock, OlderFilesClearPasswordOpensUntilMigrated) {
  EXPECT_TRUE(CheckSettingsUnlock(L"4321", "", 4321, 1111));
  EXPECT_TRUE(CheckSettingsUnlock(L"04321", "", 4321, std::nullopt));
  EXPECT_FALSE(CheckSettingsUnlock(L"1111", "", 4321, 1111));
}

TEST(SettingsLock, InstallationCodeOnlyWhileNoPasswordIsSet) {
  EXPECT_TRUE(CheckSettingsUnlock(L"0815", "", 0, 815));
  // A negative stored password counts as not set, just like 0.
  EXPECT_TRUE(CheckSettingsUnlock(L"815", "", -5, 815));
  EXPECT_FALSE(CheckSettingsUnlock(L"0816", "", 0, 815));
  // The typed 0 equals the stored 0, which means that no password is set and must not be matched
  // as one.
  EXPECT_FALSE(CheckSettingsUnlock(L"0", "", 0, std::nullopt)) << "no code configured: the lock stays shut";
  EXPECT_FALSE(CheckSettingsUnlock(L"", "", 0, std::nullopt));
}

TEST(SettingsLock, HashOfANewPasswordVerifies) {
  SetPasswordHashIterationsForTest(16);
  const std::string h = HashNewSettingsPassword(123);
  // Changed back before the check, so the hash must verify under a different setting from the one
  // it was made with.
  SetPasswordHashIterationsForTest(0);
  EXPECT_TRUE(CheckSettingsUnlock(L"123", h, 0, std::nullopt));
  // The password must not stand in clear between the separators of the stored text.
  EXPECT_EQ(h.find("$123$"), std::string::npos);
}
