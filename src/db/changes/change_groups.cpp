/*
 * Answers two questions about writes: which change group a table belongs to, and which name stands
 * for a group between processes. Names are looked up both ways in one array indexed by the
 * enumerator's value, while tables are searched in a list of pairs whose empty group marks a table
 * that no kept value is read from. All of it is constant data, so the lookups can run on several
 * threads and in any order.
 */
#include "db/changes/change_groups.h"

#include <array>
#include <utility>

#include "platform/base/ascii.h"

namespace vt::db {

namespace {

using G = ChangeGroup;

// Position decides the meaning: the entry at index 2, "item_files", names ItemFiles, whose value
// is 2. A group added to the enum needs its name at the same position here; with too few names the
// array still compiles and its last entries are empty texts.
constexpr std::array<std::string_view, kChangeGroupCount> kNames{
    "items",         "item_counters", "item_files",       "translations", "tags",
    "dicts",         "articles",      "article_counters", "comments",     "settings",
    "announcements", "users",         "article_views",    "viewer_marks"};

// Every table of install/database.sql (tests hold the two together), and the change feed's own.
constexpr std::pair<std::string_view, std::optional<ChangeGroup>> kTables[] = {
    {"vt_items", G::Items},
    {"vt_item_categories", G::Items},
    {"vt_item_databases", G::Items},
    {"vt_item_tags", G::Items},
    {"vt_item_tag_rel", G::Items},
    {"vt_item_screenshots", G::Items},
    {"vt_item_files", G::ItemFiles},
    {"vt_item_download_rows", G::ItemFiles},
    {"vt_item_archive_entries", G::ItemFiles},
    {"vt_storage_leftovers", G::ItemFiles},
    {"vt_item_i18n", G::Translations},
    {"vt_article_i18n", G::Translations},
    {"vt_item_embeddings", G::Translations},
    {"vt_article_embeddings", G::Translations},
    {"vt_tags", G::Tags},
    {"vt_dict_categories", G::Dicts},
    {"vt_dict_code_langs", G::Dicts},
    {"vt_dict_databases", G::Dicts},
    {"vt_dict_os", G::Dicts},
    {"vt_articles", G::Articles},
    {"vt_article_tag_rel", G::Articles},
    {"vt_item_comments", G::Comments},
    {"vt_article_comments", G::Comments},
    {"vt_config", G::Settings},
    {"vt_announcements", G::Announcements},
    {"vt_users", G::Users},
    {"vt_oauth_identities", G::Users},
    {"vt_groups", G::Users},
    {"vt_permissions", G::Users},
    {"vt_group_permissions", G::Users},
    {"vt_group_category_acl", G::Users},
    {"vt_schema_migrations", std::nullopt},
    {"vt_change_feed", std::nullopt},
    {"vt_change_feed_head", std::nullopt},
    {"vt_rate_windows", std::nullopt},
    {"vt_password_failures", std::nullopt},
    {"vt_mail_outbox", std::nullopt},
    {"vt_item_reports", std::nullopt},
    {"vt_item_favorites", G::ViewerMarks},
    {"vt_download_logs", std::nullopt},
    {"vt_orders", std::nullopt},
    {"vt_user_follows", G::ViewerMarks},
    {"vt_user_pm_threads", std::nullopt},
    {"vt_user_pm_messages", std::nullopt},
    {"vt_user_pm_reads", std::nullopt},
    {"vt_article_favorites", G::ViewerMarks},
    {"vt_article_view_logs", G::ArticleViews},
    {"vt_ai_llm_providers", std::nullopt},
    {"vt_tickets", std::nullopt},
    {"vt_ticket_replies", std::nullopt},
    {"vt_source_inquiries", std::nullopt},
    {"vt_item_likes", G::ViewerMarks},
    {"vt_item_dislikes", G::ViewerMarks},
    {"vt_item_like_guests", std::nullopt},
    {"vt_item_dislike_guests", std::nullopt},
    {"vt_comment_likes", G::ViewerMarks},
    {"vt_comment_dislikes", G::ViewerMarks},
    {"vt_comment_like_guests", std::nullopt},
    {"vt_comment_dislike_guests", std::nullopt},
    {"vt_article_likes", G::ViewerMarks},
    {"vt_article_dislikes", G::ViewerMarks},
    {"vt_article_like_guests", std::nullopt},
    {"vt_article_dislike_guests", std::nullopt},
    {"vt_article_comment_likes", G::ViewerMarks},
    {"vt_article_comment_dislikes", G::ViewerMarks},
    {"vt_article_comment_like_guests", std::nullopt},
    {"vt_article_comment_dislike_guests", std::nullopt},
};

}  // namespace

// The group must be a declared enumerator, since the index is not checked against the array's 14
// entries.
std::string_view changeGroupName(ChangeGroup group) { return kNames[static_cast<std::size_t>(group)]; }

std::optional<ChangeGroup> changeGroupNamed(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    // The match is exact, including case, and the index found is the enumerator's value: "tags" at
    // index 4 gives Tags.
    if (kNames[i] == name) return static_cast<ChangeGroup>(i);
  }
  return std::nullopt;
}

TableGroup changeGroupOfTable(std::string_view table) {
  // The list is written in lower case, so "VT_Items" is folded to find vt_items. The name must
  // come bare: with quotes or a schema prefix it matches no entry and counts as unknown.
  const std::string lower = lowerAscii(table);
  for (const auto& [name, group] : kTables) {
    // Known is true even when the group is empty: vt_orders gives {true, none}, which keeps it
    // apart from a table that is not listed.
    if (name == lower) return TableGroup{true, group};
  }
  // Here known stays false, which callers are to read as every group: an unlisted table then costs
  // needless renewals rather than leaving old values in use.
  return TableGroup{};
}

}  // namespace vt::db
