/*
 * Supplies random numbers and hex tokens from OpenSSL, drawn from a buffer that is refilled when
 * fewer than four bytes remain. A failed refill sets a flag that is never cleared, and RandomToken
 * checks it after drawing.
 */
#include "platform/base/random_source.h"

#include <openssl/rand.h>

#include <cstring>

namespace vt {

uint32_t SecureRandom::next32() {
  if (used_ + 4 > sizeof buf_) {
    if (RAND_bytes(buf_, sizeof buf_) != 1) failed_ = true;
    used_ = 0;
  }
  uint32_t v;
  std::memcpy(&v, buf_ + used_, 4);
  used_ += 4;
  return v;
}

uint32_t SecureRandom::below(uint32_t n) {
  if (n == 0) return 0;
  // Rejecting the top partial range keeps every result equally likely.
  const uint32_t limit = UINT32_MAX - UINT32_MAX % n;
  // For n = 10 the limit is 4294967290, so the six highest values are drawn again.
  for (;;) {
    uint32_t v = next32();
    // A failed source ends the loop too, as it might otherwise never yield an accepted value.
    if (v < limit || failed_) return v % n;
  }
}

std::string randomHex(RandomSource& rand, size_t bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes * 2);
  for (size_t i = 0; i < bytes; ++i) {
    uint32_t b = rand.below(256);
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

Result<std::string> RandomToken(size_t bytes) {
  SecureRandom rand;
  std::string token = randomHex(rand, bytes);
  if (rand.failed()) return fail("random source failed");
  return token;
}

}  // namespace vt
