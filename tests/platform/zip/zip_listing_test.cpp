/*
 * Lists zip archives held in memory through a ReaderAt and checks the resulting entries, limits
 * and errors. The fixture turns a JSON description into archive bytes, wraps them in a reader and
 * passes both limits on to the listing call. Most expectations compare whole entry lists, so order
 * and added parent directories are checked along with names and sizes. The last tests count the
 * bytes and requests the reader served and drive the libzip source adapter directly, to pin how
 * much of an archive may be read.
 */
#include "platform/zip/zip_listing.h"

#include <gtest/gtest.h>

#include "platform/zip/zip_reader_source.h"
#include "support/storage_test_support.h"
#include "support/zip_entries.h"

namespace vt::zip {
namespace {

using test::dir;
using test::Entries;
using test::withoutCompressed;

class ArchiveZipListingTest : public ::testing::Test {
 protected:
  // Reports a generator failure without stopping, since ASSERT cannot be used in a function that
  // returns a value; the test then fails on the empty bytes as well.
  std::string zip(const std::string& spec) {
    std::string why;
    std::string bytes = test::makeZip(spec, &why);
    if (bytes.empty()) ADD_FAILURE() << why;
    return bytes;
  }
  // The reader lives only for this call, so the returned result must hold its own data.
  Result<ArchiveZipIndexResult> list(const std::string& spec, int64_t maxEntries = 0, int64_t maxBytes = 0) {
    test::MemoryReaderAt reader(zip(spec));
    return ListZipFromReaderAt(reader, reader.Size(), maxEntries, maxBytes);
  }
  // A skip in SetUp also skips the test body. The path-name test below uses plain TEST and so runs
  // without Python.
  void SetUp() override {
    if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "/usr/bin/python3 makes the test archives";
  }
};

TEST(ArchiveZipRelPath, NamesThatClimbOutOfTheTreeAreRefused) {
  struct Case {
    const char* stored;
    const char* path;
    bool ok;
  };
  // Refusal is broader than climbing out: a..b/c is refused merely for containing two dots in a
  // row, while a/x/../b resolves to a/b and is accepted. A lone slash is accepted with an empty
  // path.
  const Case cases[] = {
      {"../x", "../x", false},
      {"a/../../b", "../b", false},
      {"a..b/c", "a..b/c", false},
      {"./", ".", false},
      {"..", "..", false},
      {"\\a\\b.txt", "a/b.txt", true},
      {"/abs/file", "abs/file", true},
      {"a/./b//c/", "a/b/c", true},
      {"a/x/../b", "a/b", true},
      {"/../etc/passwd", "etc/passwd", true},  // ".." at the root of a rooted path goes away
      {"/", "", true},
  };
  for (const Case& c : cases) {
    auto [path, ok] = sanitizeZipRelPath(c.stored);
    EXPECT_EQ(ok, c.ok) << c.stored;
    // For refused names only the flag is checked; the path in those rows is not compared.
    if (c.ok) {
      EXPECT_EQ(path, c.path) << c.stored;
    }
  }
}

TEST_F(ArchiveZipListingTest, HostileNamesAreSkippedAndParentsAdded) {
  auto listed = list(R"({"entries": [
      {"name": "../x", "data": "1"}, {"name": "a/../../b", "data": "1"}, {"name": "a..b/c", "data": "1"},
      {"name": "./"}, {"name": "\\a\\b.txt", "data": "12"}, {"name": "/abs/file", "data": "123"},
      {"name": "ok.txt", "data": ""}]})");
  ASSERT_TRUE(listed) << listed.error().message;
  // Of seven stored entries the first four are dropped. The other three bring in the parents a and
  // abs, which gives five, directories first.
  EXPECT_EQ(
      withoutCompressed(listed->entries),
      (Entries{dir("a"), dir("abs"), {"a/b.txt", false, 2, 0}, {"abs/file", false, 3, 0}, {"ok.txt", false, 0, 0}}));
  EXPECT_FALSE(listed->truncated);
  EXPECT_EQ(listed->totalFiles, 5);
}

TEST_F(ArchiveZipListingTest, DirectoriesComeFromEntriesModesAndParents) {
  struct Case {
    const char* what;
    const char* spec;
    Entries want;
  };
  // Parents are added for files but not for directories: a/b/ alone yields no entry for a. Equal
  // paths are matched after the trailing slash is removed, so dup and dup/ collide and the earlier
  // one stays, whichever kind it is. In the last row a.txt comes before B.txt, which a plain byte
  // comparison would reverse.
  const Case cases[] = {
      {"a directory entry and a file below it",
       R"({"entries": [{"name": "docs/"}, {"name": "docs/readme.md", "data": "hi"}]})",
       {dir("docs"), {"docs/readme.md", false, 2, 0}}},
      {"a deep file alone",
       R"({"entries": [{"name": "src/main/app.c", "data": "x"}]})",
       {dir("src"), dir("src/main"), {"src/main/app.c", false, 1, 0}}},
      {"a deep directory alone", R"({"entries": [{"name": "a/b/"}]})", {dir("a/b")}},
      {"the first of two equal paths wins",
       R"({"entries": [{"name": "dup", "data": "12345"}, {"name": "dup/"}, {"name": "d/"}, {"name": "d", "data": "1"}]})",
       {dir("d"), {"dup", false, 5, 0}}},
      {"directory modes without a trailing slash",
       R"({"entries": [{"name": "bin", "unix_mode": 16877}, {"name": "dosdir", "dos_attr": 16},
                       {"name": "plain", "unix_mode": 33188, "data": "z"}]})",
       {dir("bin"), dir("dosdir"), {"plain", false, 1, 0}}},
      {"directories first, then paths ignoring case",
       R"({"entries": [{"name": "B.txt", "data": "b"}, {"name": "a.txt", "data": "a"}, {"name": "Z/"}]})",
       {dir("Z"), {"a.txt", false, 1, 0}, {"B.txt", false, 1, 0}}},
  };
  for (const Case& c : cases) {
    auto listed = list(c.spec);
    ASSERT_TRUE(listed) << c.what << ": " << listed.error().message;
    EXPECT_EQ(withoutCompressed(listed->entries), c.want) << c.what;
    // The total includes directories, added parents among them, despite its name.
    EXPECT_EQ(listed->totalFiles, static_cast<int64_t>(c.want.size())) << c.what;
  }
}

TEST_F(ArchiveZipListingTest, EntryLimitTruncatesTheListing) {
  const char* spec =
      R"({"entries": [{"name": "x", "data": "1"}, {"name": "y", "data": "1"}, {"name": "z", "data": "1"}]})";
  auto listed = list(spec, 2);
  ASSERT_TRUE(listed) << listed.error().message;
  EXPECT_EQ(withoutCompressed(listed->entries), (Entries{{"x", false, 1, 0}, {"y", false, 1, 0}}));
  EXPECT_TRUE(listed->truncated);
  // The total stops at the limit too: it reports the 2 listed entries, not the 3 in the archive.
  EXPECT_EQ(listed->totalFiles, 2);

  // Added parent directories count against the limit too.
  auto parents = list(R"({"entries": [{"name": "p/q/r.txt", "data": "1"}]})", 2);
  ASSERT_TRUE(parents);
  // The single file needs three entries, p, p/q and p/q/r.txt, one more than the limit.
  EXPECT_EQ(parents->entries.size(), 2u);
  EXPECT_TRUE(parents->truncated);

  // Reaching the limit exactly is not truncation; an entry must actually be left out.
  EXPECT_FALSE(list(spec, 3)->truncated);
}

TEST_F(ArchiveZipListingTest, DeclaredSizesAreBoundedWhateverTheArchiveClaims) {
  const char* spec = R"({"entries": [{"name": "a", "data": "x", "repeat": 60}, {"name": "b", "data": "y", "repeat": 41},
                                      {"name": "d/"}]})";
  // The files declare 60 + 41 = 101 bytes, so a limit of 100 fails and 101 is still allowed. The
  // directory adds nothing to the sum.
  auto over = list(spec, 0, 100);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "uncompressed size exceeds limit");
  auto exact = list(spec, 0, 101);
  ASSERT_TRUE(exact) << exact.error().message;
  EXPECT_EQ(exact->entries.size(), 3u);

  // Sizes patched into zip64 fields: beyond the signed 64-bit range, and large enough to
  // overflow a running total.
  for (const char* declare : {R"({"big": 18446744073709551615})", R"({"big": 9223372036854775807})"}) {
    std::string patched = std::string(R"({"zip64": true, "entries": [{"name": "small", "data": "abc"},
        {"name": "big", "data": "tiny"}, {"name": "after", "data": "x"}], "declare": )") +
                          declare + "}";
    auto claimed = list(patched, 0, 1 << 20);
    ASSERT_FALSE(claimed) << declare;
    EXPECT_EQ(claimed.error().message, "uncompressed size exceeds limit");
  }
}

TEST_F(ArchiveZipListingTest, Zip64ArchivesList) {
  auto listed = list(R"({"zip64": true, "entries": [{"name": "dir/one.txt", "data": "hello", "repeat": 3},
                                                    {"name": "two.bin", "random": 3000}]})");
  ASSERT_TRUE(listed) << listed.error().message;
  EXPECT_EQ(withoutCompressed(listed->entries),
            (Entries{dir("dir"), {"dir/one.txt", false, 15, 0}, {"two.bin", false, 3000, 0}}));
  // Compressed sizes are left out of the list comparison, so this is where one is seen to be
  // filled in; index 2 is two.bin.
  EXPECT_GT(listed->entries[2].compressedSize, 0);
}

TEST_F(ArchiveZipListingTest, BrokenArchivesFailAsReaderErrors) {
  std::string whole = zip(R"({"entries": [{"name": "a.txt", "random": 4000}, {"name": "b.txt", "data": "b"}]})");
  // Dropping 10 bytes leaves the end record at the tail incomplete, since it is at least 22 bytes
  // long. The shorter cuts remove it altogether.
  for (std::size_t keep : {whole.size() - 10, whole.size() / 2, std::size_t{30}}) {
    test::MemoryReaderAt cut(whole.substr(0, keep));
    auto listed = ListZipFromReaderAt(cut, cut.Size(), 0, 0);
    ASSERT_FALSE(listed) << keep;
    EXPECT_TRUE(listed.error().message.starts_with("zip reader: ")) << listed.error().message;
  }
  test::MemoryReaderAt notZip(std::string(5000, 'x'));
  EXPECT_FALSE(ListZipFromReaderAt(notZip, notZip.Size(), 0, 0));

  test::MemoryReaderAt reader(whole);
  // A size of zero or less is refused with its own message, without the "zip reader: " prefix that
  // errors from reading carry.
  EXPECT_EQ(ListZipFromReaderAt(reader, 0, 0, 0).error().message, "invalid zip size");
  EXPECT_EQ(ListZipFromReaderAt(reader, -1, 0, 0).error().message, "invalid zip size");

  // The source's own failure reaches the caller inside the reader error.
  struct Failing : ReaderAt {
    ReadAtResult ReadAt(std::span<char>, int64_t) const override { return {0, ReadStatus::failed, "store down"}; }
    int64_t Size() const override { return 1000; }
  } failing;
  EXPECT_EQ(ListZipFromReaderAt(failing, 1000, 0, 0).error().message, "zip reader: store down");
  // A source that holds less than the recorded size.
  test::MemoryReaderAt shorter(whole.substr(0, 100));
  // Passes the full archive's size while the reader holds only 100 bytes, so reads near the
  // claimed end find nothing.
  auto tooShort = ListZipFromReaderAt(shorter, static_cast<int64_t>(whole.size()), 0, 0);
  ASSERT_FALSE(tooShort);
  EXPECT_TRUE(tooShort.error().message.starts_with("zip reader: ")) << tooShort.error().message;
}

// About 1 MB of packed data and a central directory of a few hundred kilobytes.
std::string manyEntriesSpec() {
  std::string entries;
  for (int i = 0; i < 3000; ++i) {
    if (!entries.empty()) entries += ",";
    entries += R"({"name": "deep/folder/with/a/rather/long/name/file-)" + std::to_string(i) + R"(.txt", "data": "x"})";
  }
  // Random data hardly compresses, so this entry makes the archive much larger than its directory.
  // Without it, reading less than half of the archive would prove little. It also brings the count
  // to 3001.
  entries += R"(, {"name": "blob.bin", "random": 1000000})";
  return R"({"entries": [)" + entries + "]}";
}

TEST_F(ArchiveZipListingTest, OnlyTheTailAndTheCentralDirectoryAreRead) {
  std::string bytes = zip(manyEntriesSpec());
  test::MemoryReaderAt reader(bytes);
  auto listed = ListZipFromReaderAt(reader, reader.Size(), 0, 0);
  ASSERT_TRUE(listed) << listed.error().message;
  EXPECT_TRUE(listed->truncated);
  // A limit of 0 does not mean unlimited: the listing stops at a default of 500 entries.
  EXPECT_EQ(listed->entries.size(), 500u);

  // Works out to 3001 * 104 = 312104 bytes, so the bound below allows 443176 bytes read in total.
  const std::size_t centralDirectory = 3001 * (46 + 58);  // fixed header + name, roughly
  EXPECT_LT(reader.bytesRead, centralDirectory + 128 * 1024) << "archive " << bytes.size();
  EXPECT_LT(reader.bytesRead, bytes.size() / 2);
  // Consecutive chunks of a few kilobytes, not one request per entry.
  EXPECT_LT(reader.reads, static_cast<int>(centralDirectory / 4096) + 10);
}

TEST_F(ArchiveZipListingTest, ACentralDirectoryBeyondTheReadBudgetIsRefused) {
  test::MemoryReaderAt reader(zip(manyEntriesSpec()));
  // The directory takes roughly 300 KB, so 100 KB must run out while the default budget must be
  // enough to open the same archive.
  for (int64_t budget : {int64_t{100 * 1024}, ZipReaderSource::kDefaultReadBudget}) {
    ZipReaderSource adapter(reader, reader.Size(), budget);
    auto src = adapter.makeSource();
    ASSERT_TRUE(src);
    zip_error_t error;
    zip_error_init(&error);
    // On success the archive takes over the source, and on failure the source stays with the
    // caller. That is why the two branches below clean up differently.
    zip_t* za = zip_open_from_source(*src, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (budget == ZipReaderSource::kDefaultReadBudget) {
      ASSERT_NE(za, nullptr);
      EXPECT_EQ(zip_get_num_entries(za, 0), 3001);
      // Closes the archive without writing and releases the source with it, so freeing the source
      // here as well would be a double free.
      zip_discard(za);
    } else {
      EXPECT_EQ(za, nullptr);
      // The reason is read from the adapter, so the libzip error could already be released above.
      EXPECT_EQ(adapter.readError(), "central directory too large");
      zip_source_free(*src);
    }
  }
}

}  // namespace
}  // namespace vt::zip
