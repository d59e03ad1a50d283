#pragma once
// Whether a request waited for its writer's mark, told by what it holds rather than by the clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <limits>
#include <string>

#include "core/web/writer_mark.h"
#include "support/eventually.h"

namespace vt::test {

struct MarkAnswer {
  uint64_t seq = 0;  // the number the request was given to see
  bool waited = false;
};

// core::awaitWriterMark as the middleware runs it, but with a wait no test outlasts: a request
// that waits holds one more of `places` until the feed passes its mark. One found waiting is let
// go by noting the process its mark names passed as far as can be (the test has failed by then).
inline MarkAnswer answerOf(const http::Request& req, db::ChangeLog& log, core::MarkWaitPlaces& places) {
  const int heldBefore = places.held();
  auto answer =
      std::async(std::launch::async, [&] { return core::awaitWriterMark(req, log, places, std::chrono::hours(1)); });
  bool waited = false;
  EXPECT_TRUE(eventually([&] {
    waited = places.held() > heldBefore;
    return waited || answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }));
  if (waited) {
    const std::string mark = req.cookie(core::kWriterMarkCookie).value_or("");
    log.notePassed(mark.substr(0, mark.find('-')), std::numeric_limits<uint64_t>::max());
  }
  return {answer.get(), waited};
}

}  // namespace vt::test
