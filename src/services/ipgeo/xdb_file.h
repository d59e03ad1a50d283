#pragma once
// Reader of the xdb IP-region file: a 256-byte header, a 256x256 vector index of start/end
// pointers keyed by an address's first two bytes, then fixed-size segment records sorted by
// address, each pointing at its region text.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"

namespace vt::services::xdb {

inline constexpr std::size_t kHeaderSize = 256;
inline constexpr std::size_t kVectorIndexRows = 256;
inline constexpr std::size_t kVectorIndexCols = 256;
inline constexpr std::size_t kVectorIndexEntrySize = 8;
inline constexpr std::size_t kVectorIndexSize = kVectorIndexRows * kVectorIndexCols * kVectorIndexEntrySize;

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

struct Header {
  std::uint16_t version = 0;
  int indexPolicy = 0;
  std::uint32_t createdAt = 0;
  std::uint32_t startIndexPtr = 0;
  std::uint32_t endIndexPtr = 0;
  int ipVersion = 0;
  int runtimePtrBytes = 0;
};

// One IP family; exactly two constant instances exist.
struct IpFamily {
  int id;                        // 4 or 6
  const char* name;              // "IPv4" or "IPv6"
  std::size_t bytes;             // address length
  std::size_t segmentIndexSize;  // one segment record
  // <0, 0, >0 as the searched address (network order) compares with a stored bound.
  int (*compare)(ByteView ip, const std::uint8_t* bound);
};
extern const IpFamily kIPv4;
extern const IpFamily kIPv6;

// A read-only file opened by path; moves, closes itself.
class File {
 public:
  static Result<File> open(const std::string& path);
  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  bool isOpen() const { return fd_ >= 0; }
  void close();
  // Exactly n bytes at offset. Errors: the system's text, "EOF" when nothing was left to read,
  // or incompleteRead() for a short read.
  Result<Bytes> readAt(std::uint64_t offset, std::size_t n) const;
  Status readInto(std::uint64_t offset, std::span<std::uint8_t> out) const;
  Result<std::uint64_t> size() const;

 private:
  explicit File(int fd) : fd_(fd) {}
  int fd_ = -1;
};

std::string incompleteRead(std::size_t wanted);

Result<Header> NewHeader(ByteView bytes);
Result<Header> LoadHeader(const File& file);
Result<Bytes> LoadVectorIndex(const File& file);
Result<Bytes> LoadContent(const File& file);
// The structure version is known and the file is no larger than its pointers can address.
Status Verify(const File& file);
Result<const IpFamily*> VersionFromHeader(const Header& header);
// 4 bytes for IPv4 (IPv4-mapped IPv6 included), 16 for other IPv6; network order.
Result<Bytes> ParseIP(std::string_view text);

inline std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace vt::services::xdb
