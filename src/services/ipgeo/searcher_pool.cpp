/*
 * Searches xdb files for both IP families through fixed sets of searchers. newConfig checks a file
 * and preloads what the cache policy asks for; SearcherPool opens the searchers and lends each to
 * one search at a time. Ip2Region holds one side per family and picks it by address length. Loans,
 * the idle queue and the closing flag are handled under the pool's mutex, and one condition
 * variable serves both borrowers and CloseTimeout.
 */
#include "services/ipgeo/searcher_pool.h"

#include "platform/base/format.h"

namespace vt::services::xdb {

// Opens the file, verifies it and reads its header before anything is built on it, so a broken
// file fails here and not in the middle of a lookup.
Result<SearcherConfig> newConfig(CachePolicy policy, const IpFamily& family, const std::string& path, int searchers) {
  if (searchers <= 0) return fail(strf("searchers=%d, > 0 expected", searchers));
  auto file = File::open(path);
  if (!file) return std::unexpected(file.error());
  if (auto st = Verify(*file); !st) return std::unexpected(st.error());
  auto header = LoadHeader(*file);
  if (!header) return std::unexpected(header.error());
  auto fileFamily = VersionFromHeader(*header);
  if (!fileFamily) return std::unexpected(fileFamily.error());
  // The family comes from the file's own header, so a v6 database placed at the v4 path is
  // refused.
  if ((*fileFamily)->id != family.id) {
    return fail(strf("ip verison not match: xdb file %s with ip version=%s, as %s expected", path.c_str(),
                     (*fileFamily)->name, family.name));
  }
  SearcherConfig config;
  config.cachePolicy = policy;
  config.ipVersion = &family;
  config.xdbPath = path;
  config.header = *header;
  config.searchers = searchers;
  // The preloaded bytes are constant and shared, so the searchers of a pool use one copy between
  // them. With any other policy both buffers stay null.
  if (policy == CachePolicy::kVectorIndex) {
    auto index = LoadVectorIndex(*file);
    if (!index) return std::unexpected(index.error());
    config.vIndex = std::make_shared<const Bytes>(std::move(*index));
  } else if (policy == CachePolicy::kWholeFile) {
    auto content = LoadContent(*file);
    if (!content) return std::unexpected(content.error());
    config.cBuffer = std::make_shared<const Bytes>(std::move(*content));
  }
  return config;
}

// Makes a pool with all its searchers open, or none: if one cannot be created, those made so far
// are closed and the error names its number, counted from 1.
Result<std::unique_ptr<SearcherPool>> SearcherPool::create(SearcherConfig config) {
  if (config.searchers <= 0) return fail("config.searchers must > 0");
  std::unique_ptr<SearcherPool> pool(new SearcherPool(std::move(config)));
  // Refers to the pool's own copy, since the parameter has been moved from.
  const SearcherConfig& c = pool->config_;
  for (int i = 1; i <= c.searchers; ++i) {
    auto searcher = Searcher::create(*c.ipVersion, c.xdbPath, c.vIndex, c.cBuffer);
    if (!searcher) {
      for (auto& made : pool->owned_) made->Close();
      return fail(searcher.error().within(strf("failed to create the %dth searcher", i)));
    }
    // The queue holds plain pointers to idle searchers, while owned_ keeps them alive whether they
    // are idle or on loan.
    pool->pool_.push_back(searcher->get());
    pool->owned_.push_back(std::move(*searcher));
  }
  return pool;
}

// Does not wait for loans, so no search may be running; LookupIPGeo ensures this by holding a
// reference during its search. Some searchers may have been closed before, so Close has to accept
// a second call.
SearcherPool::~SearcherPool() {
  for (auto& searcher : owned_) searcher->Close();
}

// Waits without a time limit for an idle searcher. Null comes back only when the pool is closing
// and none is idle.
Searcher* SearcherPool::borrow() {
  std::unique_lock lock(mu_);
  freed_.wait(lock, [&] { return !pool_.empty() || closing_; });
  if (pool_.empty()) return nullptr;
  Searcher* searcher = pool_.front();
  pool_.pop_front();
  ++loanCount_;
  return searcher;
}

// Has to follow each successful borrow, or the pool shrinks by one for good. During closing the
// searcher is closed here and not queued again.
void SearcherPool::ReturnSearcher(Searcher* searcher) {
  {
    std::lock_guard lock(mu_);
    if (closing_) {
      searcher->Close();
    } else {
      pool_.push_back(searcher);
    }
    --loanCount_;
  }
  // Borrowers and CloseTimeout wait on the same variable with different conditions, so everyone is
  // woken and checks again.
  freed_.notify_all();
}

// The result is kept until the searcher is back, so a failed search returns its loan too. A
// closing pool answers with empty text, which the lookup reads as no known region.
Result<std::string> SearcherPool::search(ByteView ip) {
  Searcher* searcher = borrow();
  if (!searcher) return std::string();
  auto region = searcher->SearchBytes(ip);
  ReturnSearcher(searcher);
  return region;
}

// Closes the idle searchers; those on loan are closed by ReturnSearcher when they come back. The
// timeout applies to each wait, not to the whole call, and a second call returns at once.
void SearcherPool::CloseTimeout(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  if (closing_) return;
  closing_ = true;
  freed_.notify_all();  // waiting borrowers stop waiting
  while (true) {
    if (!freed_.wait_for(lock, timeout, [&] { return !pool_.empty(); })) return;
    Searcher* searcher = pool_.front();
    pool_.pop_front();
    searcher->Close();
    if (pool_.empty() && loanCount_.load() == 0) return;
  }
}

// A searcher over the whole file in memory is used directly, without a loan. A side that was not
// configured gives empty text, not an error.
Result<std::string> Ip2Region::Side::search(ByteView ip) {
  if (inMemory) return inMemory->SearchBytes(ip);
  if (!pool) return std::string();
  return pool->search(ip);
}

// A null configuration leaves that family off. If the second family fails, the service is
// destroyed on return, together with the side already built.
Result<std::unique_ptr<Ip2Region>> Ip2Region::create(const SearcherConfig* v4, const SearcherConfig* v6) {
  std::unique_ptr<Ip2Region> service(new Ip2Region());
  struct Build {
    const SearcherConfig* config;
    Side* side;
    const char* inMemoryError;
    const char* poolError;
  };
  const Build builds[] = {
      {v4, &service->v4_, "failed to create v4 in-memory searcher", "failed to create v4 searcher pool"},
      {v6, &service->v6_, "failed to create v6 in-memory searcher", "failed to create v6 in-memeory searcher pool"},
  };
  for (const Build& b : builds) {
    if (!b.config) continue;
    if (b.config->cachePolicy == CachePolicy::kWholeFile) {
      // The index is null because the whole content is handed over instead.
      auto searcher = Searcher::create(*b.config->ipVersion, b.config->xdbPath, nullptr, b.config->cBuffer);
      if (!searcher) return fail(searcher.error().within(b.inMemoryError));
      b.side->inMemory = std::move(*searcher);
    } else {
      auto pool = SearcherPool::create(*b.config);
      if (!pool) return fail(pool.error().within(b.poolError));
      b.side->pool = std::move(*pool);
    }
  }
  return service;
}

// An empty path switches its family off, but a given path that fails to load fails the whole call.
// Both families use the vector index policy and therefore pools.
Result<std::unique_ptr<Ip2Region>> Ip2Region::NewIp2RegionWithPath(const std::string& v4Path,
                                                                   const std::string& v6Path) {
  std::optional<SearcherConfig> v4, v6;
  if (!v4Path.empty()) {
    auto c = newConfig(CachePolicy::kVectorIndex, kIPv4, v4Path, kSearchersPerFamily);
    if (!c) return fail(c.error().within("failed to create v4 config"));
    v4 = std::move(*c);
  }
  if (!v6Path.empty()) {
    auto c = newConfig(CachePolicy::kVectorIndex, kIPv6, v6Path, kSearchersPerFamily);
    if (!c) return fail(c.error().within("failed to create v6 config"));
    v6 = std::move(*c);
  }
  return create(v4 ? &*v4 : nullptr, v6 ? &*v6 : nullptr);
}

Result<std::string> Ip2Region::Search(std::string_view ipText) {
  auto ip = ParseIP(ipText);
  if (!ip) return fail(ip.error().within("parse ip " + std::string(ipText)));
  return SearchBytes(*ip);
}

// The length alone decides the family: 4 bytes for IPv4, 16 for IPv6.
Result<std::string> Ip2Region::SearchBytes(ByteView ip) {
  if (ip.size() == 4) return v4_.search(ip);
  if (ip.size() == 16) return v6_.search(ip);
  return fail(strf("invalid byte ip address with len=%zu", ip.size()));
}

// A trial run before a file is installed: the same checks as a real load, with a single searcher,
// then one search. Only an error fails the check; a sample address without a region still passes.
Status CheckXdbLoads(const std::string& path, const IpFamily& family) {
  auto config = newConfig(CachePolicy::kVectorIndex, family, path, 1);
  if (!config) return std::unexpected(config.error());
  auto searcher = Searcher::create(family, path, config->vIndex, nullptr);
  if (!searcher) return std::unexpected(searcher.error());
  auto sample = ParseIP(family.id == 4 ? "1.1.1.1" : "2001:4860:4860::8888");
  if (!sample) return std::unexpected(sample.error());
  auto region = (*searcher)->SearchBytes(*sample);
  (*searcher)->Close();
  if (!region) return std::unexpected(region.error());
  return {};
}

}  // namespace vt::services::xdb
