/*
 * Computes HMAC-SHA256 tags through OpenSSL's EVP_MAC interface. keyed() initialises one context
 * with the key, and of() duplicates that context, feeds the message to the duplicate and finishes
 * it there, so the keyed one stays ready for the next message. When OpenSSL refuses a step, the
 * caller gets an error result and no partial tag.
 */
#include "platform/base/hmac_sha256.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <utility>

namespace vt {

namespace {

// Fetched once, for the same reason the keyed state is copied rather than made per message.
EVP_MAC* hmacAlgorithm() {
  static EVP_MAC* const fetched = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  return fetched;
}

using MacState = std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)>;

}  // namespace

Result<HmacSha256> HmacSha256::keyed(std::string_view key) {
  EVP_MAC* algorithm = hmacAlgorithm();
  if (!algorithm) return fail("HMAC is not available from OpenSSL");
  MacState state(EVP_MAC_CTX_new(algorithm), EVP_MAC_CTX_free);
  char digest[] = "SHA256";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_construct_end()};
  if (!state ||
      EVP_MAC_init(state.get(), reinterpret_cast<const unsigned char*>(key.data()), key.size(), params) != 1) {
    return fail("HMAC-SHA256 could not be keyed");
  }
  // release() gives up ownership without freeing, and the shared_ptr needs the deleter named
  // again. Copies of the object then share one keyed context.
  return HmacSha256(std::shared_ptr<EVP_MAC_CTX>(state.release(), EVP_MAC_CTX_free));
}

Result<Sha256Mac> HmacSha256::of(std::string_view message) const {
  MacState state(EVP_MAC_CTX_dup(keyed_.get()), EVP_MAC_CTX_free);
  Sha256Mac mac{};
  std::size_t length = 0;
  if (!state ||
      EVP_MAC_update(state.get(), reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
      EVP_MAC_final(state.get(), mac.data(), &length, mac.size()) != 1 || length != mac.size()) {
    return fail("HMAC-SHA256 failed");
  }
  return mac;
}

// CRYPTO_memcmp takes a single length for both sides, so the sizes must match first; a length
// mismatch therefore returns at once.
bool equalInConstantTime(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace vt
