/*
 * Signs the short text a client carries back to name its last change, and checks it on return.
 * Signing and opening both take their MAC from the same helper over the same "origin-number" text,
 * so what one writes the other accepts. Each thread keeps its own seal and rebuilds it when the
 * configured secret differs. On the reading side every failure ends as no mark, not as an error.
 */
#include "core/web/signed_writer_mark.h"

#include <charconv>
#include <memory>
#include <utility>

#include "core/config/config_store.h"
#include "platform/base/hex.h"
#include "platform/base/utf8.h"

namespace vt::core {

namespace {

// Mixed into the key: marks signed before a change of it count as none.
constexpr std::string_view kMarkKeyLabel = "vantrel/writer-mark-key/1";
// 128 bits: a guess succeeds once in 2^128 tries.
constexpr std::size_t kMarkMacBytes = 16;
// Origins are 16 hexadecimal characters (db::ChangeLog); a longer name is no origin.
constexpr std::size_t kLongestOrigin = 64;

}  // namespace

Result<WriterMarkSeal> WriterMarkSeal::ofSecret(std::string_view siteSecret) {
  // Trimmed first, so blanks around the configured secret do not change the key, and a secret of
  // blanks alone counts as empty.
  const std::string_view secret = utf8::trimSpace(siteSecret);
  if (secret.empty()) return fail("the site has no secret to sign writers' marks with");
  Result<Sha256Mac> key = hmacSha256(secret, kMarkKeyLabel);
  if (!key) return std::unexpected(key.error());
  Result<HmacSha256> byKey =
      HmacSha256::keyed(std::string_view(reinterpret_cast<const char*>(key->data()), key->size()));
  if (!byKey) return std::unexpected(byKey.error());
  return WriterMarkSeal(std::move(*byKey));
}

Result<std::string> WriterMarkSeal::macOf(std::string_view signedText) const {
  Result<Sha256Mac> mac = mac_.of(signedText);
  if (!mac) return std::unexpected(mac.error());
  return hexLower(mac->data(), kMarkMacBytes);
}

Result<std::string> WriterMarkSeal::sign(std::string_view origin, uint64_t seq) const {
  std::string text = std::string(origin) + '-' + std::to_string(seq);
  Result<std::string> mac = macOf(text);
  if (!mac) return std::unexpected(mac.error());
  return text + '-' + *mac;
}

std::optional<WriterMark> WriterMarkSeal::open(std::string_view value) const {
  // Split from the right, so the origin may hold dashes itself: "a-b-7-<MAC>" gives the origin
  // "a-b" and the number 7.
  const std::size_t macDash = value.rfind('-');
  if (macDash == std::string_view::npos) return std::nullopt;
  const std::string_view text = value.substr(0, macDash);
  const std::size_t dash = text.rfind('-');
  if (dash == std::string_view::npos || dash == 0 || dash > kLongestOrigin) return std::nullopt;
  uint64_t seq = 0;
  const char* from = text.data() + dash + 1;
  const char* to = text.data() + text.size();
  auto [end, ec] = std::from_chars(from, to, seq);
  // The number must fill its whole part: "7x" stops before the end, an empty part or a sign does
  // not parse, and a value past 64 bits sets ec.
  if (ec != std::errc() || end != to || from == to) return std::nullopt;
  Result<std::string> mac = macOf(text);
  if (!mac || !equalInConstantTime(*mac, value.substr(macDash + 1))) return std::nullopt;
  return WriterMark{std::string(text.substr(0, dash)), seq};
}

const WriterMarkSeal* currentWriterMarkSeal() {
  struct Kept {
    std::string secret;
    std::optional<WriterMarkSeal> seal;
  };
  thread_local std::optional<Kept> kept;
  const std::shared_ptr<const Config> config = GetConfig();
  if (!config) return nullptr;
  if (!kept || kept->secret != config->app.itemURLSecret) {
    Result<WriterMarkSeal> seal = WriterMarkSeal::ofSecret(config->app.itemURLSecret);
    // A failure is kept as well, as an empty seal, so an unusable secret is not derived again on
    // every call.
    kept = Kept{config->app.itemURLSecret, seal ? std::optional(std::move(*seal)) : std::nullopt};
  }
  return kept->seal ? &*kept->seal : nullptr;
}

std::optional<WriterMark> signedWriterMarkOf(const http::Request& req) {
  std::optional<std::string> value = req.cookie(kWriterMarkCookie);
  if (!value) return std::nullopt;
  const WriterMarkSeal* seal = currentWriterMarkSeal();
  if (!seal) return std::nullopt;
  return seal->open(*value);
}

}  // namespace vt::core
