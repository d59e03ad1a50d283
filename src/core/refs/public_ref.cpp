/*
 * Turns numeric ids into 22-character references for links and back again. Encoding packs a marker
 * and the id into one 16-byte block, encrypts it with AES-128 under a key hashed from the kind's
 * label and the secret, and writes it as base64url. Decoding reverses these steps and accepts the
 * result only if the marker matches and the id is positive. The core functions take the secret as
 * an argument, while the item and article wrappers read it from the current configuration. A
 * changed secret, label or block layout makes references already handed out undecodable.
 */
#include "core/refs/public_ref.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <optional>
#include <string>

#include "core/config/config_store.h"
#include "core/refs/base64url.h"
#include "platform/base/utf8.h"

namespace vt::core {

namespace {

using Block = std::array<unsigned char, 16>;
using Key = std::array<unsigned char, 16>;

// Items and articles differ in both label and marker, so a reference of one kind is not meant to
// decode as the other.
struct KindSpec {
  std::string_view label;               // mixed into the key; fixed for the life of a deployment
  std::array<unsigned char, 2> marker;  // leads the plain block; the only integrity check
};

// Every published link depends on these values: never change them.
constexpr KindSpec kItemSpec{"vantrel/public-ref/item-key/1", {0x56, 0x49}};
constexpr KindSpec kArticleSpec{"vantrel/public-ref/article-key/1", {0x56, 0x41}};
// Stops the build when an edit changes a label's length; an edit that keeps the length gets past
// it.
static_assert(kItemSpec.label.size() == 29 && kArticleSpec.label.size() == 32);

const KindSpec& specOf(RefKind kind) { return kind == RefKind::Item ? kItemSpec : kArticleSpec; }

// Read at every call so a changed secret takes effect at once.
std::string currentSecret() {
  // The local shared_ptr keeps this configuration alive while the secret is copied. Without a
  // configuration the secret is empty, and key derivation then fails.
  const std::shared_ptr<const Config> config = GetConfig();
  return config ? config->app.itemURLSecret : std::string();
}

// Hashes the label followed by the trimmed secret with SHA-256 and keeps the first 16 of the 32
// digest bytes as the AES-128 key. Trimming keeps stray blanks around the configured secret from
// changing the key.
Result<Key> deriveURLKey(const KindSpec& spec, std::string_view secretText) {
  const std::string_view secret = utf8::trimSpace(secretText);
  if (secret.empty()) return fail("item url secret is not configured");
  std::string material(spec.label);
  material += secret;
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(material.data()), material.size(), digest.data());
  Key key{};
  std::copy_n(digest.begin(), key.size(), key.begin());
  return key;
}

// The kind's key for the secret, derived once per thread while the secret stays the same: pages
// encode a reference for every item they link.
Result<Key> urlKey(const KindSpec& spec, std::string_view secretText) {
  struct Derived {
    std::string secret;
    Key key{};
  };
  // One slot per kind and thread, so no lock is needed.
  thread_local std::optional<Derived> derived[2];
  // The slot is chosen by address, so spec must refer to the constants themselves, as specOf
  // returns them; a copy of kItemSpec would land in the article slot.
  std::optional<Derived>& kept = derived[&spec == &kItemSpec ? 0 : 1];
  const std::string_view secret = utf8::trimSpace(secretText);
  // Comparing the secret itself makes a changed one derive a new key on the next call.
  if (kept && kept->secret == secret) return kept->key;
  Result<Key> key = deriveURLKey(spec, secret);
  if (key) kept = Derived{std::string(secret), *key};
  return key;
}

// Fetched once: the implicit fetch of EVP_aes_128_ecb() takes OpenSSL's method store locks on
// every call, which all workers share.
const EVP_CIPHER* aes128ECB() {
  // The fetched cipher is kept for the life of the process and never freed. If the fetch fails,
  // the null result is kept too and each call uses the built-in getter.
  static EVP_CIPHER* const fetched = EVP_CIPHER_fetch(nullptr, "AES-128-ECB", nullptr);
  return fetched ? fetched : EVP_aes_128_ecb();
}

// One AES-128 block with no chaining or padding: the same id always gives the same reference.
Result<Block> cryptBlock(const Key& key, const Block& in, bool encrypt) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  Block out{};
  int len = 0;
  // Padding is turned off because the input is exactly one block. With padding on, decryption
  // would hold the last block back for a final call, and len would be 0 instead of 16.
  if (!ctx || EVP_CipherInit_ex(ctx.get(), aes128ECB(), nullptr, key.data(), nullptr, encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
      EVP_CipherUpdate(ctx.get(), out.data(), &len, in.data(), static_cast<int>(in.size())) != 1 ||
      len != static_cast<int>(out.size())) {
    return fail("aes block cipher failed");
  }
  return out;
}

Result<Block> encryptECB(const Key& key, const Block& plain) { return cryptBlock(key, plain, true); }
Result<Block> decryptECB(const Key& key, const Block& cipher) { return cryptBlock(key, cipher, false); }

bool isAsciiDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

Result<std::string> encodePublicRef(RefKind kind, int64_t id, std::string_view secret) {
  // Zero and negative ids are refused here, matching the check at the end of decodePublicRef.
  if (id <= 0) return fail("invalid id");
  const KindSpec& spec = specOf(kind);
  const Result<Key> key = urlKey(spec, secret);
  if (!key) return std::unexpected(key.error());

  Block plain{};
  plain[0] = spec.marker[0];
  plain[1] = spec.marker[1];
  const auto uid = static_cast<uint64_t>(id);
  // The id fills bytes 2 to 9, highest byte first, and bytes 10 to 15 stay zero. For id 258, byte
  // 8 is 1 and byte 9 is 2.
  for (int i = 0; i < 8; ++i) plain[2 + i] = static_cast<unsigned char>(uid >> (56 - 8 * i));

  const Result<Block> cipher = encryptECB(*key, plain);
  if (!cipher) return std::unexpected(cipher.error());
  return base64url::encode(std::string_view(reinterpret_cast<const char*>(cipher->data()), cipher->size()));
}

Result<int64_t> decodePublicRef(RefKind kind, std::string_view refText, std::string_view secret) {
  const std::string_view ref = utf8::trimSpace(refText);
  if (ref.empty()) return fail("empty ref");
  const Result<std::string> raw = base64url::decode(ref);
  if (!raw) return std::unexpected(raw.error());
  // This check must come before the copy below, which writes as many bytes as were decoded into a
  // fixed 16-byte block.
  if (raw->size() != Block{}.size()) return fail("bad ref length");

  const KindSpec& spec = specOf(kind);
  const Result<Key> key = urlKey(spec, secret);
  if (!key) return std::unexpected(key.error());
  Block cipher{};
  std::copy(raw->begin(), raw->end(), cipher.begin());
  const Result<Block> plain = decryptECB(*key, cipher);
  if (!plain) return std::unexpected(plain.error());

  // Another secret or the other kind's key also decrypts without an error, but to unrelated bytes,
  // which this comparison is there to reject.
  if ((*plain)[0] != spec.marker[0] || (*plain)[1] != spec.marker[1]) return fail("bad ref magic");
  uint64_t uid = 0;
  for (int i = 0; i < 8; ++i) uid = (uid << 8) | (*plain)[2 + i];
  const auto id = static_cast<int64_t>(uid);
  // A value with the top bit set turns negative in the cast and is refused together with zero.
  if (id <= 0) return fail("bad id");
  return id;
}

// Accepts an encoded reference or a plain decimal id, and the second value of the result is true
// for the plain form. The reference is tried first. A short number fails there: "1234" decodes to
// 3 bytes, not 16, and goes on to the digit test.
PathSegmentId parsePathSegment(RefKind kind, std::string_view segmentText, std::string_view secret) {
  const std::string_view segment = utf8::trimSpace(segmentText);
  if (segment.empty()) return {};
  if (const Result<int64_t> id = decodePublicRef(kind, segment, secret); id && *id > 0) return {*id, false};
  // from_chars would accept a leading minus sign, so anything but digits is turned away first.
  if (!isAsciiDigits(segment)) return {};
  int64_t number = 0;
  const auto [end, ec] = std::from_chars(segment.data(), segment.data() + segment.size(), number);
  // A number too large for int64_t is reported through ec and gives the empty result, as zero
  // does.
  if (ec != std::errc() || end != segment.data() + segment.size() || number <= 0) return {};
  return {number, true};
}

Result<std::string> EncodePublicItemRef(int64_t id) { return encodePublicRef(RefKind::Item, id, currentSecret()); }

std::string ItemUserMinePath(int64_t id) {
  const Result<std::string> ref = EncodePublicItemRef(id);
  // An invalid id or a missing secret yields "#", so a page still gets a usable href value.
  if (!ref || ref->empty()) return "#";
  return "/user/item/" + *ref;
}

// Fails when the id is not positive or no secret is configured, so callers must check the result.
Result<std::string> EncodePublicArticleRef(int64_t id) {
  return encodePublicRef(RefKind::Article, id, currentSecret());
}

}  // namespace vt::core
