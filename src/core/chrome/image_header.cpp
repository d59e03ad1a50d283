/*
 * Reads picture dimensions straight from the leading bytes of PNG, GIF, JPEG and WebP data. Each
 * reader works on a view without copying it, returns at the first check that fails, and tests the
 * length before indexing, because string_view does no bounds checks of its own. PNG, GIF and WebP
 * have their sizes at fixed offsets, while JPEG has to be walked segment by segment.
 * readImageHeaderSize picks a reader by signature for the first three formats; WebP has to be
 * asked for directly.
 */
#include "core/chrome/image_header.h"

#include <array>
#include <cstdint>

#include "platform/base/byte_order.h"

namespace vt::core {

namespace {

constexpr std::string_view kPNGSignature = "\x89PNG\r\n\x1a\n";

// The usual table-driven CRC-32, low bit first, starting from all ones and inverted at the end.
// The table is built once, on the first call, and static initialisation makes that work across
// threads.
uint32_t crc32(std::string_view bytes) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (char b : bytes) c = table[(c ^ uint8_t(b)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Palette images (type 3) stop at 8 bits because a palette has at most 256 entries; the types with
// several samples per pixel allow only 8 or 16.
bool validPNGDepth(unsigned depth, unsigned colorType) {
  switch (colorType) {
    case 0:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6:
      return depth == 8 || depth == 16;
    default:
      return false;
  }
}

bool isJPEGFrameUnsupported(uint8_t marker) {
  // Lossless, hierarchical and arithmetic-coded frames.
  return marker == 0xC3 || (marker >= 0xC5 && marker <= 0xC7) || (marker >= 0xC9 && marker <= 0xCB) ||
         (marker >= 0xCD && marker <= 0xCF);
}

}  // namespace

Result<ImageSize> readPNGSize(std::string_view d) {
  if (!d.starts_with(kPNGSignature)) return fail("png: not a PNG file");
  // length(4) "IHDR"(4) 13 bytes of data, crc(4)
  if (d.size() < 8 + 8 + 13 + 4) return fail("png: unexpected EOF");
  if (d.substr(12, 4) != "IHDR") return fail("png: chunk order error");
  if (be32At(d, 8) != 13) return fail("png: bad IHDR length");
  // The checksum covers the chunk type and its data but not the length field: bytes 12 to 28, with
  // the stored value at 29.
  if (crc32(d.substr(12, 4 + 13)) != be32At(d, 29)) return fail("png: invalid checksum");
  uint32_t w = be32At(d, 16), h = be32At(d, 20);
  // The upper limit is the format's own, and it also means both sides fit the int fields of
  // ImageSize.
  if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return fail("png: invalid dimensions");
  unsigned depth = uint8_t(d[24]), colorType = uint8_t(d[25]);
  if (!validPNGDepth(depth, colorType)) return fail("png: bad bit depth or colour type");
  if (d[26] != 0 || d[27] != 0) return fail("png: unsupported compression or filter method");
  if (uint8_t(d[28]) > 1) return fail("png: invalid interlace method");
  return ImageSize{static_cast<int>(w), static_cast<int>(h)};
}

Result<ImageSize> readGIFSize(std::string_view d) {
  if (d.size() < 13) return fail("gif: unexpected EOF");
  if (!d.starts_with("GIF87a") && !d.starts_with("GIF89a")) return fail("gif: not a GIF file");
  uint8_t flags = uint8_t(d[10]);
  if (flags & 0x80) {
    // Three bytes per colour and 2^(n+1) colours, where n is the low three flag bits: n = 0 gives
    // 3 << 1 = 6 bytes, n = 7 gives 3 << 8 = 768.
    std::size_t tableBytes = 3u << ((flags & 7) + 1);
    if (d.size() < 13 + tableBytes) return fail("gif: unexpected EOF in colour table");
  }
  return ImageSize{static_cast<int>(le16At(d, 6)), static_cast<int>(le16At(d, 8))};
}

// At the top of the loop, at stands where a marker's 0xFF must be. Past the marker it points at
// the segment's length field, and adding that length leads to the next marker. Every pass moves
// forward or returns, so the walk ends on any input.
Result<ImageSize> readJPEGSize(std::string_view d) {
  if (d.size() < 2 || uint8_t(d[0]) != 0xFF || uint8_t(d[1]) != 0xD8) return fail("jpeg: missing SOI marker");
  std::size_t at = 2;
  for (;;) {
    if (at + 2 > d.size()) return fail("jpeg: unexpected EOF");
    if (uint8_t(d[at]) != 0xFF) return fail("jpeg: missing 0xff marker start");
    uint8_t marker = uint8_t(d[at + 1]);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    at += 2;
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no segment
    if (marker == 0xD9) return fail("jpeg: no frame header before EOI");
    if (at + 2 > d.size()) return fail("jpeg: unexpected EOF");
    unsigned length = be16At(d, at);
    // The length counts its own two bytes, so a smaller value is malformed, and a zero would leave
    // at on the same spot.
    if (length < 2) return fail("jpeg: short segment length");
    if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
      // These two tests together guarantee that the bytes up to at + 7, read below, exist.
      if (at + length > d.size() || length < 8) return fail("jpeg: unexpected EOF in frame header");
      unsigned components = uint8_t(d[at + 7]);
      if (components != 1 && components != 3 && components != 4) return fail("jpeg: unsupported component count");
      // Eight fixed bytes plus three per component: a three-component frame must state 17.
      if (length != 8 + 3 * components) return fail("jpeg: bad frame header length");
      unsigned h = be16At(d, at + 3), w = be16At(d, at + 5);
      if (w == 0 || h == 0) return fail("jpeg: invalid dimensions");
      return ImageSize{static_cast<int>(w), static_cast<int>(h)};
    }
    // These markers also carry a frame header, so skipping them like ordinary segments would walk
    // on into data that follows the real frame.
    if (isJPEGFrameUnsupported(marker)) return fail("jpeg: unsupported frame type");
    at += length;
  }
}

Result<ImageSize> readWebPSize(std::string_view d) {
  // Thirty bytes cover the furthest offset read in each of the three forms, so the branches below
  // need no length checks.
  if (d.size() < 30 || !d.starts_with("RIFF") || d.substr(8, 4) != "WEBP") return fail("webp: not a WebP file");
  const std::string_view chunk = d.substr(12, 4);
  const auto byteAt = [&](std::size_t at) { return uint32_t(uint8_t(d[at])); };
  uint32_t w = 0, h = 0;
  if (chunk == "VP8X") {  // the canvas of the extended form, each side less one in 24 bits
    // Stored bytes 1F 03 00 are 0x31F = 799, which gives a width of 800.
    w = 1 + (byteAt(24) | byteAt(25) << 8 | byteAt(26) << 16);
    h = 1 + (byteAt(27) | byteAt(28) << 8 | byteAt(29) << 16);
  } else if (chunk == "VP8 ") {  // a lossy key frame: tag, start code, then 14-bit sides
    if (d.substr(23, 3) != "\x9d\x01\x2a") return fail("webp: bad VP8 start code");
    // The two top bits of each field hold a scaling hint, not part of the size, so they are masked
    // off.
    w = le16At(d, 26) & 0x3FFF;
    h = le16At(d, 28) & 0x3FFF;
  } else if (chunk == "VP8L") {  // lossless: signature, then 14-bit sides less one
    if (byteAt(20) != 0x2F) return fail("webp: bad VP8L signature");
    // The two sides are packed across byte borders, so the four bytes are joined low byte first:
    // bits 0 to 13 are the width, bits 14 to 27 the height.
    const uint32_t bits = byteAt(21) | byteAt(22) << 8 | byteAt(23) << 16 | byteAt(24) << 24;
    w = 1 + (bits & 0x3FFF);
    h = 1 + ((bits >> 14) & 0x3FFF);
  } else {
    return fail("webp: unknown chunk");
  }
  // Only the lossy form can get here with a zero, since the other two add one to what they read.
  if (w == 0 || h == 0) return fail("webp: invalid dimensions");
  return ImageSize{static_cast<int>(w), static_cast<int>(h)};
}

Result<ImageSize> readImageHeaderSize(std::string_view d) {
  if (d.starts_with(kPNGSignature)) return readPNGSize(d);
  if (d.starts_with("GIF87a") || d.starts_with("GIF89a")) return readGIFSize(d);
  if (d.size() >= 2 && uint8_t(d[0]) == 0xFF && uint8_t(d[1]) == 0xD8) return readJPEGSize(d);
  return fail("unknown image format");
}

}  // namespace vt::core
