/*
 * Keeps a fixed table of template names under admin, public and user, and hands it out as a
 * read-only view. Nothing is opened or parsed here, so a misspelt name does no harm until a caller
 * looks it up.
 */
#include "app/page_templates.h"

namespace vt {

namespace {

// The names stand in byte order, which makes a gap or a duplicate easy to spot: "item_edit.html"
// comes before "item_edit_embed.html" because a dot sorts before an underscore.
constexpr std::string_view kPageTemplates[] = {
    "admin/announcements.html",
    "admin/article_audit_detail.html",
    "admin/article_audit_list.html",
    "admin/article_list.html",
    "admin/article_list_partial.html",
    "admin/audit_detail.html",
    "admin/audit_detail_embed.html",
    "admin/audit_list.html",
    "admin/comments.html",
    "admin/config.html",
    "admin/dashboard.html",
    "admin/dict_table.html",
    "admin/groups_list.html",
    "admin/ipgeo_upgrade.html",
    "admin/item_edit.html",
    "admin/item_edit_embed.html",
    "admin/items_list.html",
    "admin/items_list_partial.html",
    "admin/logs.html",
    "admin/orders.html",
    "admin/product_agreement.html",
    "admin/reports.html",
    "admin/site_embed.html",
    "admin/site_pages.html",
    "admin/software_upgrade.html",
    "admin/source_inquiries.html",
    "admin/stats.html",
    "admin/tags_list.html",
    "admin/tickets.html",
    "admin/users.html",
    "public/404.html",
    "public/announcement_detail.html",
    "public/announcements_list.html",
    "public/article_detail.html",
    "public/articles.html",
    "public/browse.html",
    "public/download_blocked.html",
    "public/home.html",
    "public/item_detail.html",
    "public/login.html",
    "public/logout.html",
    "public/register.html",
    "public/site_page.html",
    "public/tag_hub.html",
    "public/unavailable.html",
    "user/article_favorites.html",
    "user/article_submit.html",
    "user/articles.html",
    "user/comments.html",
    "user/favorites.html",
    "user/following.html",
    "user/item_view.html",
    "user/items.html",
    "user/message_thread.html",
    "user/messages.html",
    "user/profile.html",
    "user/security.html",
    "user/submit.html",
    "user/tickets.html",
};

}  // namespace

// The view points into static storage, so a caller may hold it for the whole run. Its length comes
// from the array, so a new entry needs no count changed.
std::span<const std::string_view> pageTemplateNames() { return kPageTemplates; }

}  // namespace vt
