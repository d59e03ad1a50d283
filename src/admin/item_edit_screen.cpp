/*
 * Shows the edit form of one item and saves what it posts. Both entry points go through
 * withEditedItem, which resolves the id, loads the item and hands it to renderEdit or saveMeta.
 * Saving checks the price, title, version and tags before it opens the transaction that writes the
 * item and its tags together. The log entry and the AI refresh follow once that has succeeded.
 * Prices are yuan text in the form and whole cents in the record.
 */
#include "admin/item_edit_screen.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <limits>

#include "admin/admin_reply.h"
#include "admin/screen_texts.h"
#include "admin/tag_actions.h"
#include "core/i18n/translate.h"
#include "core/view/error_reply.h"
#include "core/view/page_data.h"
#include "core/view/render.h"
#include "core/view/view_values.h"
#include "core/web/json_reply.h"
#include "core/web/request_helpers.h"
#include "db/convert.h"
#include "db/database.h"
#include "platform/base/ascii.h"
#include "platform/base/format.h"
#include "platform/base/utf8.h"
#include "services/admin/admin_action_log.h"
#include "services/markdown/markdown.h"
#include "services/records/item_values.h"
#include "services/tags/mirror_lines.h"
#include "services/tags/tag_parse.h"
#include "stores/items/item_file_reads.h"
#include "stores/items/item_reads.h"
#include "stores/items/item_record.h"
#include "stores/items/item_writes.h"

namespace vt::admin {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

// Whole cents of a price in yuan; a negative, non-numeric or oversized result is 0. None when
// the text is not a number at all.
std::optional<int64_t> priceCents(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  const double yuan = std::strtod(begin, &end);
  // Empty text leaves end at begin, and trailing characters as in "12x" leave it short of the
  // terminator; neither is a number. strtod does accept "inf" and "nan", which the check on the
  // cents turns into 0.
  if (end == begin || *end != '\0') return std::nullopt;
  // Adding 0.5 makes the cut a rounding: 19.99 * 100 is slightly below 1999 in binary and would
  // otherwise be stored as 1998. A price of -5 gives -499, which the next line turns into 0.
  const double cents = std::trunc(yuan * 100 + 0.5);
  // The bound lies just under the largest int64_t, about 9.22e18, because converting a double
  // outside that range is undefined. NaN would pass both comparisons, so isfinite is needed as
  // well.
  if (!std::isfinite(cents) || cents < 0 || cents >= 9.2e18) return int64_t{0};
  return static_cast<int64_t>(cents);
}

struct ItemEditView {
  stores::ItemRecord item;
  std::vector<stores::ItemFile> files;  // the item's, its archive and its cover
  std::string tagsComma;
  std::string backQuery;  // the list's query to return to
};

Value fileValue(const stores::ItemFile& file) {
  return Map{{"id", file.id},
             {"kind", file.kind},
             {"object_key", file.objectKey},
             {"content_type", file.contentType},
             {"size_bytes", file.sizeBytes},
             {"status", file.status}};
}

// Turns the view into the template's values. The price is written with two decimals, so 1999 cents
// shows as "19.99", which priceCents reads back as 1999 if the field is posted unchanged.
Map itemEditData(const ItemEditView& view) {
  const int64_t cents = view.item.priceCents;
  return Map{{"Item", itemValues(view.item)},
             {"ArchiveID", view.item.archiveFileID},
             {"Files", listOf(view.files, fileValue)},
             {"PriceYuan", strf("%.2f", static_cast<double>(cents) / 100)},
             {"TagsComma", view.tagsComma},
             {"BackQuery", view.backQuery}};
}

void renderEdit(const http::Request& req, http::Response& res, Database& db, int64_t itemID,
                const stores::ItemRecord& item, const ItemAdminServices& services) {
  // Read before anything is rendered, so a failure can still be answered with the error reply
  // instead of half a page.
  auto files = stores::itemFileListing(db, itemID, item.archiveFileID, item.coverFileID);
  if (!files) return respondError(req, res, files.error());
  // Without a tagsCommaPrefill function the tag field starts out empty.
  const ItemEditView view{
      .item = item,
      .files = std::move(*files),
      .tagsComma = services.tagsCommaPrefill ? services.tagsCommaPrefill(db, itemID) : std::string(),
      .backQuery = req.query().get("back")};
  // Just the value 1, spaces around it ignored, selects the embedded template; both templates get
  // the same data.
  const bool embed = utf8::trimmedCopy(req.query().get("embed")) == "1";
  renderHTML(
      req, res, embed ? "admin/item_edit_embed.html" : "admin/item_edit.html",
      baseTemplateData(req, itemsText("edit_title"), "admin", adminScreenData(req, "items", itemEditData(view))));
}

// The item passed in is the record as read before the save. It supplies the price to keep when
// none is posted and the status that decides on the AI refresh.
void saveMeta(const http::Request& req, http::Response& res, const MemberContext& ctx, std::string_view idText,
              int64_t itemID, const stores::ItemRecord& item, const ItemAdminServices& services) {
  Database& db = ctx.db();
  const std::string back = "/admin/items/" + std::string(idText);
  const http::Values& form = req.form();
  // Sends the reply but does not leave saveMeta by itself; every use has to be returned, or the
  // save would go on.
  auto refuse = [&](std::string_view key) { adminActionReply(req, res, 400, itemsText(key), back); };
  // The tag service refuses a disabled tag (400, naming it); a failed statement goes to the one
  // error reply, so the database's text never reaches the page.
  auto failed = [&](const Error& error) {
    if (!isRefusal(error)) return respondError(req, res, error);
    constexpr std::string_view kDisabled = "tag_disabled:";
    // A message "tag_disabled:maps" passes "maps" on to disabledTagText; any other refusal gets
    // the general tag text.
    const std::string_view code = error.message;
    adminActionReply(
        req, res, 400,
        code.starts_with(kDisabled) ? disabledTagText(code.substr(kDisabled.size())) : itemsText("bad_tags"), back);
  };
  // An empty price field keeps the stored price, while "0" sets it to zero. Text that is no number
  // is refused, but a negative number is saved as 0.
  int64_t cents = item.priceCents;
  if (const std::string yuan = utf8::trimmedCopy(form.get("price_yuan")); !yuan.empty()) {
    auto parsed = priceCents(yuan);
    if (!parsed) return refuse("bad_price");
    cents = *parsed;
  }
  const std::string title = utf8::trimmedCopy(form.get("title"));
  if (title.empty()) return refuse("need_title");
  // The same limits as the member's form; longer texts would fail in the database instead.
  if (utf8::runeCount(title) > stores::kItemTitleMaxRunes) return refuse("title_long");
  // Measured in bytes, unlike the title, which is counted in characters: a Chinese character in
  // UTF-8 takes three of the version's bytes.
  const std::string version = utf8::trimmedCopy(form.get("version"));
  if (version.size() > stores::kItemVersionMaxBytes) return refuse("version_long");
  // Parsed ahead of the transaction, so unreadable tags are refused before anything is written.
  auto tags = ParseItemTagsFromComma(form.get("tags"));
  if (!tags) return refuse("bad_tags");
  std::string currency = upperAscii(utf8::trimmedCopy(form.get("price_currency")));
  // " usd " has become "USD" by now and is kept; an empty or two-letter entry falls back to CNY.
  if (currency.size() != 3) currency = "CNY";
  // Values outside the two modes are pulled to the nearer one: 5 becomes 1 and -3 becomes 0.
  const int64_t accessMode = std::clamp<int64_t>(parseInt64Clamped(utf8::trimmedCopy(form.get("access_mode"))), 0, 1);

  // The fields and the tags share one transaction, so a disabled tag refused at the second step
  // does not leave the new fields saved beside the old tags.
  Status saved = withTransaction(db, [&](Transaction& tx) -> Status {
    auto updated = stores::updateItemMeta(
        tx, itemID,
        stores::ItemMeta{.title = title,
                         .version = version,
                         .intro = utf8::trimmedCopy(form.get("intro")),
                         .detailHTML = NormalizeItemDetailText(form.get("detail_html")),
                         .releaseLog = utf8::trimmedCopy(form.get("release_log")),
                         .downloadURL = JoinItemMirrorLines(ParseFormMirrorLines(form.get("download_url"))),
                         .relatedURL = utf8::trimmedCopy(form.get("related_url")),
                         .demoURL = utf8::trimmedCopy(form.get("demo_url")),
                         .accessMode = accessMode,
                         .priceCents = cents,
                         .priceCurrency = currency},
        static_cast<int64_t>(std::time(nullptr)));
    if (!updated) return std::unexpected(updated.error());
    // Without a tag function the fields are saved alone and the item's tags stay as they were.
    if (!services.replaceItemTags) return {};
    return services.replaceItemTags(tx, db, itemID, tags->names, tags->keys);
  });
  // Replies are sent out here, after the transaction has ended, and not from inside it.
  if (!saved) return failed(saved.error());
  writeAdminLog(ctx, req, "item.update_meta", "items",
                strf("item_id=%lld tags=%zu", static_cast<long long>(itemID), tags->names.size()));
  // The status from before the save still serves, since it is not among the fields written above.
  // Scheduling after the transaction lets the background work find the new texts.
  if (item.status == stores::ItemStatus::Published && services.scheduleAIRefresh) {
    services.scheduleAIRefresh(ctx, itemID);
  }
  adminActionReply(req, res, 200, itemsText("saved"), back);
}

// The item the path names, for either screen; a bad or unknown id is answered with the 404 page,
// a failed read with the error reply.
void withEditedItem(http::Request& req, http::Response& res, Database& db, std::string_view id,
                    const std::function<void(int64_t itemID, const stores::ItemRecord& item)>& screen) {
  // Ids below 1 end in the 404 page without a database read.
  const int64_t itemID = parseInt64Clamped(utf8::trimmedCopy(id));
  if (itemID < 1) return renderNotFound(req, res);
  auto item = stores::itemByID(db, itemID);
  if (!item) return respondError(req, res, item.error());
  if (!*item) return renderNotFound(req, res);
  // The record belongs to this function, so a screen may use the reference during the call but
  // must not keep it for later work.
  screen(itemID, **item);
}

}  // namespace

void adminItemDetail(http::Request& req, http::Response& res, const MemberContext& ctx, std::string_view id,
                     const ItemAdminServices& services) {
  withEditedItem(req, res, ctx.db(), id, [&](int64_t itemID, const stores::ItemRecord& item) {
    renderEdit(req, res, ctx.db(), itemID, item, services);
  });
}

void adminItemSave(http::Request& req, http::Response& res, const MemberContext& ctx, std::string_view id,
                   const ItemAdminServices& services) {
  withEditedItem(req, res, ctx.db(), id, [&](int64_t itemID, const stores::ItemRecord& item) {
    // Passes the id twice: the path's text builds the address to return to, the parsed number is
    // used for the writes.
    saveMeta(req, res, ctx, id, itemID, item, services);
  });
}

}  // namespace vt::admin
