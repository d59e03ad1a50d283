/*
 * Shortens text to a few leading and trailing code points around a marker whose width does not
 * depend on how much was cut. maskKeepEnds does the cutting, and the other functions decide how
 * much to keep for a given length or e-mail part. MaskLoginDisplay picks the e-mail or user name
 * mask by the presence of "@".
 */
#include <algorithm>

#include "core/masks/masks.h"
#include "platform/base/utf8.h"

namespace vt::core {

namespace {
constexpr std::string_view kMarker = "***";
}  // namespace

std::string maskKeepEnds(std::string_view text, int head, int tail) {
  const std::vector<char32_t> runes = utf8::toRunes(utf8::trimSpace(text));
  const std::size_t n = runes.size();
  if (n == 0) return "";
  // Negative counts are raised to zero first, since the cast would turn them into huge values.
  const auto h = static_cast<std::size_t>(std::max(head, 0));
  const auto t = static_cast<std::size_t>(std::max(tail, 0));
  const std::span<const char32_t> all(runes);
  // The strict comparison makes sure at least one character is hidden: "abc" with 1 and 1 gives
  // "a***c", but with 2 and 1 only "a***".
  if (h + t < n) return utf8::fromRunes(all.first(h)) + std::string(kMarker) + utf8::fromRunes(all.last(t));
  if (n == 1) return "*";
  return utf8::fromRunes(all.first(1)) + std::string(kMarker);
}

std::string MaskText(std::string_view text) {
  const std::string_view trimmed = utf8::trimSpace(text);
  const std::size_t n = utf8::runeCount(trimmed);
  if (n == 0) return "";
  if (n == 1) return "*";
  if (n == 2) return maskKeepEnds(trimmed, 1, 0);
  if (n <= 4) return maskKeepEnds(trimmed, 1, 1);
  return maskKeepEnds(trimmed, 2, 1);
}

std::string MaskUsername(std::string_view text) { return MaskText(utf8::trimSpace(text)); }

std::string MaskEmail(std::string_view text) {
  const std::string_view trimmed = utf8::trimSpace(text);
  if (trimmed.empty()) return "";
  // The last "@" separates the domain, so an earlier one stays in the masked local part.
  const std::size_t at = trimmed.rfind('@');
  // With nothing before or after the "@" there is no address to split, so the generic mask
  // applies.
  if (at == std::string_view::npos || at == 0 || at == trimmed.size() - 1) return MaskText(trimmed);
  return maskKeepEnds(trimmed.substr(0, at), 2, 0) + "@" + maskEmailDomain(trimmed.substr(at + 1));
}

std::string maskEmailDomain(std::string_view domain) {
  const std::string_view trimmed = utf8::trimSpace(domain);
  if (trimmed.empty()) return std::string(kMarker);
  const std::size_t lastDot = trimmed.rfind('.');
  // A single label keeps one character: "localhost" gives "l***".
  if (lastDot == std::string_view::npos) return maskKeepEnds(trimmed, 1, 0);
  // Everything before the last label is masked as one text: "mail.example" of "mail.example.com".
  return maskKeepEnds(trimmed.substr(0, lastDot), 2, 0) + std::string(trimmed.substr(lastDot));
}

std::string MaskLoginDisplay(std::string_view text) {
  const std::string_view trimmed = utf8::trimSpace(text);
  if (trimmed.empty()) return "";
  if (trimmed.find('@') != std::string_view::npos) return MaskEmail(trimmed);
  return MaskUsername(trimmed);
}

}  // namespace vt::core
