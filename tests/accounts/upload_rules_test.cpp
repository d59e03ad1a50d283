/*
 * Checks how a client's file name is cleaned and shortened, and how a storage key is built from an
 * extension and a time.
 */
#include "accounts/upload_rules.h"

#include <gtest/gtest.h>

#include <ctime>

namespace vt::accounts {

using namespace vt::services;

namespace {

TEST(UploadRules, SafeOriginalFilename) {
  const std::pair<std::string, std::string> cases[] = {
      {"  photo.png ", "photo.png"},
      {"C:\\Users\\me\\shot.png", "shot.png"},
      {"dir/sub/", "sub"},
      {"///", "download.bin"},
      {"", "download.bin"},
      {".", "download.bin"},
      {"bad\x01na\x1fme.zip", "badname.zip"},
      {"\x01\x02", "download.bin"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(safeOriginalFilename(in), want) << in;

  // 300 characters are cut to 200 by shortening the stem: 196 letters plus the 4 of ".zip".
  std::string longName = std::string(296, 'a') + ".zip";
  EXPECT_EQ(safeOriginalFilename(longName), std::string(196, 'a') + ".zip");
  std::string wide;
  // Each "é" takes two bytes, so the 200 characters kept are 400 bytes.
  for (int i = 0; i < 250; ++i) wide += "é";
  EXPECT_EQ(safeOriginalFilename(wide), std::string(wide.substr(0, 400))) << "characters, not bytes";
  // The extension alone exceeds 200 characters, so it stays whole and the stem becomes "file".
  EXPECT_EQ(safeOriginalFilename("x." + std::string(250, 'e')), "file." + std::string(250, 'e'));
}

TEST(UploadRules, ExtensionAndObjectKey) {
  EXPECT_EQ(fileNameExtension("a.tar.GZ"), "gz");
  EXPECT_EQ(fileNameExtension("dir.v2/readme"), "");
  EXPECT_EQ(fileNameExtension("noext"), "");
  std::tm day{};
  day.tm_year = 2025 - 1900;
  day.tm_mon = 2;
  day.tm_mday = 7;
  day.tm_hour = 12;
  const int64_t noon = static_cast<int64_t>(std::mktime(&day));
  std::string key = newUploadObjectKey("PNG", noon);
  // 11 characters of date, 32 hex digits and ".png" make 47, so the digits end just before index
  // 43.
  ASSERT_EQ(key.size(), 11u + 32u + 4u) << key;
  EXPECT_EQ(key.substr(0, 11), "2025/03/07/");
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef", 11), 43u);
  EXPECT_EQ(key.substr(43), ".png");
  EXPECT_TRUE(newUploadObjectKey("", noon).ends_with(".bin"));
  EXPECT_NE(randomHex(16), randomHex(16));
}

}  // namespace
}  // namespace vt::accounts
