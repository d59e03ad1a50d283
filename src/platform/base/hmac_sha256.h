#pragma once
// HMAC-SHA256 (RFC 2104) under one key, for many messages. The key is set once and each message
// works on a copy of the keyed state: the one-shot HMAC() looks the algorithms up in OpenSSL's
// shared method store, under its locks, at every call.
#include <openssl/types.h>

#include <array>
#include <memory>
#include <string_view>

#include "platform/base/error.h"

namespace vt {

using Sha256Mac = std::array<unsigned char, 32>;

class HmacSha256 {
 public:
  // Fails only when OpenSSL cannot give the algorithm or its state.
  static Result<HmacSha256> keyed(std::string_view key);

  // Safe to call from several threads at once.
  Result<Sha256Mac> of(std::string_view message) const;

 private:
  explicit HmacSha256(std::shared_ptr<EVP_MAC_CTX> keyed) : keyed_(std::move(keyed)) {}

  std::shared_ptr<EVP_MAC_CTX> keyed_;  // never changed once keyed
};

// Whether two byte strings (a MAC and the one sent) are equal, in a time that does not tell where
// they differ.
bool equalInConstantTime(std::string_view a, std::string_view b);

}  // namespace vt
