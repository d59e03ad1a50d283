// The process-wide lookup: special addresses, region parsing, reloads, and the location labels.
#include "services/ipgeo/ipgeo_lookup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "services/ipgeo/geo_labels.h"
#include "services/xdb_builder.h"
#include "support/scoped_workdir.h"

namespace vt::services {
namespace {

// The five fields are Country, Province, City, ISP and Code. Loopback and private answers carry a
// fixed word as Code instead of a country code, and the label table below shows that this word
// decides the label whatever the other fields hold.
const IPGeoRecord kLocal{"本地", "", "", "", "LOCAL"};
const IPGeoRecord kPrivate{"内网", "", "", "", "PRIVATE"};

TEST(IPGeoLookup, SpecialAddressesNeedNoDatabase) {
  test::ScopedWorkdir dir;
  ASSERT_TRUE(InitIPGeo("", "", "", false));  // no files: lookups work for special addresses alone
  struct Case {
    const char* ip;
    IPGeoRecord want;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"127.0.0.1", kLocal},
      {"127.255.0.9", kLocal},
      {"::1", kLocal},
      {"[::1]", kLocal},
      {"[::1]:8080", kLocal},
      {" ::ffff:127.0.0.1 ", kLocal},
      {"10.1.2.3", kPrivate},
      {"172.16.0.1", kPrivate},
      {"172.31.255.255", kPrivate},
      {"172.32.0.1", {}},
      {"192.168.1.1", kPrivate},
      {"169.254.9.9", kPrivate},
      {"224.0.0.251", kPrivate},
      {"224.0.1.1", {}},
      {"fc00::1", kPrivate},
      {"fdff::1", kPrivate},
      {"fe80::1", kPrivate},
      {"ff02::1", kPrivate},
      {"ff05::1", {}},
      {"0.0.0.0", {}},
      {"::", {}},
      {"100.64.0.1", {}},
      {"8.8.8.8:53", {}},  // not an address: no region
  };
  for (const auto& c : cases) EXPECT_EQ(LookupIPGeo(c.ip), c.want) << "'" << c.ip << "'";
}

TEST(IPGeoLookup, ParsesRegionTexts) {
  EXPECT_EQ(ParseIPRegion("中国|北京|北京市|联通|CN"), (IPGeoRecord{"中国", "北京", "北京市", "联通", "CN"}));
  // A field of "0" means no data and becomes empty, so it never reaches a label as text.
  EXPECT_EQ(ParseIPRegion("中国|0|0|0|CN"), (IPGeoRecord{"中国", "", "", "", "CN"}));
  // Fields are trimmed, and those missing at the end stay empty.
  EXPECT_EQ(ParseIPRegion(" A | B "), (IPGeoRecord{"A", "B", "", "", ""}));
  // Text after the fifth field is dropped, not folded into Code.
  EXPECT_EQ(ParseIPRegion("a|b|c|d|e|f|g"), (IPGeoRecord{"a", "b", "c", "d", "e"}));
}

TEST(IPGeoLookup, ResolvesPaths) {
  // With no configured path, the default in the third argument is joined to the base directory.
  EXPECT_EQ(resolveIPGeoXdbPath("/srv/site", "", "data/x.xdb"), "/srv/site/data/x.xdb");
  // An absolute configured path wins over the base; it is trimmed and its "/./" is removed.
  EXPECT_EQ(resolveIPGeoXdbPath("/srv/site", " /opt/./a.xdb ", "d"), "/opt/a.xdb");
  // Without a base a relative path stays relative, but its double slash is still cleaned.
  EXPECT_EQ(resolveIPGeoXdbPath("", "data//a.xdb", "d"), "data/a.xdb");
}

// Reloading swaps databases under running lookups: each sees the old or the new file, never a
// miss, and no reload waits for them.
TEST(IPGeoLookup, ReloadUnderConcurrentLookups) {
  test::ScopedWorkdir dir;
  // The default directory exists but stays empty, so the last InitIPGeo below, with blank paths,
  // has nothing to load.
  std::filesystem::create_directories("data/ip2region");
  test::writeBytes("a.xdb", test::buildXdb(4, {{"1.0.0.0", "1.0.255.255", "A|0|0|0|AA"}}));
  test::writeBytes("b.xdb", test::buildXdb(4, {{"1.0.0.0", "1.0.255.255", "B|0|0|0|BB"}}));
  // A named file that is missing does not fail the call: the IPv4 side loads and IPv6 lookups
  // answer with an empty record.
  ASSERT_TRUE(InitIPGeo("", "a.xdb", "missing-v6.xdb", false));
  EXPECT_EQ(LookupIPGeo("1.0.3.4").Country, "A");
  EXPECT_EQ(LookupIPGeo("2001:db8::1"), IPGeoRecord{});

  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 8; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        auto country = LookupIPGeo("1.0.3.4").Country;
        // An empty Country counts as bad too, so a moment without a database during a swap would
        // show up here.
        if (country != "A" && country != "B") ++bad;
      }
    });
  }
  // Even rounds load b.xdb and odd ones a.xdb, so the 20 rounds change the file each time and end
  // on a.xdb.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(InitIPGeo("", i % 2 ? "a.xdb" : "b.xdb", "", false));
  // The readers loop until this is set, so it has to come before the joins.
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(bad.load(), 0);

  // A broken replacement is refused and the service in use stays.
  test::writeBytes("broken.xdb", std::vector<std::uint8_t>(10, 0));
  EXPECT_FALSE(InitIPGeo("", "broken.xdb", "", false));
  EXPECT_FALSE(LookupIPGeo("1.0.3.4").Country.empty());
  ASSERT_TRUE(InitIPGeo("", "", "", false));  // no files at the default paths: the service is dropped
  EXPECT_EQ(LookupIPGeo("1.0.3.4"), IPGeoRecord{});
}

TEST(GeoLabels, ChineseAndEnglish) {
  // ISP is not part of a label. English drops a city that reads the same as the province, so 北京
  // and 北京市 both become Beijing and show once, while the Chinese label keeps both. "EN_us" counts
  // as English, but "english" and "fr" get the source text.
  struct Case {
    const char* locale;
    IPGeoRecord r;
    const char* label;
  } cases[] = {
      {"zh-cn", {"中国", "北京", "北京市", "联通", "CN"}, "中国 · 北京 · 北京市"},
      {"en", {"中国", "北京", "北京市", "联通", "CN"}, "China · Beijing"},
      {"zh-cn", {"中国", "", "", "", "CN"}, "中国"},
      {"en", {"中国", "", "", "", "CN"}, "China"},
      {"zh-cn", {"x", "y", "z", "", "local"}, "本地"},
      {"EN_us", {"x", "y", "z", "", "Local"}, "Local"},
      {"en-GB", {"", "", "", "", "PRIVATE"}, "Private network"},
      {"en", {"Atlantis", "", "", "", "QQ"}, "Atlantis"},              // unknown code and country
      {"en", {"中国", "某某地区", "", "", "CN"}, "China · 某某地区"},  // stem not in the table
      {"en", {"中国", "新疆维吾尔自治区", "乌鲁木齐市", "", "CN"}, "China · Xinjiang · Urumqi"},
      {"en", {"中国", "内蒙古", "某某盟", "", "CN"}, "China · Inner Mongolia · 某某盟"},
      {"zh-cn", {"香港", "", "香港", "", "HK"}, "香港 · 香港"},  // city not compared with country
      {"en", {"香港", "", "香港", "", "HK"}, "Hong Kong"},
      {"en", {"Türkiye", "", "", "", "tr"}, "Türkiye"},
      {"en", {"", "", "", "", "CI"}, "Côte d'Ivoire"},
      {"english", {"中国", "", "", "", "CN"}, "中国"},
      {"fr", {"中国", "广东省", "深圳", "", "CN"}, "中国 · 广东省 · 深圳"},
      {"", {}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatGeoLabelLang(c.locale, c.r.Country, c.r.Province, c.r.City, c.r.ISP, c.r.Code), c.label)
        << c.locale << " " << c.r.Country << "|" << c.r.Province << "|" << c.r.City;
  }
  // Blanks at either end and letter case are ignored.
  EXPECT_TRUE(geoLabelEqualFold(" Hong Kong", "hong kong "));
  // The suffix 省 is removed before the table is searched.
  EXPECT_EQ(englishPlaceName("广东省"), "Guangdong");
  EXPECT_EQ(englishPlaceName("0"), "");
}

}  // namespace
}  // namespace vt::services
