/*
 * Opens a second database handle beside the site's and gives each a change feed, which deliver()
 * runs in turn.
 */
#include "support/other_process.h"

#include <gtest/gtest.h>

namespace vt::test {

OtherProcess::OtherProcess(std::shared_ptr<db::Database> site, const db::DatabaseConfig& config)
    : site_(std::move(site)) {
  auto opened = db::OpenMySQL(config);
  if (!opened) {
    ADD_FAILURE() << "second handle: " << opened.error().message;
    return;
  }
  other_ = *opened;
  siteFeed_ = std::make_unique<db::ChangeFeed>(*site_);
  otherFeed_ = std::make_unique<db::ChangeFeed>(*other_);
  // Both start reading from here.
  EXPECT_TRUE(siteFeed_->exchange());
  EXPECT_TRUE(otherFeed_->exchange());
}

// The handle is null if opening failed or this object was moved from.
OtherProcess::~OtherProcess() {
  if (other_) (void)other_->Close();
}

void OtherProcess::deliver() {
  if (!other_) return;
  // The writer's feed goes first, so the site's exchange finds the changes already published.
  EXPECT_TRUE(otherFeed_->exchange());
  EXPECT_TRUE(siteFeed_->exchange());
}

}  // namespace vt::test
