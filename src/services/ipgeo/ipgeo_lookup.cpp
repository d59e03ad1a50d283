/*
 * Answers which region an IP address belongs to, from one service shared by the whole process.
 * InitIPGeo resolves the paths, builds a new service and swaps it in. LookupIPGeo cleans the text,
 * tries the special ranges, then searches the current service and splits the region text into
 * fields. The lock guards just the shared pointer, so a search runs outside it and a reload can
 * happen meanwhile.
 */
#include "services/ipgeo/ipgeo_lookup.h"

#include <filesystem>
#include <memory>
#include <shared_mutex>

#include "core/config/config.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "services/ipgeo/searcher_pool.h"

namespace vt::services {

using namespace vt::core;

namespace {

std::shared_mutex serviceMutex;
std::shared_ptr<xdb::Ip2Region> service;

// The old service is released, not closed under the lock: lookups that already hold it finish on
// it, and its files close with its last reference. A reload never stalls lookups or makes them miss.
void swapService(std::shared_ptr<xdb::Ip2Region> next) {
  {
    std::unique_lock lock(serviceMutex);
    service.swap(next);
  }
  next.reset();
}

bool inPrefix(const xdb::Bytes& ip, std::initializer_list<std::uint8_t> prefix, int bits) {
  int i = 0;
  for (std::uint8_t byte : prefix) {
    int take = std::min(8, bits - i * 8);
    if (take <= 0) break;
    std::uint8_t mask = static_cast<std::uint8_t>(0xff << (8 - take));
    if ((ip[i] & mask) != (byte & mask)) return false;
    ++i;
  }
  return true;
}

}  // namespace

// A blank path takes the default; an absolute path ignores the base. The result is tidied as text
// only, so "/srv" with "data/../a.xdb" gives "/srv/a.xdb" and symbolic links are not followed.
std::string resolveIPGeoXdbPath(const std::string& base, std::string_view path, std::string_view defaultPath) {
  std::string p(utf8::trimSpace(path));
  if (p.empty()) p = defaultPath;
  if (p.starts_with('/') || base.empty()) return std::filesystem::path(p).lexically_normal().string();
  return (std::filesystem::path(base) / p).lexically_normal().string();
}

Status InitIPGeo(const std::string& baseDir, const std::string& v4Path, const std::string& v6Path, bool verbose) {
  std::string v4 = resolveIPGeoXdbPath(baseDir, v4Path, kDefaultIPGeoV4Path);
  std::string v6 = resolveIPGeoXdbPath(baseDir, v6Path, kDefaultIPGeoV6Path);
  struct Family {
    // A pointer, so that clearing the path in the loop switches off the family in v4 or v6 outside
    // it.
    std::string* path;
    const char* warning;
  };
  for (Family f : {Family{&v4, "warn: [ipgeo] ip2region v4 xdb 未找到，IPv4 归属地不可用: %s (%s)"},
                   Family{&v6, "warn: [ipgeo] ip2region v6 xdb 未找到，IPv6 归属地不可用: %s (%s)"}}) {
    std::error_code ec;
    // exists reports a missing file as false without an error, so one is set here; a missing and
    // an unreadable path then share the same warning.
    if (!std::filesystem::exists(*f.path, ec) && !ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    if (ec) {
      logf(f.warning, f.path->c_str(), ec.message().c_str());
      f.path->clear();
    }
  }
  // Having no database at all is not a failure: the old service is dropped, and lookups still
  // answer special addresses.
  if (v4.empty() && v6.empty()) {
    swapService(nullptr);
    logLine(
        "warn: [ipgeo] ip2region v4/v6 均未加载，归属地解析不可用（可将 xdb 放到 data/ip2region/ 后重启，或后台 "
        "IP库升级）");
    return {};
  }
  // Built completely before the swap. If a file is present but broken, the function returns here
  // and the earlier service stays in use.
  auto next = xdb::Ip2Region::NewIp2RegionWithPath(v4, v6);
  if (!next) return std::unexpected(next.error());
  swapService(std::move(*next));
  if (verbose) {
    if (!v4.empty() && !v6.empty()) {
      logf("[ipgeo] ip2region v4+v6 ready: v4=%s v6=%s", v4.c_str(), v6.c_str());
    } else if (!v4.empty()) {
      logf("[ipgeo] ip2region v4 ready (v6 off): %s", v4.c_str());
    } else {
      logf("[ipgeo] ip2region v6 ready (v4 off): %s", v6.c_str());
    }
  }
  return {};
}

std::string normalizeLookupIP(std::string_view text) {
  std::string_view s = utf8::trimSpace(text);
  if (s.size() > 1 && s.front() == '[') {
    auto close = s.rfind(']');
    if (close != std::string_view::npos && close > 0) return std::string(utf8::trimSpace(s.substr(1, close - 1)));
  }
  return std::string(s);
}

// The flag tells whether the record is the answer. Text that is no IP address gives false and goes
// on to the database search, which rejects it.
std::pair<IPGeoRecord, bool> geoForSpecialIP(std::string_view ip) {
  auto bytes = xdb::ParseIP(ip);
  if (!bytes) return {{}, false};
  const xdb::Bytes& b = *bytes;
  bool loopback, privateNet;
  if (b.size() == 4) {
    loopback = b[0] == 127;
    privateNet = inPrefix(b, {10}, 8) || inPrefix(b, {172, 16}, 12) || inPrefix(b, {192, 168}, 16) ||
                 inPrefix(b, {169, 254}, 16) || inPrefix(b, {224, 0, 0}, 24);
  } else {
    static const xdb::Bytes kLoopback6 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    loopback = b == kLoopback6;
    // The low four bits of the second byte are the multicast scope, and 2 is link-local; the flag
    // bits above it are ignored, so ff02:: and ff12:: both match.
    bool linkLocalMulticast = b[0] == 0xff && (b[1] & 0x0f) == 0x02;
    privateNet = inPrefix(b, {0xfc}, 7) || inPrefix(b, {0xfe, 0x80}, 10) || linkLocalMulticast;
  }
  if (loopback) return {IPGeoRecord{"本地", "", "", "", "LOCAL"}, true};
  if (privateNet) return {IPGeoRecord{"内网", "", "", "", "PRIVATE"}, true};
  return {{}, false};
}

// Splits "country|province|city|isp|code". A field of "0" stands for no value and stays empty:
// "A|0|B" gives country A, no province and city B. Missing fields stay empty, and text after a
// fifth bar is ignored.
IPGeoRecord ParseIPRegion(std::string_view region) {
  std::string fields[5];
  std::size_t start = 0;
  for (int i = 0; i < 5; ++i) {
    std::size_t bar = region.find('|', start);
    std::string_view field = region.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
    field = utf8::trimSpace(field);
    if (field != "0") fields[i] = field;
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return {fields[0], fields[1], fields[2], fields[3], fields[4]};
}

IPGeoRecord LookupIPGeo(std::string_view ip) {
  std::string text = normalizeLookupIP(ip);
  if (text.empty()) return {};
  if (auto [record, special] = geoForSpecialIP(text); special) return record;
  // The copy of the pointer keeps this service alive until the search ends, even when a reload
  // replaces it in between.
  std::shared_ptr<xdb::Ip2Region> current;
  {
    std::shared_lock lock(serviceMutex);
    current = service;
  }
  if (!current) return {};
  auto region = current->Search(text);
  if (!region || utf8::trimSpace(*region).empty()) return {};
  return ParseIPRegion(*region);
}

}  // namespace vt::services
