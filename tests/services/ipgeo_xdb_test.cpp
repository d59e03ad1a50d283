// The xdb reader, the searcher in its three modes and the two-family service, on generated files.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "services/ipgeo/searcher_pool.h"
#include "services/xdb_builder.h"
#include "support/scoped_workdir.h"

namespace vt::services::xdb {
namespace {

const std::vector<test::XdbRange> kV4Ranges = {
    {"0.0.0.0", "0.0.0.255", "Reserved|0|0|0|0"},
    {"1.2.3.0", "1.2.3.255", "中国|北京|北京市|联通|CN"},
    {"1.2.5.0", "1.4.0.10", "United States|0|0|0|US"},  // crosses two /16 boundaries
    {"8.8.8.8", "8.8.8.8", ""},                         // a range with no region text
    {"255.255.255.0", "255.255.255.255", "Last|0|0|0|ZZ"},
};

// The third range runs from 2400 into 2401 in its first sixteen bits, so it crosses an index
// boundary like the IPv4 one. The last range ends at the highest address, where stepping past the
// end would overflow.
const std::vector<test::XdbRange> kV6Ranges = {
    {"::", "::ff", "Zero|0|0|0|0"},
    {"2001:db8::", "2001:db8::ffff", "Doc|Net|0|0|XX"},
    {"2400:cb00::", "2401:0001::", "Wide|0|0|0|JP"},
    {"ffff:ffff::", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "Top|0|0|0|ZZ"},
};

class XdbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::writeBytes("v4.xdb", test::buildXdb(4, kV4Ranges));
    test::writeBytes("v6.xdb", test::buildXdb(6, kV6Ranges));
  }

  // Opens a file the way the service does: newConfig checks it and loads what the policy keeps in
  // memory, then the searcher gets those buffers. A path other than v6.xdb is opened as IPv4,
  // which the bad.xdb tests rely on.
  std::unique_ptr<Searcher> searcher(const std::string& path, CachePolicy policy) {
    const IpFamily& family = path == "v6.xdb" ? kIPv6 : kIPv4;
    auto config = newConfig(policy, family, path, 1);
    EXPECT_TRUE(config) << config.error().message;
    auto s = Searcher::create(family, path, config->vIndex, config->cBuffer);
    EXPECT_TRUE(s) << s.error().message;
    return std::move(*s);
  }

  test::ScopedWorkdir dir_;
};

// An empty region covers two cases that the search does not tell apart: no matching range, and a
// range stored without text.
struct Probe {
  const char* file;
  const char* ip;
  const char* region;
};

TEST_F(XdbTest, EveryModeFindsTheSameRegions) {
  const Probe probes[] = {
      {"v4.xdb", "0.0.0.0", "Reserved|0|0|0|0"},  // first address of the space
      {"v4.xdb", "1.2.3.0", "中国|北京|北京市|联通|CN"},
      {"v4.xdb", "1.2.3.4", "中国|北京|北京市|联通|CN"},
      {"v4.xdb", "1.2.3.255", "中国|北京|北京市|联通|CN"},
      {"v4.xdb", "::ffff:1.2.3.4", "中国|北京|北京市|联通|CN"},  // IPv4-mapped reads the IPv4 file
      {"v4.xdb", "1.2.4.9", ""},                                 // between two ranges
      {"v4.xdb", "1.3.128.1", "United States|0|0|0|US"},         // inside a split range
      {"v4.xdb", "1.4.0.10", "United States|0|0|0|US"},
      {"v4.xdb", "1.4.0.11", ""},
      {"v4.xdb", "8.8.8.8", ""},                       // matching record without region text
      {"v4.xdb", "9.9.9.9", ""},                       // zero vector entry
      {"v4.xdb", "255.255.255.255", "Last|0|0|0|ZZ"},  // last address of the space
      {"v6.xdb", "::", "Zero|0|0|0|0"},
      {"v6.xdb", "2001:db8::1", "Doc|Net|0|0|XX"},
      {"v6.xdb", "2001:db8::1:0", ""},
      {"v6.xdb", "2400:ffff::1", "Wide|0|0|0|JP"},
      {"v6.xdb", "2401:1::", "Wide|0|0|0|JP"},
      {"v6.xdb", "2401:1::1", ""},
      {"v6.xdb", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "Top|0|0|0|ZZ"},
  };
  // The policies differ in how much of the file is held in memory, not in the answer, so one table
  // serves the three of them.
  for (CachePolicy policy : {CachePolicy::kNoCache, CachePolicy::kVectorIndex, CachePolicy::kWholeFile}) {
    for (const Probe& p : probes) {
      auto s = searcher(p.file, policy);
      auto region = s->Search(p.ip);
      // A miss is a success with empty text; an error would mean that the address or the file
      // could not be read.
      ASSERT_TRUE(region) << p.ip << ": " << region.error().message;
      EXPECT_EQ(*region, p.region) << p.ip << " in mode " << static_cast<int>(policy);
    }
  }
}

TEST_F(XdbTest, WrongAddressesAreRefused) {
  auto v4 = searcher("v4.xdb", CachePolicy::kVectorIndex);
  auto sixteen = ParseIP("2001:db8::1");
  // Sixteen bytes that are not IPv4-mapped cannot be looked up in an IPv4 file, so the searcher
  // refuses them instead of answering with no region.
  EXPECT_EQ(v4->SearchBytes(*sixteen).error().message, "invalid ip address(IPv4 expected)");
  EXPECT_EQ(v4->Search("1.2.3").error().message, "parse ip 1.2.3: invalid ip address: 1.2.3");
  EXPECT_FALSE(ParseIP("fe80::1%eth0"));  // zones are not addresses
  EXPECT_FALSE(ParseIP("1.2.3.4:80"));
}

// Damaged files end in an error, never in a read outside the file.
TEST_F(XdbTest, MalformedFilesAreErrors) {
  auto good = test::buildXdb(4, kV4Ranges);
  struct Case {
    const char* name;
    // Changes the bytes in place. The arguments of putLE are offset, value and width in bytes, so
    // (b, 16, 5, 2) writes 5 as two bytes at offset 16.
    std::function<void(std::vector<std::uint8_t>&)> damage;
    const char* error;  // of newConfig
  };
  const Case cases[] = {
      {"structure 1", [](auto& b) { test::putLE(b, 0, 1, 2); }, "invalid version: 1"},
      {"ip version 5", [](auto& b) { test::putLE(b, 16, 5, 2); }, "invalid version `5`"},
      {"header only", [](auto& b) { b.resize(100); }, "loading header: incomplete read: readed bytes should be 256"},
      {"empty", [](auto& b) { b.clear(); }, "loading header: EOF"},
      {"pointer width 8", [](auto& b) { test::putLE(b, 18, 8, 2); }, "xdb file exceeds the maximum supported bytes: 0"},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case keeps one damage from adding to the next.
    auto bytes = good;
    c.damage(bytes);
    test::writeBytes("bad.xdb", bytes);
    // These files already fail here, before a searcher exists; damage to the records shows up only
    // in a search, as the next test checks.
    auto config = newConfig(CachePolicy::kVectorIndex, kIPv4, "bad.xdb", 1);
    ASSERT_FALSE(config) << c.name;
    EXPECT_EQ(config.error().message, c.error) << c.name;
  }
}

TEST_F(XdbTest, DamagedRecordsFailTheSearch) {
  auto good = test::buildXdb(4, kV4Ranges);
  // An entry is 8 bytes, a 4-byte start pointer and a 4-byte end pointer, found by the first two
  // address bytes. With the 256-byte header, 1.2.x.x is at 256 + 258 * 8 = 2320.
  std::size_t entry = kHeaderSize + (1 * 256 + 2) * 8;  // the vector entry of 1.2.x.x
  std::uint32_t start = le32(good.data() + entry);

  for (CachePolicy policy : {CachePolicy::kNoCache, CachePolicy::kVectorIndex, CachePolicy::kWholeFile}) {
    auto endBeforeStart = good;
    // An IPv4 record takes 14 bytes, so this puts the end pointer one record before the start.
    test::putLE(endBeforeStart, entry + 4, start - 14, 4);
    test::writeBytes("bad.xdb", endBeforeStart);
    auto s = searcher("bad.xdb", policy);
    auto r = s->Search("1.2.3.4");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("end pointer"), std::string::npos) << r.error().message;

    auto regionPastEnd = good;
    test::putLE(regionPastEnd, start + 10, good.size() + 1000, 4);
    test::writeBytes("bad.xdb", regionPastEnd);
    // A new searcher is needed because the old one was opened on the earlier contents.
    s = searcher("bad.xdb", policy);
    r = s->Search("1.2.3.4");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message.starts_with("read region at")) << r.error().message;

    auto truncated = good;
    // The header and the vector index remain whole, so the file still opens and the fault appears
    // only when the 14-byte record is read.
    truncated.resize(start + 5);  // cuts the first record of 1.2.x.x
    test::writeBytes("bad.xdb", truncated);
    s = searcher("bad.xdb", policy);
    r = s->Search("1.2.3.4");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message.starts_with("read segment index at")) << r.error().message;
  }
}

TEST_F(XdbTest, ServiceRoutesByFamily) {
  // A blank path leaves that family out; lookups for it then answer with empty text, not with an
  // error.
  auto onlyV4 = Ip2Region::NewIp2RegionWithPath("v4.xdb", "");
  ASSERT_TRUE(onlyV4) << onlyV4.error().message;
  EXPECT_EQ(*(*onlyV4)->Search("1.2.3.4"), "中国|北京|北京市|联通|CN");
  EXPECT_EQ(*(*onlyV4)->Search("2001:db8::1"), "");  // no IPv6 database
  EXPECT_EQ((*onlyV4)->Search("nonsense").error().message, "parse ip nonsense: invalid ip address: nonsense");
  // Five bytes is neither an IPv4 length of 4 nor an IPv6 length of 16, so no family can be
  // chosen.
  std::vector<std::uint8_t> five(5, 1);
  EXPECT_EQ((*onlyV4)->SearchBytes(five).error().message, "invalid byte ip address with len=5");

  // The family is read from the file itself, so an IPv6 file in the IPv4 place is refused when the
  // service is created and not at the first lookup.
  auto swapped = Ip2Region::NewIp2RegionWithPath("v6.xdb", "");
  ASSERT_FALSE(swapped);
  EXPECT_EQ(swapped.error().message,
            "failed to create v4 config: ip verison not match: xdb file v6.xdb with ip version=IPv6, as IPv4 expected");

  auto both = Ip2Region::NewIp2RegionWithPath("v4.xdb", "v6.xdb");
  ASSERT_TRUE(both);
  EXPECT_EQ(*(*both)->Search("2001:db8::1"), "Doc|Net|0|0|XX");
}

TEST_F(XdbTest, ClosingPoolNeverLeavesLookupsWaiting) {
  auto config = newConfig(CachePolicy::kVectorIndex, kIPv4, "v4.xdb", 2);
  ASSERT_TRUE(config);
  auto pool = SearcherPool::create(*config);
  ASSERT_TRUE(pool);
  auto ip = *ParseIP("1.2.3.4");

  std::atomic<bool> stop{false};
  std::atomic<int> found{0};
  std::vector<std::thread> lookups;
  for (int i = 0; i < 6; ++i) {
    lookups.emplace_back([&] {
      while (!stop) {
        // Within a thread a failed ASSERT ends that thread's function only, so the others keep
        // searching.
        auto r = (*pool)->search(ip);
        ASSERT_TRUE(r) << r.error().message;
        // Empty answers are not counted, so reaching 100 proves that real searches were under way
        // before the close begins.
        if (!r->empty()) ++found;
      }
    });
  }
  while (found < 100) std::this_thread::yield();
  (*pool)->CloseTimeout(std::chrono::milliseconds(200));
  // After the close every lookup answers at once with no region.
  auto r = (*pool)->search(ip);
  // A closed pool gives the same answer as a miss, so callers need no special case for a database
  // being replaced.
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "");
  stop = true;
  // A lookup still waiting for a searcher would make this join hang.
  for (auto& t : lookups) t.join();
  // Checked after the joins, when no thread can still hold a searcher: whatever was lent out has
  // come back, even if the close came in between.
  EXPECT_EQ((*pool)->loanCount(), 0);
}

}  // namespace
}  // namespace vt::services::xdb
