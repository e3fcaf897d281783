// SHA-256, HMAC-SHA-256 and PBKDF2 for the settings password's stored hash,
// and the text form the settings file keeps. No state; the salt comes from
// the system's random source. Any thread.
#include "password_hash.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <random>

namespace {

// Turns a password into salted hash text and later checks a password against such text. Making
// draws a random salt, runs password and salt through Pbkdf2Sha256 and joins prefix, count, salt
// and hash with '$'. Checking splits the text with ParseHashText and repeats the derivation with
// the salt and count found there. Underneath, Hmac keeps two prepared Sha256State values and
// copies them for each Mac. A Sha256State takes any number of Update calls and then one Finish,
// which uses it up.
constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// Holds the first '$' too, so once it is removed the rest starts with the count.
constexpr std::string_view kPrefix = "pbkdf2-sha256$";

// A hand-edited count beyond this would freeze the lock; such a text is not a hash of ours.
constexpr uint32_t kMaxIterations = 10000000;

uint32_t g_iterations = kPasswordHashIterations;  // MakePasswordHash's count

// n must stay within 1 to 31: at 0 the left shift would be by 32, which is undefined for a 32-bit
// value.
uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// A plain value that can be copied halfway through a message; Hmac relies on this to reuse the
// work done on its pads.
struct Sha256State {
  uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  uint8_t block[64] = {};
  size_t fill = 0;      // bytes in block
  uint64_t total = 0;   // bytes hashed

  // Mixes one full block into h. It leaves fill alone; Update resets it.
  void Compress() {
    uint32_t w[64];
    // The words are big-endian whatever the machine: bytes 61 62 63 80 give 0x61626380.
    for (int i = 0; i < 16; ++i)
      w[i] = (uint32_t(block[4 * i]) << 24) | (uint32_t(block[4 * i + 1]) << 16) |
             (uint32_t(block[4 * i + 2]) << 8) | uint32_t(block[4 * i + 3]);
    for (int i = 16; i < 64; ++i) {
      const uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    for (int i = 0; i < 64; ++i) {
      // The sums are meant to wrap modulo 2^32, which unsigned arithmetic guarantees.
      const uint32_t t1 = k + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
      const uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      // The order matters: each variable is copied on before it is overwritten, so running it from
      // a to k would smear one value through all of them.
      k = g; g = f; f = e; e = d + t1; d = c; c = b; b = a; a = t1 + t2;
    }
    h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e; h[5] += f; h[6] += g; h[7] += k;
  }

  // On return fill is below 64, so there is always room for at least one more byte. With fill 60
  // and 10 new bytes, 4 complete the block and 6 start the next.
  void Update(const uint8_t* p, size_t n) {
    total += n;
    while (n > 0) {
      const size_t take = std::min(n, sizeof block - fill);
      std::memcpy(block + fill, p, take);
      fill += take;
      p += take;
      n -= take;
      if (fill == sizeof block) {
        Compress();
        fill = 0;
      }
    }
  }

  std::array<uint8_t, 32> Finish() {
    // Taken before the padding, because the Update calls below also raise total.
    const uint64_t bits = total * 8;
    const uint8_t one = 0x80;
    Update(&one, 1);
    // Zeros run until 8 bytes are left for the length. A 3-byte message needs 52 of them; a
    // 60-byte one has fill 61 after the 0x80, so 3 zeros close that block and 56 more go into an
    // extra one.
    const uint8_t zero = 0;
    while (fill != 56) Update(&zero, 1);
    uint8_t length[8];
    for (int i = 0; i < 8; ++i) length[i] = uint8_t(bits >> (56 - 8 * i));
    // These 8 bytes bring fill to 64, which triggers the last Compress; h is final only after
    // this.
    Update(length, 8);
    std::array<uint8_t, 32> out;
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 4; ++j) out[4 * i + j] = uint8_t(h[i] >> (24 - 8 * j));
    return out;
  }
};

// HMAC-SHA-256 with the key's inner and outer pads prepared once, as PBKDF2
// runs it many times with one key.
struct Hmac {
  // After construction each has taken in exactly one 64-byte pad block and must not change again.
  Sha256State inner, outer;
  explicit Hmac(std::string_view key) {
    uint8_t k[64] = {};
    // A key over 64 bytes is replaced by its 32-byte hash; a shorter one keeps the zeros behind
    // it.
    if (key.size() > 64) {
      const auto d = Sha256(key);
      std::memcpy(k, d.data(), d.size());
    } else {
      std::memcpy(k, key.data(), key.size());
    }
    uint8_t ipad[64], opad[64];
    for (int i = 0; i < 64; ++i) {
      ipad[i] = k[i] ^ 0x36;
      opad[i] = k[i] ^ 0x5c;
    }
    inner.Update(ipad, 64);
    outer.Update(opad, 64);
  }
  std::array<uint8_t, 32> Mac(const uint8_t* p, size_t n) const {
    // Works on copies, since Finish would spoil the prepared states for the next call.
    Sha256State i = inner;
    i.Update(p, n);
    const auto d = i.Finish();
    Sha256State o = outer;
    o.Update(d.data(), d.size());
    return o.Finish();
  }
};

std::string Hex(const uint8_t* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  s.reserve(2 * n);
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// Takes lower-case digits only, as Hex writes them, and refuses empty or odd-length input. On
// false, out may hold the bytes decoded so far.
bool Unhex(std::string_view hex, std::string* out) {
  if (hex.empty() || hex.size() % 2 != 0) return false;
  out->clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    int v = 0;
    for (size_t j = 0; j < 2; ++j) {
      const char c = hex[i + j];
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else return false;
      v = v * 16 + d;
    }
    *out += static_cast<char>(v);
  }
  return true;
}

struct ParsedHash {
  uint32_t iterations = 0;
  std::string salt;
  std::string hash;
};

bool ParseHashText(std::string_view stored, ParsedHash* out) {
  if (stored.substr(0, kPrefix.size()) != kPrefix) return false;
  stored.remove_prefix(kPrefix.size());
  const size_t a = stored.find('$');
  if (a == std::string_view::npos) return false;
  const size_t b = stored.find('$', a + 1);
  if (b == std::string_view::npos) return false;
  const std::string_view iter = stored.substr(0, a);
  const auto r = std::from_chars(iter.data(), iter.data() + iter.size(), out->iterations);
  // from_chars stops at the first non-digit, so the end check is what refuses a count like
  // "1000x"; a number too big for 32 bits comes back as an error.
  if (r.ec != std::errc() || r.ptr != iter.data() + iter.size() || out->iterations == 0 ||
      out->iterations > kMaxIterations)
    return false;
  if (!Unhex(stored.substr(a + 1, b - a - 1), &out->salt)) return false;
  // Exactly 64 hex digits, which lets VerifyPasswordHash index all 32 bytes. A further '$' fails
  // in Unhex.
  if (!Unhex(stored.substr(b + 1), &out->hash) || out->hash.size() != 32) return false;
  return true;
}

}  // namespace

std::array<uint8_t, 32> Sha256(std::string_view bytes) {
  Sha256State s;
  s.Update(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return s.Finish();
}

// PBKDF2: block i is U1 ^ U2 ^ ... ^ Uc with U1 = HMAC(P, S || INT(i)) and
// Uj = HMAC(P, Uj-1); the output is the blocks' concatenation, cut to length.
std::vector<uint8_t> Pbkdf2Sha256(std::string_view password, std::string_view salt, uint32_t iterations,
                                  size_t length) {
  const Hmac mac(password);
  std::vector<uint8_t> out;
  out.reserve(length);
  // Block numbers start at 1. A length of 40 takes two blocks, the second cut to 8 bytes.
  for (uint32_t block = 1; out.size() < length; ++block) {
    std::string first(salt);
    for (int s = 24; s >= 0; s -= 8) first += static_cast<char>((block >> s) & 0xff);
    auto u = mac.Mac(reinterpret_cast<const uint8_t*>(first.data()), first.size());
    auto t = u;
    // Starts at 1 because U1 is already in t; counts of 0 and 1 therefore give the same output.
    for (uint32_t j = 1; j < iterations; ++j) {
      u = mac.Mac(u.data(), u.size());
      for (size_t k = 0; k < t.size(); ++k) t[k] ^= u[k];
    }
    for (size_t k = 0; k < t.size() && out.size() < length; ++k) out.push_back(t[k]);
  }
  return out;
}

// The salt is raw bytes, not hex. An empty salt, or a count of 0 or above kMaxIterations, gives a
// text that ParseHashText refuses.
std::string MakePasswordHashWith(std::string_view password, std::string_view salt, uint32_t iterations) {
  const auto dk = Pbkdf2Sha256(password, salt, iterations, 32);
  std::string text(kPrefix);
  text += std::to_string(iterations);
  text += '$';
  text += Hex(reinterpret_cast<const uint8_t*>(salt.data()), salt.size());
  text += '$';
  text += Hex(dk.data(), dk.size());
  return text;
}

std::string MakePasswordHash(std::string_view password) {
  std::random_device source;
  std::string salt;
  for (int i = 0; i < 4; ++i) {
    // Four draws of 32 bits make the 16 salt bytes.
    const uint32_t r = source();
    for (int s = 0; s < 32; s += 8) salt += static_cast<char>((r >> s) & 0xff);
  }
  return MakePasswordHashWith(password, salt, g_iterations);
}

void SetPasswordHashIterationsForTest(uint32_t iterations) {
  g_iterations = iterations == 0 ? kPasswordHashIterations : iterations;
}

bool IsPasswordHashText(std::string_view stored) {
  ParsedHash h;
  return ParseHashText(stored, &h);
}

bool VerifyPasswordHash(std::string_view password, std::string_view stored) {
  ParsedHash h;
  if (!ParseHashText(stored, &h)) return false;
  const auto dk = Pbkdf2Sha256(password, h.salt, h.iterations, 32);
  uint8_t diff = 0;
  // Collects the differences of all 32 bytes instead of stopping at the first, so the time does
  // not tell where they differ.
  for (size_t i = 0; i < 32; ++i) diff |= static_cast<uint8_t>(dk[i] ^ static_cast<uint8_t>(h.hash[i]));
  return diff == 0;
}
