/*
 * Checks the pure string functions behind stored files: download headers, percent encoding, object
 * keys and public addresses. No store or network is involved; each test compares a table of inputs
 * with exact results.
 */
#include <gtest/gtest.h>

#include "services/storage/r2_object_store.h"
#include "services/storage/r2_public_url.h"

namespace vt::services {
namespace {

TEST(StorageNames, AttachmentDispositionKeepsAnASCIIFallbackAndTheFullEncodedName) {
  struct Case {
    std::string name;
    std::string want;
  };
  const std::string longName(300, 'a');
  // The plain name gets one underscore for each character it can't show, so six bytes of Chinese
  // give two, while invalid bytes count singly. It is cut at 200 characters; the encoded name
  // keeps all 300.
  const Case cases[] = {
      {"report 2024.pdf", "attachment; filename=\"report 2024.pdf\"; filename*=UTF-8''report%202024.pdf"},
      {"\xE4\xB8\xAD\xE6\x96\x87", "attachment; filename=\"__\"; filename*=UTF-8''%E4%B8%AD%E6%96%87"},
      {"say \"hi\".txt", "attachment; filename=\"say _hi_.txt\"; filename*=UTF-8''say%20%22hi%22.txt"},
      {"tab\there", "attachment; filename=\"tab_here\"; filename*=UTF-8''tab%09here"},
      {"\xFF\xFE", "attachment; filename=\"__\"; filename*=UTF-8''%FF%FE"},  // invalid bytes, one each
      {longName, "attachment; filename=\"" + std::string(200, 'a') + "\"; filename*=UTF-8''" + longName},
  };
  for (const Case& c : cases) EXPECT_EQ(buildAttachmentContentDisposition(c.name), c.want) << c.name;
  // An empty name still needs a usable fallback, but its encoded part stays empty.
  EXPECT_EQ(buildAttachmentContentDisposition(""), "attachment; filename=\"download.bin\"; filename*=UTF-8''");
}

TEST(StorageNames, RFC5987EncodingCopiesOnlyUnreservedBytes) {
  EXPECT_EQ(encodeRFC5987Bytes("Az09-._~ !*'()%/"), "Az09-._~%20%21%2A%27%28%29%25%2F");
}

TEST(StorageNames, ObjectKeysLoseOuterSpaceAndLeadingSlashes) {
  struct Case {
    const char* key;
    const char* want;
  };
  // Slashes and spaces are stripped from the front even when mixed. A trailing slash and inner
  // spaces belong to the key and stay.
  const Case cases[] = {
      {" / /uploads/a.zip ", "uploads/a.zip"},
      {"uploads/dir/", "uploads/dir/"},
      {" / / ", ""},
      {"", ""},
      {"a /b", "a /b"},
  };
  for (const Case& c : cases) EXPECT_EQ(SanitizeR2ObjectKey(c.key), c.want) << "'" << c.key << "'";
}

TEST(StorageNames, PublicObjectURLsEncodeEachSegment) {
  struct Case {
    const char* base;
    const char* key;
    const char* want;
  };
  // Slashes at the joint are reduced to one and those inside the key are kept, doubled ones too. A
  // base or key with nothing left after trimming gives an empty address.
  const Case cases[] = {
      {"https://cdn.example.com/ ", "/my file/what?.zip/", "https://cdn.example.com/my%20file/what%3F.zip"},
      {"https://cdn.example.com///", "a/$&+:=@-_.~/b;c,d", "https://cdn.example.com/a/$&+:=@-_.~/b%3Bc%2Cd"},
      {"https://cdn.example.com", "a//b", "https://cdn.example.com/a//b"},
      {"https://cdn.example.com", "\xE4\xB8\xAD", "https://cdn.example.com/%E4%B8%AD"},
      {"  ", "a", ""},
      {"https://cdn.example.com", "///", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(buildR2PublicObjectURL(c.base, c.key), c.want) << c.base << " " << c.key;
}

}  // namespace
}  // namespace vt::services
