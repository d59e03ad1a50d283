#pragma once
// A fixed set of file-reading searchers for one IP family, each lent to one lookup at a time,
// and the two-family lookup service built on them.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "services/ipgeo/xdb_searcher.h"

namespace vt::services::xdb {

// Cache policies: the searcher modes.
enum class CachePolicy { kNoCache = 0, kVectorIndex = 1, kWholeFile = 2 };

struct SearcherConfig {
  CachePolicy cachePolicy = CachePolicy::kVectorIndex;
  const IpFamily* ipVersion = nullptr;
  std::string xdbPath;
  Header header;
  std::shared_ptr<const Bytes> vIndex;   // policy 1 only
  std::shared_ptr<const Bytes> cBuffer;  // policy 2 only
  int searchers = 0;
};

Result<SearcherConfig> newConfig(CachePolicy policy, const IpFamily& family, const std::string& path, int searchers);

class SearcherPool {
 public:
  static Result<std::unique_ptr<SearcherPool>> create(SearcherConfig config);
  ~SearcherPool();

  // Borrows a searcher (waiting while the pool is open), searches and gives it back. A closing
  // pool with no free searcher answers at once with no region.
  Result<std::string> search(ByteView ip);
  // Stops lending; closes free searchers as they come, waiting at most `timeout` for each.
  void CloseTimeout(std::chrono::milliseconds timeout);

  int loanCount() const { return loanCount_.load(); }

 private:
  explicit SearcherPool(SearcherConfig config) : config_(std::move(config)) {}
  Searcher* borrow();
  void ReturnSearcher(Searcher* searcher);

  SearcherConfig config_;
  std::vector<std::unique_ptr<Searcher>> owned_;  // every searcher made; closed, never freed early
  std::mutex mu_;
  std::condition_variable freed_;
  std::deque<Searcher*> pool_;
  bool closing_ = false;
  std::atomic<int> loanCount_{0};
};

// The lookup service over both families; built complete or not at all, never changed after.
// Whatever a failed build made is closed with it; a service closes its files when destroyed.
class Ip2Region {
 public:
  static Result<std::unique_ptr<Ip2Region>> create(const SearcherConfig* v4, const SearcherConfig* v6);
  // Blank paths leave their family without a database; every family uses policy 1 and 20 searchers.
  static Result<std::unique_ptr<Ip2Region>> NewIp2RegionWithPath(const std::string& v4Path, const std::string& v6Path);

  Result<std::string> Search(std::string_view ipText);
  Result<std::string> SearchBytes(ByteView ip);

 private:
  struct Side {
    std::unique_ptr<SearcherPool> pool;
    std::unique_ptr<Searcher> inMemory;
    Result<std::string> search(ByteView ip);
  };
  Side v4_, v6_;
};

inline constexpr int kSearchersPerFamily = 20;

// Whether the file opens as a database of the family and answers a lookup, before it takes the
// place of a working one.
Status CheckXdbLoads(const std::string& path, const IpFamily& family);

}  // namespace vt::services::xdb
