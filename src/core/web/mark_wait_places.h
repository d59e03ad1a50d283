#pragma once
// Places for requests that wait for another process's writer mark (db::ChangeLog::awaitMark),
// each holding a worker meanwhile: at most `perClient` of one client (core::clientKey) and `total`
// in all. A request that finds no place does not wait.
//
// This is enough to keep the workers for everyone else: a mark is signed (signed_writer_mark.h),
// so a client can only make a request wait with a mark a process of the site gave it for a change
// of its own, and only while this process's feed has not read that change, which it reads at once
// while a request waits for it (a round trip to the database); a mark whose process stopped before
// publishing holds its place once, for kWriterMarkWait, and is then known as timed out. So the
// places are held for moments, at most `total` of the 32 workers are ever held by them, and one
// client holds at most `perClient` of those.
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vt::core {

struct MarkWaitBounds {
  int perClient = 2;
  int total = 4;
};

class MarkWaitPlaces {
 public:
  explicit MarkWaitPlaces(MarkWaitBounds bounds = {}) : bounds_(bounds) {}
  MarkWaitPlaces(const MarkWaitPlaces&) = delete;
  MarkWaitPlaces& operator=(const MarkWaitPlaces&) = delete;

  // A place held until it is destroyed; false when the client, or all, are at their bound.
  class Place {
   public:
    Place(Place&& other) noexcept;
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    Place& operator=(Place&&) = delete;
    ~Place();
    explicit operator bool() const { return places_ != nullptr; }

   private:
    friend class MarkWaitPlaces;
    Place(MarkWaitPlaces* places, std::string client) : places_(places), client_(std::move(client)) {}
    MarkWaitPlaces* places_;
    std::string client_;
  };
  Place take(std::string_view client);

  // The places held now.
  int held() const;

 private:
  void giveBack(const std::string& client);

  const MarkWaitBounds bounds_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, int> byClient_;  // guarded by mutex_; clients holding a place
  int held_ = 0;                                   // guarded by mutex_
};

}  // namespace vt::core
