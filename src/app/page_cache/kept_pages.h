#pragma once
// Whole replies kept for visitors who are not signed in, by the request inputs they depend on,
// bounded in entries and bytes (the least recently served go first). Each reply remembers the
// number of the last change it holds and the groups it was read from; whether it still holds is
// asked of the change log on every look.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/changes/change_log.h"

namespace vt::app {

struct KeptPage {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // without Set-Cookie
  std::shared_ptr<const std::string> body;
  // The reply gave a visitor without a guest vote key a new one: each reply served from it does.
  bool newGuestKey = false;
  uint64_t seq = 0;  // every change up to this number is in the reply
  std::chrono::steady_clock::time_point builtAt;
  // The configuration snapshot it was built under, held so that its address (part of the key)
  // names no other snapshot while the reply is kept.
  std::shared_ptr<const void> config;
};

struct KeptPagesLimits {
  std::size_t maxEntries = 4096;
  std::size_t maxBytes = 64u << 20;
  // Bounds how long a reply trails what no process of the site wrote (a hand-made statement) and
  // what the clock puts in a page.
  std::chrono::milliseconds maxAge{15000};
};

class KeptPages {
 public:
  using Clock = std::chrono::steady_clock;

  KeptPages(db::ChangeLog& changes, KeptPagesLimits limits = {});

  enum class Use {
    Serve,     // fresh: serve it
    Renew,     // build it again and keep it (this request was chosen to)
    Previous,  // outdated, another request is renewing it, and this one may be shown it meanwhile
    Build,     // build the reply without keeping it
  };
  struct Look {
    Use use = Use::Build;
    std::shared_ptr<const KeptPage> page;  // for Serve and Previous
  };
  // What to do for key, for a request that must see every change up to mustSee (its writer mark)
  // on a page read from `follows`.
  Look look(const std::string& key, db::ChangeGroups follows, uint64_t mustSee);

  // The reply look() would serve (Serve or Previous), without choosing a request to renew it.
  std::shared_ptr<const KeptPage> peek(const std::string& key, db::ChangeGroups follows, uint64_t mustSee);

  // The stamp a renewal takes before it builds.
  uint64_t stamp() const { return changes_.current(); }
  // Keeps what a renewal built (page.seq: its stamp), or, with none, drops the key (the page is
  // no longer one to keep); either way the key's renewal is over.
  void finish(const std::string& key, std::optional<KeptPage> page);

  std::size_t size() const;
  std::size_t bytes() const;

 private:
  struct Entry {
    std::shared_ptr<const KeptPage> page;
    std::size_t bytes = 0;
    bool renewing = false;
    std::list<std::string>::iterator recent;
  };
  struct Shard {
    mutable std::mutex mutex;
    std::unordered_map<std::string, Entry> entries;
    std::list<std::string> recent;  // most recently served first
    std::size_t bytes = 0;
  };
  static constexpr std::size_t kShards = 16;

  Shard& shardOf(const std::string& key);
  void dropLocked(Shard& shard, std::unordered_map<std::string, Entry>::iterator it);
  void trimLocked(Shard& shard);

  db::ChangeLog& changes_;
  const KeptPagesLimits limits_;
  std::array<Shard, kShards> shards_;
};

}  // namespace vt::app
