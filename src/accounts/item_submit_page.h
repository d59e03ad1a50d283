#pragma once
// The item form at /user/submit: a new item, an edit of the user's pending or rejected item,
// or a new version of the user's published item. GET shows it; POST saves it (item_save.h).
#include <cstdint>
#include <string_view>

#include "accounts/item_submit_page_view.h"
#include "core/route/route_context.h"
#include "db/sql_runner.h"
#include "platform/base/value.h"
#include "platform/http/handler.h"

namespace vt::accounts {

void HandleUserSubmitPage(http::Request& req, http::Response& res, const core::MemberContext& ctx);
void HandleUserSubmitPost(http::Request& req, http::Response& res, const core::MemberContext& ctx);

// The page for the signed-in user of ctx: the item to edit (editID) or to base a new version on
// (baseID), with the validation code to show.
Result<ItemSubmitPageView> buildSubmitPage(const http::Request& req, const core::MemberContext& ctx, int64_t editID,
                                           int64_t baseID, std::string_view code);
// The posted values over the page, after a refused save.
[[nodiscard]] Status overlaySubmitFormPOST(ItemSubmitPageView& page, const http::Request& req, db::SqlRunner& db,
                                           int64_t userID);
// The selected screenshots' previews: their public URLs, empty for files that are not the user's
// ready screenshots.
[[nodiscard]] Status fillSubmitShotPreviews(ItemSubmitPageView& page, db::SqlRunner& db, const core::Config& config,
                                            int64_t userID);
// The four dictionaries offered by the form, enabled rows in their order.
[[nodiscard]] Result<SubmitDictsView> loadSubmitDicts(db::SqlRunner& db, std::string_view locale);

// The form again, for the signed-in user of ctx, with the posted values and the validation code;
// dbgDetail, when not empty, is the failed database step a debug site shows. A failed read of the
// form's data goes to the error reply.
void respondSubmitValidationErr(const http::Request& req, http::Response& res, const core::MemberContext& ctx,
                                int64_t editID, int64_t baseID, std::string_view code, std::string_view dbgDetail = {});

}  // namespace vt::accounts
