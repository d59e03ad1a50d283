/*
 * Checks which AI provider is chosen for chat and for embeddings, and how a provider's extra
 * headers are read. The tests insert provider rows and settings, then compare the id each picker
 * returns. Chat follows the pick mode setting, embeddings their own default id, and both fall back
 * to the sort order when the setting names no usable row.
 */
#include "services/ai/ai_providers.h"

#include <gtest/gtest.h>

#include <set>

#include "db/convert.h"
#include "services/ai_test_support.h"

namespace vt::services {

using namespace db;

namespace {

class AIProvidersTest : public test::AITablesTest {
 protected:
  // Having no provider is a valid answer here and gives 0; a failed query is reported as a test
  // failure as well.
  int64_t chatPick() {
    auto row = aiPickProviderRow(*db);
    EXPECT_TRUE(row) << (row ? "" : row.error().message);
    return row && *row ? toInt64((**row).at("id")) : 0;
  }
  // The embedding picker reports a missing provider as an error, so 0 stands for any failure.
  int64_t embedPick() {
    auto row = aiEmbedPickProviderRow(*db);
    return row ? toInt64(row->at("id")) : 0;
  }
};

TEST_F(AIProvidersTest, NoActiveProvider) {
  addProvider("status", "0");
  EXPECT_EQ(chatPick(), 0);
  auto embed = aiEmbedPickProviderRow(*db);
  ASSERT_FALSE(embed);
  EXPECT_EQ(embed.error().message, "no active llm provider");
  EXPECT_FALSE(submitAIAssistAvailable(*db));
}

TEST_F(AIProvidersTest, SortOrderThenIdDecidesAndInactiveOrNonChatRowsAreSkipped) {
  const int64_t late = addProvider("sort_order", "5");
  // The next row has the same sort_order, so the lower id decides. The two rows after it sort
  // first with 0 but are skipped, one as inactive and one as not for chat.
  const int64_t tieLow = addProvider("sort_order", "1");
  addProvider("sort_order", "1");
  addProvider("sort_order, status", "0, 0");
  const int64_t notChat = addProvider("sort_order, use_for_chat", "0, 0");
  EXPECT_EQ(chatPick(), tieLow);
  EXPECT_EQ(embedPick(), tieLow);

  // "DEFAULT" with id 0 and unknown modes behave as the sort order.
  for (const char* mode : {"DEFAULT", "whatever", ""}) {
    setting("ai_chat_pick_mode", mode);
    EXPECT_EQ(chatPick(), tieLow) << mode;
  }
  // Mode default: the named chat-eligible provider; a non-chat one falls back.
  setting("ai_chat_pick_mode", " Default ");
  setting("ai_chat_default_provider_id", std::to_string(late));
  EXPECT_EQ(chatPick(), late);
  setting("ai_chat_default_provider_id", std::to_string(notChat));
  EXPECT_EQ(chatPick(), tieLow);

  // The embedding default takes any active provider, whatever its chat flags.
  setting("ai_embed_default_provider_id", std::to_string(notChat));
  EXPECT_EQ(embedPick(), notChat);
  // Once the default is inactive, the pick goes back to the sort order.
  exec("UPDATE vt_ai_llm_providers SET status = 0 WHERE id = " + std::to_string(notChat));
  EXPECT_EQ(embedPick(), tieLow);
}

TEST_F(AIProvidersTest, LastResortTakesAnActiveNonChatProvider) {
  addProvider("sort_order, use_for_chat", "3, 0");
  // Neither row has use_for_chat = 1, and 2 does not count as a yes. With no better candidate, the
  // lower sort_order wins.
  const int64_t first = addProvider("sort_order, use_for_chat", "2, 2");
  EXPECT_EQ(chatPick(), first);
  EXPECT_EQ(embedPick(), first);
}

TEST_F(AIProvidersTest, RandomModeDrawsAmongRandomEligibleRowsOrFallsBack) {
  setting("ai_chat_pick_mode", " Random ");
  const int64_t sorted = addProvider("sort_order, use_in_random", "0, 0");
  EXPECT_EQ(chatPick(), sorted);  // nobody eligible for random picking

  const int64_t a = addProvider("sort_order, use_in_random", "9, 1");
  // NULL in use_in_random counts as eligible; only the explicit 0 above keeps a row out.
  const int64_t b = addProvider("sort_order, use_in_random", "9, NULL");
  std::set<int64_t> seen;
  // Draws until two different rows have appeared, at most 64 times. The row with the best
  // sort_order would spoil the set if it were ever drawn.
  for (int i = 0; i < 64 && seen.size() < 2; ++i) seen.insert(chatPick());
  EXPECT_EQ(seen, (std::set<int64_t>{a, b}));

  EXPECT_FALSE(aiRandomPickProviderRow({}));
}

TEST_F(AIProvidersTest, AssistNeedsModelKeyAndBaseURL) {
  const int64_t id = addProvider();
  EXPECT_TRUE(submitAIAssistAvailable(*db));
  // A model name of blanks counts as missing.
  exec("UPDATE vt_ai_llm_providers SET chat_model = '  ' WHERE id = " + std::to_string(id));
  EXPECT_FALSE(submitAIAssistAvailable(*db));
}

TEST(AIExtraHeaders, OnlyObjectsOfTextsCount) {
  using Headers = std::map<std::string, std::string>;
  // One value that is not text discards the whole object, valid entries included, while a blank
  // name or value drops just its own entry. Names are trimmed but keep their case.
  struct Case {
    const char* json;
    Headers want;
  } cases[] = {
      {"", {}},
      {"  ", {}},
      {"not json", {}},
      {"[\"a\"]", {}},
      {"{\"X-A\": \"1\", \"X-N\": 2}", {}},
      {"{\" X-A \": \" v \", \" \": \"x\", \"X-B\": \"  \"}", {{"X-A", "v"}}},
      {"{\"x-org\": \"o\", \"X-Two\": \"t\"}", {{"x-org", "o"}, {"X-Two", "t"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(aiExtraHeadersMap(c.json), c.want) << c.json;
}

}  // namespace
}  // namespace vt::services
