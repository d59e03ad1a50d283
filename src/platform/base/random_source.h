#pragma once
// Uniform random numbers for captchas. Production draws from the cryptographic source; tests
// substitute a fixed sequence.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/error.h"

namespace vt {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // Uniform in [0, n); 0 when n is 0.
  virtual uint32_t below(uint32_t n) = 0;
  // The source could not deliver at some point: what was drawn must not be used.
  virtual bool failed() const { return false; }
};

// The operating system's cryptographic source (through OpenSSL), read in blocks.
class SecureRandom final : public RandomSource {
 public:
  uint32_t below(uint32_t n) override;
  bool failed() const override { return failed_; }

 private:
  uint32_t next32();

  unsigned char buf_[256];
  size_t used_ = sizeof buf_;
  bool failed_ = false;
};

// n random bytes as 2n lower-case hexadecimal characters.
std::string randomHex(RandomSource& rand, size_t bytes);
// randomHex from the cryptographic source.
Result<std::string> RandomToken(size_t bytes);

}  // namespace vt
