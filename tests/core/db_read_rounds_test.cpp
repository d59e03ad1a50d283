// Confirmations asked at once share a read, and none is answered by a read that began before it was
// asked: a request sent after a revocation's reply never takes the access read before it.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "db/kept/read_rounds.h"
#include "support/eventually.h"
#include "support/gate.h"

namespace vt::db {

namespace {

// A read of keys whose values name the round that read them (round * 100 + key); the first round
// is held at a gate until the test opens it.
class HeldFirstRound {
 public:
  ReadRounds<int, int>::ReadAll read() {
    return [this](const std::vector<int>& keys) -> Result<std::map<int, int>> {
      int round = 0;
      {
        std::lock_guard lock(mu_);
        rounds_.push_back(keys);
        round = static_cast<int>(rounds_.size());
      }
      if (round == 1) {
        firstStarted_ = true;
        firstHeld_.wait();
      }
      if (failRound_ == round) return fail("the database is away");
      std::map<int, int> values;
      for (int key : keys) {
        if (key > 0) values[key] = round * 100 + key;
      }
      return values;
    };
  }
  bool firstStarted() const { return firstStarted_; }
  void releaseFirst() { firstHeld_.open(); }
  void failRound(int round) { failRound_ = round; }
  std::vector<std::vector<int>> rounds() {
    std::lock_guard lock(mu_);
    return rounds_;
  }

 private:
  std::mutex mu_;
  std::vector<std::vector<int>> rounds_;
  std::atomic<bool> firstStarted_{false};
  std::atomic<int> failRound_{0};
  test::Gate firstHeld_;
};

// The value an asker was answered; a failure fails the test.
std::optional<int> answer(const Result<std::optional<int>>& got) {
  if (got) return *got;
  ADD_FAILURE() << got.error().message;
  return std::nullopt;
}

// Asked while a round is read (even for a key that round reads), an answer waits for the next
// round, which every key asked meanwhile shares.
TEST(ReadRoundsTest, AnAskerIsAnsweredByARoundThatBeganAfterItAsked) {
  ReadRounds<int, int> rounds;
  HeldFirstRound reads;
  auto first = std::async(std::launch::async, [&] { return rounds.get(1, reads.read()); });
  ASSERT_TRUE(test::eventually([&] { return reads.firstStarted(); }));
  auto sameKeyLater = std::async(std::launch::async, [&] { return rounds.get(1, reads.read()); });
  auto otherKeyLater = std::async(std::launch::async, [&] { return rounds.get(2, reads.read()); });
  ASSERT_TRUE(test::eventually([&] { return rounds.waiting() == 2; }));
  reads.releaseFirst();

  EXPECT_EQ(answer(first.get()), std::optional(101));
  EXPECT_EQ(answer(sameKeyLater.get()), std::optional(201)) << "answered by the round under way when it asked";
  EXPECT_EQ(answer(otherKeyLater.get()), std::optional(202));
  EXPECT_EQ(reads.rounds(), (std::vector<std::vector<int>>{{1}, {1, 2}})) << "the later askers share one round";
}

// With no round under way the asker reads at once; a key the read did not find has no value; a
// failed round fails each of its askers, and the next asker reads again.
TEST(ReadRoundsTest, MissingKeysAndFailedRounds) {
  ReadRounds<int, int> rounds;
  HeldFirstRound reads;
  reads.releaseFirst();
  reads.failRound(2);
  EXPECT_EQ(answer(rounds.get(-1, reads.read())), std::optional<int>()) << "no such key";
  auto failed = rounds.get(3, reads.read());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "the database is away");
  EXPECT_EQ(answer(rounds.get(3, reads.read())), std::optional(303)) << "read again after a failed round";
  EXPECT_EQ(reads.rounds().size(), 3u);
}

}  // namespace
}  // namespace vt::db
