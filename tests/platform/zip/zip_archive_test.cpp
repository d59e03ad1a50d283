/*
 * Opens archives from disk and reads them by entry index, checking bounds, streaming and failure
 * messages. The archives are generated at run time and written into a scratch working directory,
 * which is why relative names are enough.
 */
#include "platform/zip/zip_archive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/scoped_workdir.h"
#include "support/storage_test_support.h"

namespace vt::zip {
namespace {

// Reads until a read returns 0, the end of the entry. A failed read is recorded and ends the loop
// with what was read so far; EXPECT is used because ASSERT cannot return from a function with a
// value.
std::string readAll(ZipEntryStream& stream, std::size_t bufferSize) {
  std::string out;
  std::string buffer(bufferSize, '\0');
  for (;;) {
    auto got = stream.read(buffer);
    EXPECT_TRUE(got) << got.error().message;
    if (!got || *got == 0) return out;
    out.append(buffer.data(), *got);
  }
}

TEST(ZipArchive, ReadsEntriesByIndex) {
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "/usr/bin/python3 makes the test archives";
  std::string why;
  const std::string bytes =
      test::makeZip(R"({"entries": [{"name": "dir/"}, {"name": "dir/a.txt", "data": "hello zip"}]})", &why);
  ASSERT_FALSE(bytes.empty()) << why;
  test::ScopedWorkdir dir;
  std::ofstream("two.zip", std::ios::binary) << bytes;

  auto archive = ZipArchive::open("two.zip");
  ASSERT_TRUE(archive) << archive.error().message;
  EXPECT_EQ(archive->entryCount(), 2);
  auto info = archive->entry(1);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->name, "dir/a.txt");
  EXPECT_EQ(info->size, 9u);
  // Valid indexes are 0 and 1, directory entry included, so 2 is the first one past the end.
  EXPECT_FALSE(archive->entry(2));
  EXPECT_FALSE(archive->entry(-1));
  EXPECT_FALSE(archive->openEntry(7));

  auto stream = archive->openEntry(1);
  ASSERT_TRUE(stream) << stream.error().message;
  EXPECT_EQ(readAll(*stream, 4), "hello zip");  // small reads piece the entry together
}

TEST(ZipArchive, MissingAndBrokenArchivesFailWithTheLibraryText) {
  test::ScopedWorkdir dir;
  auto missing = ZipArchive::open("none.zip");
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().message.empty());
  std::ofstream("junk.zip", std::ios::binary) << std::string(100, 'x');
  auto junk = ZipArchive::open("junk.zip");
  ASSERT_FALSE(junk);
  EXPECT_FALSE(junk.error().message.empty());
}

}  // namespace
}  // namespace vt::zip
