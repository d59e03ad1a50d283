/*
 * Turns sorted address ranges into the bytes of an xdb file held in memory. Ranges are first cut
 * into segments that stay within one two-byte prefix. The buffer then receives the zeroed header
 * and vector index, the region texts and the segment records, in that order. Index and header are
 * filled in last, because they store offsets known only once the records are placed. A second
 * helper saves the bytes so that a test can open them by path.
 */
#pragma once
// Builds valid xdb IP-region files from a table of address ranges, for tests: ranges are split
// at every change of their first two bytes, as the vector index requires.
#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "services/ipgeo/xdb_file.h"

namespace vt::test {

struct XdbRange {
  std::string first;  // address text, inclusive
  std::string last;   // inclusive
  std::string region;
};

// Overwrites bytes already in the buffer, lowest byte first, and never grows it, so at + width
// must lie within out. For example, v = 258 with width 2 stores 2, then 1.
inline void putLE(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t v, int width) {
  for (int i = 0; i < width; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// family: 4 or 6. Ranges must be sorted and must not overlap.
inline std::vector<std::uint8_t> buildXdb(int family, const std::vector<XdbRange>& ranges) {
  const std::size_t bytes = family == 4 ? 4 : 16;
  // Two addresses, a 2-byte text length and a 4-byte text offset: 2*4+6 = 14, or 2*16+6 = 38.
  const std::size_t recordSize = family == 4 ? 14 : 38;
  struct Segment {
    services::xdb::Bytes first, last;
    std::string region;
  };
  std::vector<Segment> segments;
  for (const auto& r : ranges) {
    services::xdb::Bytes s = *services::xdb::ParseIP(r.first);
    services::xdb::Bytes e = *services::xdb::ParseIP(r.last);
    if (s.size() != bytes || e.size() != bytes) throw std::runtime_error("address of the wrong family: " + r.first);
    while (!(s[0] == e[0] && s[1] == e[1])) {
      services::xdb::Bytes segEnd = s;
      for (std::size_t i = 2; i < segEnd.size(); ++i) segEnd[i] = 0xff;
      segments.push_back({s, segEnd, r.region});
      // Adding to both bytes as one number carries correctly: after 1.255 comes 2.0.
      unsigned prefix = (s[0] << 8 | s[1]) + 1;
      s.assign(bytes, 0);
      s[0] = static_cast<std::uint8_t>(prefix >> 8);
      s[1] = static_cast<std::uint8_t>(prefix);
    }
    segments.push_back({s, e, r.region});
  }

  std::vector<std::uint8_t> out(services::xdb::kHeaderSize + services::xdb::kVectorIndexSize, 0);
  std::map<std::string, std::uint32_t> regionAt;
  for (const auto& seg : segments) {
    // Segments with the same text share one stored copy.
    if (regionAt.count(seg.region)) continue;
    regionAt[seg.region] = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), seg.region.begin(), seg.region.end());
  }
  const std::uint32_t firstRecord = static_cast<std::uint32_t>(out.size());
  std::map<unsigned, std::pair<std::uint32_t, std::uint32_t>> vector;
  for (const auto& seg : segments) {
    std::size_t at = out.size();
    out.resize(at + recordSize);
    if (family == 4) {
      auto num = [](const services::xdb::Bytes& b) {
        return std::uint64_t{b[0]} << 24 | b[1] << 16 | b[2] << 8 | b[3];
      };
      // IPv4 bounds are stored as little-endian numbers, whereas IPv6 bounds keep their byte
      // order.
      putLE(out, at, num(seg.first), 4);
      putLE(out, at + 4, num(seg.last), 4);
    } else {
      std::copy(seg.first.begin(), seg.first.end(), out.begin() + at);
      std::copy(seg.last.begin(), seg.last.end(), out.begin() + at + 16);
    }
    putLE(out, at + 2 * bytes, seg.region.size(), 2);
    putLE(out, at + 2 * bytes + 2, regionAt[seg.region], 4);
    unsigned key = seg.first[0] << 8 | seg.first[1];
    // The first segment of a prefix fixes the start pointer and each later one moves the end
    // pointer, which therefore addresses the start of the last record, not its end. This relies on
    // the ranges being sorted.
    auto [it, inserted] = vector.try_emplace(key, static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(at));
    it->second.second = static_cast<std::uint32_t>(at);
  }
  for (const auto& [key, ptrs] : vector) {
    // A slot holds two 4-byte pointers, so prefix 1.2 (key 258) sits 2064 bytes into the index.
    // Prefixes without a segment keep zeros.
    std::size_t at = services::xdb::kHeaderSize + key * 8;
    putLE(out, at, ptrs.first, 4);
    putLE(out, at + 4, ptrs.second, 4);
  }
  putLE(out, 0, 3, 2);  // structure version
  putLE(out, 2, 1, 2);  // index policy
  putLE(out, 4, 1700000000, 4);
  putLE(out, 8, firstRecord, 4);
  putLE(out, 12, out.size() - recordSize, 4);
  putLE(out, 16, static_cast<std::uint64_t>(family), 2);
  putLE(out, 18, 4, 2);  // pointer width
  return out;
}

inline void writeBytes(const std::string& path, const std::vector<std::uint8_t>& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

}  // namespace vt::test
