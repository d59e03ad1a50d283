/*
 * Exercises the favicon path from raw bytes to page fields. Small builders forge image headers,
 * which go through the validator to pin its limits, the order of its rules and its messages, while
 * fixture files cover real images. The store tests then save a file, load a config that names its
 * address, and read the public links back. Page fields and links come from the loaded config, so
 * loadConfig has to run before they are asked for.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/chrome/favicon_check.h"
#include "core/chrome/favicon_store.h"
#include "core/chrome/image_header.h"
#include "core/chrome_test_support.h"

namespace vt::core {
namespace {

using namespace std::string_literals;

// A GIF whose logical screen claims the given size (the readers look at the header only).
std::string gifHeader(int w, int h) {
  // Sizes go in as 16-bit values, low byte first: 300 is 0x012C, so it is stored as 2C 01. The
  // result is 13 bytes, the signature plus the logical screen fields.
  std::string d = "GIF89a";
  d += static_cast<char>(w & 0xFF);
  d += static_cast<char>(w >> 8);
  d += static_cast<char>(h & 0xFF);
  d += static_cast<char>(h >> 8);
  // The s suffix matters: a plain literal would append nothing, since it starts with NUL. The
  // first of these bytes holds the flags, and zero there says that no colour table follows.
  d += "\0\0\0"s;
  return d;
}

// An ICO directory of count entries, each w x h (0 meaning 256), with no image data.
std::string icoDirectory(int count, int entries, int w, int h) {
  // The claimed count and the number of entries written are separate arguments, so that a test can
  // build a directory that promises more than it holds.
  std::string d = "\0\0\1\0"s;
  d += static_cast<char>(count & 0xFF);
  d += static_cast<char>(count >> 8);
  for (int i = 0; i < entries; ++i) {
    // An entry takes 16 bytes and starts with one byte each for width and height. A byte cannot
    // hold 256, hence the 0 convention.
    std::string entry(16, '\0');
    entry[0] = static_cast<char>(w);
    entry[1] = static_cast<char>(h);
    d += entry;
  }
  return d;
}

// RIFF/WEBP with a VP8X chunk whose canvas fields hold the given little-endian bytes.
std::string webpVP8X(std::string widthMinusOne, std::string heightMinusOne) {
  // The chunk payload starts at byte 20 and the canvas fields at byte 24, three bytes each, making
  // 30 bytes in all. Passing a shorter field gives a truncated header.
  std::string d = "RIFF\0\0\0\0WEBPVP8X"s;
  d += "\x0a\0\0\0"s;  // chunk size
  d += "\0\0\0\0"s;    // flags and reserved
  d += widthMinusOne + heightMinusOne;
  return d;
}

class FaviconFixtureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP in SetUp also keeps the test body from running, so without the variable these
    // tests count as skipped, not failed.
    if (!std::getenv("VANTREL_SOURCE_DIR")) GTEST_SKIP() << "VANTREL_SOURCE_DIR not set";
  }
};

TEST_F(FaviconFixtureTest, RealFilesOfEachFormatAreMeasuredAndAccepted) {
  struct Case {
    const char* file;
    ImageSize size;
    const char* ext;
  };
  const Case cases[] = {
      {"favicon_48x48.ico", {48, 48}, ".ico"},         {"favicon_32x32.png", {32, 32}, ".png"},
      {"favicon_48x40.jpg", {48, 40}, ".jpg"},         {"favicon_16x16.gif", {16, 16}, ".gif"},
      {"favicon_24x24_alpha.webp", {24, 24}, ".webp"},
  };
  for (const Case& c : cases) {
    std::string data = test::imageFixture(c.file);
    // Stops here when a fixture could not be read; the checks below would otherwise report a
    // missing file as a format error.
    ASSERT_FALSE(data.empty()) << c.file;
    EXPECT_TRUE(IsFaviconBytes(data)) << c.file;
    EXPECT_EQ(faviconExtension(data), c.ext) << c.file;
    auto size = faviconImageSize(data);
    // An assertion rather than an expectation, because the next line dereferences the result.
    ASSERT_TRUE(size) << c.file << ": " << size.error().message;
    EXPECT_EQ(*size, c.size) << c.file;
    EXPECT_FALSE(ValidateFaviconImage(data).has_value()) << c.file;
  }
}

TEST_F(FaviconFixtureTest, ContentDecidesNotTheFileName) {
  // An SVG document saved under a .png name.
  auto svg = ValidateFaviconImage(test::imageFixture("svg_named_as.png"));
  // An SVG gets its own error code instead of the general "format", and the .png name plays no
  // part, since the validator is given bytes alone.
  ASSERT_TRUE(svg);
  EXPECT_EQ(svg->code, "svg");
  // GIF bytes under a .png name are a GIF and would be stored as one.
  std::string gif = test::imageFixture("gif_named_as.png");
  EXPECT_FALSE(ValidateFaviconImage(gif).has_value());
  EXPECT_EQ(faviconExtension(gif), ".gif");
  // The simple lossy WebP form carries no VP8X chunk: its size is not read.
  auto lossy = ValidateFaviconImage(test::imageFixture("simple_lossy_24.webp"));
  ASSERT_TRUE(lossy);
  EXPECT_EQ(lossy->code, "decode");
}

TEST_F(FaviconFixtureTest, HeaderReadersRejectDamagedHeaders) {
  std::string png = test::imageFixture("favicon_32x32.png");
  std::string badCRC = png;
  // The IHDR checksum sits at bytes 29 to 32, after the 8-byte signature, 8 bytes of length and
  // type, and 13 bytes of data. Flipping one bit there leaves width and height intact, so the
  // refusal can come from the checksum alone.
  badCRC[30] ^= 0x01;
  EXPECT_FALSE(readPNGSize(badCRC));
  // Twenty bytes end right after the width; the height would fill bytes 20 to 23.
  EXPECT_FALSE(readPNGSize(png.substr(0, 20)));
  std::string jpeg = test::imageFixture("favicon_48x40.jpg");
  EXPECT_FALSE(readJPEGSize(jpeg.substr(0, 30)));  // cut before the frame header
  EXPECT_EQ(*readJPEGSize(jpeg), (ImageSize{48, 40}));
  std::string gif = test::imageFixture("favicon_16x16.gif");
  // Signature and screen fields take 13 of the 15 bytes, which leaves just 2 for the table.
  EXPECT_FALSE(readGIFSize(gif.substr(0, 15)));  // the flagged colour table is missing
  // A PNG signature followed by anything else is a decode failure, not a format one.
  auto lie = ValidateFaviconImage("\x89PNG\r\n\x1a\n this is text"s);
  ASSERT_TRUE(lie);
  EXPECT_EQ(lie->code, "decode");
}

TEST(FaviconCheckTest, RulesApplyInOrder) {
  struct Case {
    const char* name;
    std::string data;
    const char* code;  // "" accepted
    // Width and height stay 0 for errors that are not about dimensions, and the loop checks that
    // too.
    int width = 0;
    int height = 0;
  };
  // Padding a valid 13-byte header with zeros isolates the size rule: a file of exactly
  // kFaviconMaxBytes passes and one more byte is refused.
  std::string padded16 = gifHeader(16, 16);
  // Several rows break two rules or sit on a boundary. 300 by 10 is both too wide and too low, and
  // must report too_small. In the ICO row, offset 22 is the 6-byte header plus one 16-byte entry,
  // so the second entry becomes 32 by 10; it outranks 8 by 8 and fails on its height. WebP stores
  // each side minus one, low byte first: FF 01 00 is 511, hence 512, and 1F is 31, hence 32.
  const Case cases[] = {
      {"empty", "", "empty"},
      {"exactly the limit", padded16 + std::string(kFaviconMaxBytes - padded16.size(), '\0'), ""},
      {"one byte over", padded16 + std::string(kFaviconMaxBytes - padded16.size() + 1, '\0'), "too_large"},
      {"svg in any case", "<?xml?><Svg width='1'/>", "svg"},
      {"unknown bytes", "hello world", "format"},
      {"three bytes", "\xFF\xD8\xFF"s, "format"},
      {"16 by 16", gifHeader(16, 16), ""},
      {"15 by 16", gifHeader(15, 16), "too_small", 15, 16},
      {"300 by 10: small comes first", gifHeader(300, 10), "too_small", 300, 10},
      {"300 by 300", gifHeader(300, 300), "too_large_dim", 300, 300},
      {"256 by 256", gifHeader(256, 256), ""},
      {"ico claiming 0 images", icoDirectory(0, 1, 32, 32), "decode"},
      {"ico claiming 33 images", icoDirectory(33, 33, 32, 32), "decode"},
      {"ico shorter than its directory", icoDirectory(2, 1, 32, 32), "decode"},
      {"ico entry 0 means 256", icoDirectory(1, 1, 0, 0), ""},
      {"ico largest entry counts", icoDirectory(2, 2, 8, 8).replace(22, 2, "\x20\x0a"), "too_small", 32, 10},
      {"webp canvas FF 01 00 is 512 wide", webpVP8X("\xFF\x01\0"s, "\x1F\0\0"s) + std::string(4, '\0'), "too_large_dim",
       512, 32},
      {"webp 32 by 32", webpVP8X("\x1F\0\0"s, "\x1F\0\0"s) + std::string(4, '\0'), ""},
      {"webp too short for VP8X", webpVP8X("\x1F\0\0"s, ""), "decode"},
  };
  for (const Case& c : cases) {
    auto err = ValidateFaviconImage(c.data);
    // Accepted rows leave the loop here, because err holds nothing to dereference for them.
    if (std::string(c.code).empty()) {
      EXPECT_FALSE(err.has_value()) << c.name << ": " << (err ? err->code : "");
      continue;
    }
    ASSERT_TRUE(err.has_value()) << c.name;
    EXPECT_EQ(err->code, c.code) << c.name;
    EXPECT_EQ(err->width, c.width) << c.name;
    EXPECT_EQ(err->height, c.height) << c.name;
  }
}

TEST(FaviconCheckTest, ErrorTexts) {
  EXPECT_EQ((FaviconError{"too_large"}.Error()), "favicon must be smaller than 128 KB");
  // The size reported is the measured one, written with a multiplication sign rather than the
  // letter x.
  EXPECT_EQ((FaviconError{"too_small", 15, 16}.Error()), "favicon is too small (min 16×16 px, got 15×16)");
  EXPECT_EQ((FaviconError{"too_large_dim", 300, 300}.Error()), "favicon is too large (max 256×256 px, got 300×300)");
  EXPECT_EQ((FaviconError{"decode"}.Error()), "unable to detect favicon size; use ICO, PNG, JPG, GIF or WEBP");
  EXPECT_EQ((FaviconError{"svg"}.Error()), "SVG is not allowed; use ICO, PNG, JPG, GIF or WEBP");
}

TEST(FaviconStoreTest, ManagedNamesAndTypes) {
  struct Case {
    const char* address;
    const char* name;
  };
  // An empty name means the address is not a managed favicon. Outer spaces are trimmed and the
  // extension matches in either case, yet the name keeps its spelling. Any further slash, a
  // backslash or a name starting with two dots is refused, so the name cannot lead out of the
  // directory.
  const Case cases[] = {
      {" /cache/favicon/favicon_1.ICO ", "favicon_1.ICO"},
      {"/cache/favicon/a.jpeg", "a.jpeg"},
      {"/cache/favicon/../config.json", ""},
      {"/cache/favicon/..png", ""},
      {"/cache/favicon/sub/a.png", ""},
      {"/cache/favicon/a\\b.png", ""},
      {"/cache/favicon/a.svg", ""},
      {"/cache/favicon/", ""},
      {"/cache/logo/site_logo.png", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(faviconWebName(c.address), c.name) << c.address;

  EXPECT_EQ(FaviconMIMEForPath(" x.GIF "), "image/gif");
  EXPECT_EQ(FaviconMIMEForPath("x.jpeg"), "image/jpeg");
  EXPECT_EQ(FaviconMIMEForPath("x.webp"), "image/webp");
  EXPECT_EQ(FaviconMIMEForPath("x.ico"), "image/x-icon");
  // The extension is taken from the last path component. The .png belongs to a directory here, so
  // the type falls back to the icon default.
  EXPECT_EQ(FaviconMIMEForPath("/dir.png/file"), "image/x-icon");
}

class FaviconConfigTest : public test::ChromeConfigTest {};

TEST_F(FaviconConfigTest, SavedFileSettingsAndPageFields) {
  loadConfig();
  Map page;
  // With no favicon configured, the page still gets a usable link and type, and FaviconCustom
  // tells the two situations apart.
  applyFaviconToTemplate(page, GetConfig().get());
  EXPECT_EQ(page["FaviconHref"], Value("/favicon.ico"));
  EXPECT_EQ(page["FaviconType"], Value("image/x-icon"));
  EXPECT_EQ(page["FaviconCustom"], Value(false));

  std::string gif = gifHeader(32, 32);
  auto address = SaveFaviconFile(gif);
  ASSERT_TRUE(address) << address.error().message;
  EXPECT_TRUE(address->starts_with("/cache/favicon/favicon_")) << *address;
  // The extension follows from the bytes; no file name is passed in.
  EXPECT_TRUE(address->ends_with(".gif")) << *address;
  std::string path = FaviconAbsPath(*address);
  EXPECT_EQ(path, (workdir.root() / "cache/favicon" / faviconWebName(*address)).string());
  EXPECT_EQ(test::readFileBytes(path), gif);
  EXPECT_EQ(test::fileMode(path), std::filesystem::perms(0644));

  // As the page settings stored by the favicon screen give it (see the settings screens' tests).
  loadConfig("\"favicon_url\":\" " + *address + " \",\"favicon_revision\":1700000000");
  EXPECT_EQ(EffectiveFaviconURL(GetConfig().get()), *address);
  EXPECT_EQ(FaviconPublicHref(GetConfig().get()), "/favicon.ico?v=1700000000");
  applyFaviconToTemplate(page, GetConfig().get());
  EXPECT_EQ(page["FaviconType"], Value("image/gif"));
  EXPECT_EQ(page["FaviconURL"], Value(*address));
  EXPECT_EQ(page["FaviconCustom"], Value(true));

  // Takes the web address, not the disk path, and maps it to the file itself.
  RemoveFaviconFile(*address);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(SaveFaviconFile(""));
}

TEST_F(FaviconConfigTest, AnAddressOutsideTheDirectoryIsNoFavicon) {
  loadConfig(R"("favicon_url":"/cache/favicon/../../etc/passwd.png","favicon_revision":-3)");
  EXPECT_EQ(EffectiveFaviconURL(GetConfig().get()), "");
  // The raw config value goes straight to the path function here, so that function must refuse the
  // address without relying on EffectiveFaviconURL.
  EXPECT_EQ(FaviconAbsPath(GetConfig()->app.faviconURL), "");
  EXPECT_EQ(FaviconHrefForHTML(GetConfig().get()),
            (std::pair<std::string, std::string>{"/favicon.ico", "image/x-icon"}));
}

}  // namespace
}  // namespace vt::core
