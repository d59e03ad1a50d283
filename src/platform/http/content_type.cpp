/*
 * Names a content type in two independent ways: by a file name's extension, looked up in a fixed
 * table, or by the first bytes of a body. The byte test is a chain in which the first match wins:
 * HTML tags, masked signatures, the MP4 box check, more masked signatures, and last a scan for
 * control bytes that separates text from binary data. The tables are constant and the functions
 * keep no state, so calls need no order or locking.
 */
#include "platform/http/content_type.h"

#include <array>
#include <cstdint>

#include "platform/base/ascii.h"
#include "platform/http/media_type.h"

namespace vt::http {
namespace {

struct ExtensionType {
  std::string_view ext;
  std::string_view type;
};

// Searched from the top by exact comparison with a lower-cased extension, so an entry must be
// written in lower case with its leading dot or it can never match.
constexpr ExtensionType kExtensionTypes[] = {
    {".avif", "image/avif"},
    {".bmp", "image/bmp"},
    {".css", "text/css; charset=utf-8"},
    {".csv", "text/csv; charset=utf-8"},
    {".eot", "application/vnd.ms-fontobject"},
    {".gif", "image/gif"},
    {".gz", "application/gzip"},
    {".htm", "text/html; charset=utf-8"},
    {".html", "text/html; charset=utf-8"},
    {".ico", "image/vnd.microsoft.icon"},
    {".jpeg", "image/jpeg"},
    {".jpg", "image/jpeg"},
    {".js", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".md", "text/markdown; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".mp3", "audio/mpeg"},
    {".mp4", "video/mp4"},
    {".oga", "audio/ogg"},
    {".ogg", "audio/ogg"},
    {".ogv", "video/ogg"},
    {".otf", "font/otf"},
    {".pdf", "application/pdf"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".tar", "application/x-tar"},
    {".ttf", "font/ttf"},
    {".txt", "text/plain; charset=utf-8"},
    {".wasm", "application/wasm"},
    {".wav", "audio/wav"},
    {".webm", "video/webm"},
    {".webmanifest", "application/manifest+json"},
    {".webp", "image/webp"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".xml", "text/xml; charset=utf-8"},
    {".zip", "application/zip"},
};

constexpr std::string_view kHtml = "text/html; charset=utf-8";

// Vertical tab (0x0B) is not in this set; isBinaryByte counts it as binary.
bool isWhitespace(unsigned char c) { return c == '\t' || c == '\n' || c == '\x0c' || c == '\r' || c == ' '; }

// "<TAG" followed by a space or '>', ignoring case and leading white space.
constexpr std::array<std::string_view, 17> kHtmlTags = {
    "<!DOCTYPE HTML", "<HTML",  "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE", "<A",
    "<STYLE",         "<TITLE", "<B",    "<BODY",   "<BR",     "<P",  "<!--"};

// Letters in the tag must be upper case, because the data is folded only at those positions; '<'
// and '!' compare exactly. The byte after the tag must exist and end it, which keeps short tags
// apart from longer names: "<a>" matches "<A", while "<abbr>" fails on its 'b' and a bare "<a" is
// too short.
bool matchesHtmlTag(std::string_view data, std::string_view tag) {
  if (data.size() < tag.size() + 1) return false;
  for (std::size_t i = 0; i < tag.size(); ++i) {
    unsigned char d = data[i];
    unsigned char t = tag[i];
    // Clearing bit 0x20 makes a lower-case letter upper case: 'h' is 0x68, and 0x68 & 0xDF is
    // 0x48, 'H'.
    if (t >= 'A' && t <= 'Z') d &= 0xDF;
    if (d != t) return false;
  }
  char next = data[tag.size()];
  return next == ' ' || next == '>';
}

// The mask must be at least as long as the pattern, since matchesMasked indexes it by pattern
// position. Entries use sv literals because they may hold zero bytes, at which a plain C string
// would end. A pattern is split into two literals where a letter A to F follows a hex escape,
// which would otherwise swallow it.
struct MaskedSignature {
  std::string_view mask;
  std::string_view pattern;
  std::string_view type;
  // When set, the signature may follow leading white space; otherwise it must start at offset 0.
  bool skipWhitespace = false;
};

bool matchesMasked(std::string_view data, const MaskedSignature& sig) {
  if (data.size() < sig.pattern.size()) return false;
  for (std::size_t i = 0; i < sig.pattern.size(); ++i) {
    // Only the data is masked, so a pattern byte must be 0 wherever its mask is 0. In the WAVE
    // entry, bytes 4 to 7 become 0 and equal the pattern whatever they hold.
    if ((static_cast<unsigned char>(data[i]) & static_cast<unsigned char>(sig.mask[i])) !=
        static_cast<unsigned char>(sig.pattern[i])) {
      return false;
    }
  }
  return true;
}

using namespace std::string_view_literals;

// Checked in order after the HTML tags; a mask of all 0xFF is an exact prefix.
const MaskedSignature kSignatures[] = {
    {"\xFF\xFF\xFF\xFF\xFF"sv, "<?xml"sv, "text/xml; charset=utf-8", true},
    {"\xFF\xFF\xFF\xFF\xFF"sv, "%PDF-"sv, "application/pdf"},
    {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, "%!PS-Adobe-"sv, "application/postscript"},
    {"\xFF\xFF\x00\x00"sv, "\xFE\xFF\x00\x00"sv, "text/plain; charset=utf-16be"},
    {"\xFF\xFF\x00\x00"sv, "\xFF\xFE\x00\x00"sv, "text/plain; charset=utf-16le"},
    {"\xFF\xFF\xFF\x00"sv, "\xEF\xBB\xBF\x00"sv, "text/plain; charset=utf-8"},
    {"\xFF\xFF\xFF\xFF"sv, "\x00\x00\x01\x00"sv, "image/x-icon"},
    {"\xFF\xFF\xFF\xFF"sv, "\x00\x00\x02\x00"sv, "image/x-icon"},
    {"\xFF\xFF"sv, "BM"sv, "image/bmp"},
    {"\xFF\xFF\xFF\xFF\xFF\xFF"sv, "GIF87a"sv, "image/gif"},
    {"\xFF\xFF\xFF\xFF\xFF\xFF"sv, "GIF89a"sv, "image/gif"},
    {"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv, "RIFF\x00\x00\x00\x00WEBPVP"sv, "image/webp"},
    {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, "\x89PNG\x0D\x0A\x1A\x0A"sv, "image/png"},
    {"\xFF\xFF\xFF"sv, "\xFF\xD8\xFF"sv, "image/jpeg"},
    {"\xFF\xFF\xFF\xFF"sv, ".snd"sv, "audio/basic"},
    {"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
     "FORM\x00\x00\x00\x00"
     "AIFF"sv,
     "audio/aiff"},
    {"\xFF\xFF\xFF"sv, "ID3"sv, "audio/mpeg"},
    {"\xFF\xFF\xFF\xFF\xFF"sv, "OggS\x00"sv, "application/ogg"},
    {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, "MThd\x00\x00\x00\x06"sv, "audio/midi"},
    {"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
     "RIFF\x00\x00\x00\x00"
     "AVI "sv,
     "video/avi"},
    {"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "RIFF\x00\x00\x00\x00WAVE"sv, "audio/wave"},
};

// After the MP4 check, in order.
const MaskedSignature kLaterSignatures[] = {
    {"\xFF\xFF\xFF\xFF"sv, "\x1A\x45\xDF\xA3"sv, "video/webm"},
    {"\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
     "\x00\x00\x00\x00\x00\x00\xFF\xFF"sv,
     "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
     "\x00\x00\x00\x00\x00\x00LP"sv,
     "application/vnd.ms-fontobject"},
    {"\xFF\xFF\xFF\xFF"sv, "\x00\x01\x00\x00"sv, "font/ttf"},
    {"\xFF\xFF\xFF\xFF"sv, "OTTO"sv, "font/otf"},
    {"\xFF\xFF\xFF\xFF"sv, "ttcf"sv, "font/collection"},
    {"\xFF\xFF\xFF\xFF"sv, "wOFF"sv, "font/woff"},
    {"\xFF\xFF\xFF\xFF"sv, "wOF2"sv, "font/woff2"},
    {"\xFF\xFF\xFF"sv, "\x1F\x8B\x08"sv, "application/x-gzip"},
    {"\xFF\xFF\xFF\xFF"sv, "PK\x03\x04"sv, "application/zip"},
    {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, "Rar!\x1A\x07\x00"sv, "application/x-rar-compressed"},
    {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, "Rar!\x1A\x07\x01\x00"sv, "application/x-rar-compressed"},
    {"\xFF\xFF\xFF\xFF"sv, "\x00\x61\x73\x6D"sv, "application/wasm"},
};

// Needs at least four bytes. Each goes through unsigned char first, as a signed char of 0x80 or
// more would spread its sign over the higher bytes.
uint32_t bigEndian32(std::string_view d) {
  return (uint32_t{static_cast<unsigned char>(d[0])} << 24) | (uint32_t{static_cast<unsigned char>(d[1])} << 16) |
         (uint32_t{static_cast<unsigned char>(d[2])} << 8) | uint32_t{static_cast<unsigned char>(d[3])};
}

// An ISO base media file whose "ftyp" box names an "mp4" brand.
bool isMp4(std::string_view data) {
  if (data.size() < 12) return false;
  uint32_t boxSize = bigEndian32(data);
  // The whole box must lie within the bytes at hand, which keeps the offsets below in range. A
  // size of 0 passes here but gives the loop nothing to visit, so the answer is false.
  if (data.size() < boxSize || boxSize % 4 != 0) return false;
  if (data.substr(4, 4) != "ftyp") return false;
  // With a box size of 24 this looks at offsets 8, 16 and 20. Three characters are compared, so
  // "mp41" and "mp42" both count.
  for (std::size_t st = 8; st < boxSize; st += 4) {
    if (st == 12) continue;  // the major brand's version number
    if (data.substr(st, 3) == "mp4") return true;
  }
  return false;
}

// Below 0x20, tab, line feed, form feed, carriage return and escape (0x1B) still count as text.
// Bytes from 0x80 up do too, so UTF-8 text passes.
bool isBinaryByte(unsigned char c) {
  return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F);
}

}  // namespace

std::string contentTypeByExtension(std::string_view fileName) {
  // The directory part is cut off first so that a dot in it is not taken for an extension:
  // "v1.2/readme" gives "", while "a/b.tar.GZ" is looked up as ".gz".
  std::size_t slash = fileName.rfind('/');
  std::string_view base = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
  std::size_t dot = base.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string ext = lowerAscii(base.substr(dot));
  for (const auto& entry : kExtensionTypes) {
    if (entry.ext == ext) return std::string(entry.type);
  }
  return {};
}

std::string sniffContentType(std::string_view data) {
  // Every test below sees only this prefix, so an MP4 box longer than 512 bytes is not recognised.
  if (data.size() > 512) data = data.substr(0, 512);
  std::size_t firstNonWs = 0;
  while (firstNonWs < data.size() && isWhitespace(data[firstNonWs])) ++firstNonWs;
  const std::string_view trimmed = data.substr(firstNonWs);
  for (std::string_view tag : kHtmlTags) {
    if (matchesHtmlTag(trimmed, tag)) return std::string(kHtml);
  }
  for (const auto& sig : kSignatures) {
    if (matchesMasked(sig.skipWhitespace ? trimmed : data, sig)) return std::string(sig.type);
  }
  if (isMp4(data)) return "video/mp4";
  for (const auto& sig : kLaterSignatures) {
    if (matchesMasked(data, sig)) return std::string(sig.type);
  }
  // Reached only when no signature matched. An empty or all-blank body runs no iteration and ends
  // as plain text.
  for (std::size_t i = firstNonWs; i < data.size(); ++i) {
    if (isBinaryByte(data[i])) return "application/octet-stream";
  }
  return "text/plain; charset=utf-8";
}

}  // namespace vt::http
