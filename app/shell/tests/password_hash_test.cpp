/*
 * Checks the SHA-256 and PBKDF2 code against known results, then the stored text built on them.
 * That text holds the scheme, the rounds, the salt in hex and the key in hex, separated by dollar
 * signs. Verification has to accept the right password and refuse both a wrong one and a text of
 * the wrong form.
 */
#include "password_hash.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Hex(const uint8_t* p, size_t n) {
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

}  // namespace

TEST(PasswordHash, Sha256KnownVectors) {
  struct Case {
    std::string input;
    const char* digest;
  };
  // The lengths matter: 56 bytes leave no room for the length field in the first 64-byte block, so
  // padding spills into a second one. The million bytes run through many blocks.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    const auto d = Sha256(c.input);
    EXPECT_EQ(Hex(d.data(), d.size()), c.digest) << c.input.size() << " bytes";
  }
}

TEST(PasswordHash, Pbkdf2KnownVectors) {
  struct Case {
    uint32_t iterations;
    const char* key;
  };
  const Case cases[] = {
      {1, "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
      {2, "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"},
      {4096, "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
  };
  for (const Case& c : cases) {
    const auto k = Pbkdf2Sha256("password", "salt", c.iterations, 32);
    EXPECT_EQ(Hex(k.data(), k.size()), c.key) << c.iterations;
  }
  // 40 bytes are more than one 32-byte SHA-256 result, so the key needs a second output block that
  // is cut to 8 bytes.
  const auto longer = Pbkdf2Sha256("passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 40);
  EXPECT_EQ(Hex(longer.data(), longer.size()),
            "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9");
}

TEST(PasswordHash, StoredTextVerifiesOnlyItsPassword) {
  const std::string stored = MakePasswordHashWith("1234", "0123456789abcdef", 10);
  EXPECT_EQ(stored.rfind("pbkdf2-sha256$10$", 0), 0u);
  EXPECT_TRUE(IsPasswordHashText(stored));
  EXPECT_TRUE(VerifyPasswordHash("1234", stored));
  EXPECT_FALSE(VerifyPasswordHash("1235", stored));
  EXPECT_FALSE(VerifyPasswordHash("01234", stored)) << "callers compare the canonical text";
  // The clear password must not stand in the text as a field of its own.
  EXPECT_EQ(stored.find("1234$"), std::string::npos);
}

TEST(PasswordHash, DefaultHashIsTheSlowOne) {
  const std::string h = MakePasswordHash("42");
  EXPECT_EQ(h.rfind("pbkdf2-sha256$100000$", 0), 0u);
  // Hex doubles the sizes: 16 salt bytes give 32 digits and 32 key bytes give 64, with one
  // separator between them.
  EXPECT_EQ(h.size(), std::string("pbkdf2-sha256$100000$").size() + 32 + 1 + 64) << "16-byte salt, 32-byte key";
}

TEST(PasswordHash, FreshSaltEachTime) {
  // A low count keeps the test quick. The setting outlives the test, so 0 puts the default back at
  // the end.
  SetPasswordHashIterationsForTest(16);
  const std::string a = MakePasswordHash("42");
  const std::string b = MakePasswordHash("42");
  EXPECT_NE(a, b);
  EXPECT_TRUE(VerifyPasswordHash("42", a));
  EXPECT_TRUE(VerifyPasswordHash("42", b));
  SetPasswordHashIterationsForTest(0);
}

TEST(PasswordHash, MalformedStoredTextsNeverMatch) {
  const std::string good = MakePasswordHashWith("1", "ab", 3);
  // The salt "ab" is 6162 in hex, so cases that reuse the key of this text differ from a good one
  // in a single field. A count of 4000000000 fits 32 bits but is refused too, as it would take
  // that many rounds to check. The last case is one key byte short.
  const std::string cases[] = {
      "", "1", "pbkdf2-sha256$", "pbkdf2-sha256$3$6162$", "pbkdf2-sha256$0$6162$" + good.substr(good.rfind('$') + 1),
      "pbkdf2-sha256$99999999999$6162$" + good.substr(good.rfind('$') + 1),
      "pbkdf2-sha256$4000000000$6162$" + good.substr(good.rfind('$') + 1),
      "pbkdf2-sha256$3$6162$" + std::string(64, 'Z'), "sha1$3$6162$" + good.substr(good.rfind('$') + 1),
      good.substr(0, good.size() - 2),
  };
  for (const std::string& c : cases) {
    EXPECT_FALSE(IsPasswordHashText(c)) << c;
    EXPECT_FALSE(VerifyPasswordHash("1", c)) << c;
  }
}
