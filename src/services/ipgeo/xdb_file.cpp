/*
 * Opens, reads and checks region database files and turns address text into bytes that can be
 * looked up. Other reads build on File::readInto, which either fills the whole buffer or fails, so
 * the header, index and content loaders never hand back partial data. Integers in the file are
 * little-endian and are decoded byte by byte, so the host's byte order does not matter. The two
 * IpFamily constants carry the record layout and comparison that a search needs, and other code
 * refers to them by address or reference.
 */
#include "services/ipgeo/xdb_file.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/format.h"

namespace vt::services::xdb {

namespace {

int compareV4(ByteView ip, const std::uint8_t* bound) {
  std::uint32_t address = (static_cast<std::uint32_t>(ip[0]) << 24) | (static_cast<std::uint32_t>(ip[1]) << 16) |
                          (static_cast<std::uint32_t>(ip[2]) << 8) | static_cast<std::uint32_t>(ip[3]);
  std::uint32_t stored = le32(bound);
  return address < stored ? -1 : (address > stored ? 1 : 0);
}

// IPv6 bounds are stored in network order, so a plain byte comparison already sorts them
// numerically.
int compareV6(ByteView ip, const std::uint8_t* bound) { return std::memcmp(ip.data(), bound, 16); }

std::string systemError(int err) { return std::strerror(err); }

}  // namespace

// A segment record holds a start address, an end address, a 2-byte region length and a 4-byte
// region pointer: 4+4+2+4 = 14 here and 16+16+2+4 = 38 for IPv6.
const IpFamily kIPv4{4, "IPv4", 4, 14, compareV4};
const IpFamily kIPv6{6, "IPv6", 16, 38, compareV6};

std::string incompleteRead(std::size_t wanted) { return strf("incomplete read: readed bytes should be %zu", wanted); }

Result<File> File::open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("open " + path + ": " + systemError(errno));
  return File(fd);
}

File::File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
  // Without this check a self-move would close the descriptor it is meant to keep.
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

File::~File() { close(); }

void File::close() {
  if (fd_ >= 0) ::close(fd_);
  // Resetting to -1 makes a second close, or the destructor after an explicit close, do nothing,
  // so a descriptor number reused elsewhere is not closed by mistake.
  fd_ = -1;
}

Status File::readInto(std::uint64_t offset, std::span<std::uint8_t> out) const {
  // An empty request must succeed here, because pread would return 0 for it and be reported as end
  // of file.
  if (out.empty()) return {};
  ssize_t got;
  do {
    // pread takes its own offset and leaves the descriptor's position alone, so reads do not
    // depend on earlier ones. A call interrupted by a signal is repeated.
    got = ::pread(fd_, out.data(), out.size(), static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  if (got < 0) return fail(systemError(errno));
  if (got == 0) return fail("EOF");
  if (static_cast<std::size_t>(got) < out.size()) return fail(incompleteRead(out.size()));
  return {};
}

Result<Bytes> File::readAt(std::uint64_t offset, std::size_t n) const {
  Bytes out(n);
  if (auto st = readInto(offset, out); !st) return std::unexpected(st.error());
  return out;
}

Result<std::uint64_t> File::size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return fail(systemError(errno));
  return static_cast<std::uint64_t>(st.st_size);
}

Result<Header> NewHeader(ByteView bytes) {
  // The last field read starts at byte 18 and is 2 bytes long, so 20 bytes are enough even though
  // LoadHeader reads all 256.
  if (bytes.size() < 20) return fail("invalid input buffer");
  const std::uint8_t* p = bytes.data();
  Header h;
  h.version = le16(p);
  h.indexPolicy = le16(p + 2);
  h.createdAt = le32(p + 4);
  h.startIndexPtr = le32(p + 8);
  h.endIndexPtr = le32(p + 12);
  h.ipVersion = le16(p + 16);
  h.runtimePtrBytes = le16(p + 18);
  return h;
}

Result<Header> LoadHeader(const File& file) {
  auto bytes = file.readAt(0, kHeaderSize);
  if (!bytes) return std::unexpected(bytes.error());
  return NewHeader(*bytes);
}

Result<Bytes> LoadVectorIndex(const File& file) { return file.readAt(kHeaderSize, kVectorIndexSize); }

Result<Bytes> LoadContent(const File& file) {
  auto size = file.size();
  if (!size) return fail(size.error().within("stat"));
  return file.readAt(0, static_cast<std::size_t>(*size));
}

Status Verify(const File& file) {
  auto header = LoadHeader(file);
  if (!header) return fail(header.error().within("loading header"));
  int width;
  if (header->version == 2) {
    width = 4;
  } else if (header->version == 3) {
    // Version 3 states its own pointer width: 4 gives a limit of 4294967295 bytes, 5 gives 2^40 -
    // 1.
    width = header->runtimePtrBytes;
  } else {
    return fail(strf("invalid version: %d", header->version));
  }
  auto size = file.size();
  if (!size) return fail(size.error().within("file stat"));
  // Pointers of `width` bytes address at most 2^(8*width) - 1 bytes; 8 bytes or more leaves none.
  std::uint64_t maxSize = (width > 0 && width < 8) ? (std::uint64_t{1} << (8 * width)) - 1 : 0;
  // A width of 0 also yields a limit of 0, which refuses the file, since a loaded header proves it
  // is not empty.
  if (*size > maxSize)
    return fail(strf("xdb file exceeds the maximum supported bytes: %llu", static_cast<unsigned long long>(maxSize)));
  return {};
}

Result<const IpFamily*> VersionFromHeader(const Header& header) {
  // Version 2 counts as IPv4 without a look at the header's ipVersion field; only version 3 is
  // decided by it.
  if (header.version == 2) return &kIPv4;
  if (header.version != 3) return fail(strf("invalid version `%d`", header.version));
  if (header.ipVersion == 4) return &kIPv4;
  if (header.ipVersion == 6) return &kIPv6;
  return fail(strf("invalid version `%d`", header.ipVersion));
}

Result<Bytes> ParseIP(std::string_view text) {
  std::string s(text);
  std::uint8_t buf[16];
  // A colon selects the IPv6 parser; inet_pton needs the terminated copy made above.
  if (s.find(':') == std::string::npos) {
    if (inet_pton(AF_INET, s.c_str(), buf) == 1) return Bytes(buf, buf + 4);
  } else if (inet_pton(AF_INET6, s.c_str(), buf) == 1) {
    static constexpr std::uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(buf, kMappedPrefix, 12) == 0) return Bytes(buf + 12, buf + 16);
    return Bytes(buf, buf + 16);
  }
  return fail("invalid ip address: " + s);
}

}  // namespace vt::services::xdb
