#pragma once
// Random numbers a test owns: drawn from a seed, so that the same seed draws the same numbers on
// every machine and a failure is replayed by its seed.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "platform/base/random_source.h"

namespace vt::test {

class SeededRandom final : public RandomSource {
 public:
  explicit SeededRandom(uint32_t seed) : seed_(seed), engine_(seed) {}
  // Seeded by the run's seed: the one of --gtest_random_seed, or the one gtest chose (each run,
  // each repetition of a shuffled run, another). For a check that holds whatever is drawn.
  static SeededRandom ofRun() {
    return SeededRandom(static_cast<uint32_t>(::testing::UnitTest::GetInstance()->random_seed()));
  }

  // Uniform in [0, n), the same on every standard library (the engine's output is fixed by the
  // standard, the distributions' is not).
  uint32_t below(uint32_t n) override {
    if (n == 0) return 0;
    const uint64_t limit = UINT64_MAX - UINT64_MAX % n;
    uint64_t x = engine_();
    while (x >= limit) x = engine_();
    return static_cast<uint32_t>(x % n);
  }
  uint32_t seed() const { return seed_; }
  // For SCOPED_TRACE: how to draw the same numbers again.
  std::string replay() const {
    return "random seed " + std::to_string(seed_) + " (again: --gtest_random_seed=" + std::to_string(seed_) + ")";
  }

 private:
  uint32_t seed_;
  std::mt19937_64 engine_;
};

}  // namespace vt::test
