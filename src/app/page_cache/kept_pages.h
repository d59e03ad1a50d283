#pragma once
// Whole replies kept for visitors who are not signed in, by the request inputs they depend on,
// bounded in entries and in the bytes they hold (the least recently served go first). Each reply
// remembers the number of the last change it holds and the groups it was read from; whether it
// still holds is asked of the change log on every look.
//
// An outdated reply is renewed by one request at a time, under the renewal policy
// (db/kept/renewal_policy.h) with KeptPagesLimits::standIn as its bound; a reader past that bound
// waits for the renewal (or, past renewalWait, builds the page itself), and a writer's own request
// builds the page itself at once.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/changes/change_log.h"
#include "db/kept/kept_entries.h"
#include "db/kept/renewal_policy.h"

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
  // How long after the change that outdated it a reply may still be served while it is renewed.
  std::chrono::milliseconds standIn = db::kStandInLimit;
  // How long a reader past that bound waits for the renewal before it builds the page itself.
  std::chrono::milliseconds renewalWait{2000};
  // What ages replies and bounds their stand-in: unset, the change log's clock.
  SteadyClock clock;
};

class KeptPages {
 public:
  using Clock = std::chrono::steady_clock;

  KeptPages(db::ChangeLog& changes, KeptPagesLimits limits = {});

  enum class Use {
    Serve,     // fresh: serve it
    Renew,     // build it again and keep it (this request was chosen to)
    Previous,  // outdated, being renewed, and this request may be shown it meanwhile
    Build,     // build the reply without keeping it
    Ahead,     // (peek) outdated and nobody renews it: this request should, before other work
  };
  struct Look {
    Use use = Use::Build;
    std::shared_ptr<const KeptPage> page;  // for Serve and Previous
  };
  // What to do for key, for a request that must see every change up to mustSee (its writer mark)
  // on a page read from `follows`. May wait for a renewal another request runs.
  Look look(const std::string& key, db::ChangeGroups follows, uint64_t mustSee);

  // The same without waiting and without choosing a request to renew (for the server's I/O
  // threads): Serve or Previous with the reply, Ahead for one request at a time while the reply
  // is outdated and nobody renews it, else Build.
  Look peek(const std::string& key, db::ChangeGroups follows, uint64_t mustSee);

  // The stamp a renewal takes before it builds.
  uint64_t stamp() const { return changes_.current(); }
  // The time on the clock that ages the replies (a reply's builtAt).
  Clock::time_point now() const { return entries_.now(); }
  // Keeps what a renewal built (page.seq: its stamp), or, with none, drops the key (the page is
  // no longer one to keep); either way the key's renewal is over.
  void finish(const std::string& key, std::optional<KeptPage> page);

  std::size_t size() const { return entries_.size(); }
  // What the kept replies hold in memory, keys and bookkeeping included.
  std::size_t bytes() const { return entries_.bytes(); }
  // Readers waiting for a renewal, for tests.
  std::size_t waiting() const { return entries_.waiting(); }

 private:
  struct SentAhead {
    Clock::time_point at;  // when peek last sent a request ahead to renew the reply
  };
  using Entries = db::KeptEntries<std::shared_ptr<const KeptPage>, SentAhead>;

  static std::size_t bytesOf(const std::shared_ptr<const KeptPage>& page);
  static db::Outdated outdatedOf(const Entries::Entry& entry, bool renewing, Clock::time_point outdatedAt);
  // When the entry's reply stopped holding (the first change of `follows` since, or its age); none
  // while it holds.
  std::optional<Clock::time_point> stoppedHolding(const Entries::Entry& entry, db::ChangeGroups follows,
                                                  Clock::time_point now) const;

  db::ChangeLog& changes_;
  const KeptPagesLimits limits_;
  Entries entries_;
};

}  // namespace vt::app
