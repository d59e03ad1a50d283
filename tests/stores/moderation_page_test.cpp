/*
 * Checks the order queries behind moderation: a filtered page with its total, a manual change that
 * reports affected rows, and an existence check. The tests share four fixed orders, re-inserted
 * before each test, so expected ids and totals can be written as literals.
 */
#include "stores/moderation_page.h"

#include <gtest/gtest.h>

#include "stores/orders/order_rows.h"
#include "stores/store_fixture.h"

namespace vt::stores {

using namespace vt::db;

namespace {

class ModerationPages : public test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Emptied first because the insert uses fixed ids, which would collide with rows left by the
    // previous test.
    exec("DELETE FROM vt_orders");
    exec(
        "INSERT INTO vt_orders (id, user_id, item_id, status) VALUES (1, 1, 1, 0), (2, 1, 1, 1), (3, 1, 1, 1), "
        "(4, 1, 1, 2)");
  }
};

TEST_F(ModerationPages, FilterCountAndPage) {
  struct Case {
    std::optional<int64_t> status;
    int64_t limit, offset;
    int64_t total;
    std::vector<int64_t> ids;
  } cases[] = {
      {std::nullopt, 2, 0, 4, {4, 3}},
      {std::nullopt, 2, 2, 4, {2, 1}},
      {1, 10, 0, 2, {3, 2}},
      {1, 1, 1, 2, {2}},
      {5, 10, 0, 0, {}},
  };
  // The total counts the rows that match the status and ignores limit and offset. With status 1,
  // limit 1 and offset 1 the matches are 3 and 2, highest id first; 3 is skipped, so the page is
  // {2} while the total stays 2.
  for (const Case& c : cases) {
    auto page = listOrdersForModeration(*db, c.status, c.limit, c.offset);
    ASSERT_TRUE(page) << page.error().message;
    EXPECT_EQ(page->total, c.total);
    std::vector<int64_t> ids;
    for (const OrderForModeration& order : page->rows) ids.push_back(order.id);
    EXPECT_EQ(ids, c.ids) << c.status.value_or(-1) << " " << c.offset;
  }
}

TEST_F(ModerationPages, GuardedChangesAndMissingRows) {
  auto changed = updateOrderManually(*db, 2, 1, "", 5);
  ASSERT_TRUE(changed);
  EXPECT_EQ(*changed, 0) << "already so";
  changed = updateOrderManually(*db, 2, 2, "paid", 5);
  ASSERT_TRUE(changed);
  EXPECT_EQ(*changed, 1);
  for (auto [id, exists] : {std::pair{int64_t{2}, true}, std::pair{int64_t{99}, false}}) {
    auto found = orderExists(*db, id);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, exists) << id;
  }
}

TEST_F(ModerationPages, AFailedCountIsAnError) {
  exec("RENAME TABLE vt_orders TO vt_orders_away");
  auto page = listOrdersForModeration(*db, std::nullopt, 10, 0);
  // Renamed back before the check, so the table is in place for later tests whatever the outcome.
  exec("RENAME TABLE vt_orders_away TO vt_orders");
  EXPECT_FALSE(page) << "never an empty page";
}

}  // namespace
}  // namespace vt::stores
