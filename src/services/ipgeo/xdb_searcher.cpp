/*
 * Finds the region text for an address by going from the vector index to a run of sorted segment
 * records and then to the text. Search parses text and passes the bytes to SearchBytes, which does
 * the lookup. Bytes come from the in-memory index, the in-memory content or the file, and the
 * private read method hides the choice between the last two. Lookups change no member and keep
 * their working data in locals.
 */
#include "services/ipgeo/xdb_searcher.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/base/format.h"

namespace vt::services::xdb {

Result<std::unique_ptr<Searcher>> Searcher::create(const IpFamily& family, const std::string& path,
                                                   std::shared_ptr<const Bytes> vectorIndex,
                                                   std::shared_ptr<const Bytes> content) {
  File file;
  if (!content) {
    auto opened = File::open(path);
    if (!opened) return std::unexpected(opened.error());
    file = std::move(*opened);
  } else {
    // The content already includes the index, so a separate copy is dropped and index reads go
    // through content_ instead.
    vectorIndex.reset();
  }
  return std::unique_ptr<Searcher>(new Searcher(family, std::move(file), std::move(vectorIndex), std::move(content)));
}

Status Searcher::read(std::uint64_t offset, std::span<std::uint8_t> out) const {
  if (content_) {
    // Checking the offset first keeps the subtraction from wrapping. With 1000 bytes of content,
    // offset 990 and 20 bytes wanted, only 10 remain and the read fails.
    if (offset > content_->size() || out.size() > content_->size() - offset) return fail(incompleteRead(out.size()));
    std::memcpy(out.data(), content_->data() + offset, out.size());
    return {};
  }
  auto st = file_.readInto(offset, out);
  // Short reads pass through unwrapped, so they carry the same text as in the in-memory branch;
  // other failures gain the "handle read" context. The test depends on the wording of
  // incompleteRead.
  if (!st && !st.error().message.starts_with("incomplete read")) return fail(st.error().within("handle read"));
  return st;
}

Result<std::string> Searcher::Search(std::string_view ipText) const {
  auto ip = ParseIP(ipText);
  if (!ip) return fail(ip.error().within("parse ip " + std::string(ipText)));
  return SearchBytes(*ip);
}

Result<std::string> Searcher::SearchBytes(ByteView ip) const {
  // The indexing of ip[0] and ip[1] and the fixed-width comparisons below rely on this length
  // check.
  if (ip.size() != family_.bytes) return fail(strf("invalid ip address(%s expected)", family_.name));

  // The vector entry of the first two bytes bounds the run of records to search.
  std::uint64_t entryOffset =
      std::uint64_t{ip[0]} * kVectorIndexCols * kVectorIndexEntrySize + std::uint64_t{ip[1]} * kVectorIndexEntrySize;
  // For 1.2.x.x the entry offset is 1*256*8 + 2*8 = 2064, which lies at 2064 + 256 = 2320 in the
  // file because the header comes first. The in-memory index has no header, so it uses 2064
  // directly.
  std::array<std::uint8_t, kVectorIndexEntrySize> entry{};
  // An index of unexpected size is ignored and the entry is read from the content or file instead.
  if (vectorIndex_ && vectorIndex_->size() == kVectorIndexSize) {
    std::memcpy(entry.data(), vectorIndex_->data() + entryOffset, entry.size());
  } else if (auto st = read(kHeaderSize + entryOffset, entry); !st) {
    return fail(st.error().within(
        strf("read vector index block at %llu", static_cast<unsigned long long>(kHeaderSize + entryOffset))));
  }
  std::uint32_t startPtr = le32(entry.data());
  std::uint32_t endPtr = le32(entry.data() + 4);
  // A zero pointer means no records for this prefix, which is an empty answer rather than an
  // error.
  if (startPtr == 0 || endPtr == 0) return std::string();
  if (endPtr < startPtr) {
    return fail(strf("malformed vector index block at %llu: end pointer %u before start pointer %u",
                     static_cast<unsigned long long>(kHeaderSize + entryOffset), endPtr, startPtr));
  }

  // Signed 64-bit bounds: no wrap-around can turn a bad pointer into a huge loop or offset.
  const std::int64_t recordSize = static_cast<std::int64_t>(family_.segmentIndexSize);
  std::int64_t low = 0;
  // The end pointer is the offset of the last record, so high is inclusive. With start 1000, end
  // 1028 and 14-byte records, high is 2 and the first probe, middle 1, reads at 1014.
  std::int64_t high = (static_cast<std::int64_t>(endPtr) - startPtr) / recordSize;
  std::array<std::uint8_t, 38> record{};
  // The array fits the larger IPv6 record; the view narrows it so that an IPv4 read asks for just
  // 14 bytes.
  std::span<std::uint8_t> recordView(record.data(), family_.segmentIndexSize);
  const std::size_t b = family_.bytes;
  std::uint16_t regionLength = 0;
  std::uint32_t regionPtr = 0;
  bool found = false;
  while (low <= high) {
    std::int64_t middle = (low + high) / 2;
    std::uint64_t offset = static_cast<std::uint64_t>(startPtr) + static_cast<std::uint64_t>(middle * recordSize);
    if (auto st = read(offset, recordView); !st) {
      return fail(st.error().within(strf("read segment index at %llu", static_cast<unsigned long long>(offset))));
    }
    // Both bounds belong to the range: an address equal to the start or the end of a record
    // matches it.
    if (family_.compare(ip, record.data()) < 0) {
      high = middle - 1;
    } else if (family_.compare(ip, record.data() + b) > 0) {
      low = middle + 1;
    } else {
      // The length follows the two addresses: bytes 8 and 9 for IPv4, with the pointer at 10;
      // bytes 32 and 33 for IPv6, with the pointer at 34.
      regionLength = le16(record.data() + 2 * b);
      regionPtr = le32(record.data() + 2 * b + 2);
      found = true;
      break;
    }
  }
  if (!found || regionLength == 0) return std::string();

  // The length is a 16-bit value, so a damaged record can ask for at most 65535 bytes.
  std::string region(regionLength, '\0');
  auto regionBytes = std::span(reinterpret_cast<std::uint8_t*>(region.data()), region.size());
  if (auto st = read(regionPtr, regionBytes); !st) return fail(st.error().within(strf("read region at %u", regionPtr)));
  return region;
}

}  // namespace vt::services::xdb
