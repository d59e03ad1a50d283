#pragma once
// The article editor's page: defaults, the stored article, the cover preview, the file-host
// panel and the posted values laid over them after a refused save.
#include <cstdint>
#include <string>
#include <string_view>

#include "articleeditor/article_submit_page_view.h"
#include "core/config/config.h"
#include "core/session/session_user.h"
#include "db/sql_runner.h"
#include "platform/base/value.h"
#include "platform/http/request.h"
#include "services/outside_calls/outside_calls.h"

namespace vt::articleeditor {

inline constexpr std::string_view kArticleFormTemplate = "user/article_submit.html";
// Shown for the file host's home while none is set up.
inline constexpr std::string_view kDrelmoDefaultHomeURL = "https://drelmo.example/";

// The editor's page, prefilled from the author's article when it is one they may edit; an error
// when the article cannot be read. `config` is the request's configuration (null: none); the file
// panel asks the file host on a place of `places` (the site's).
Result<ArticleSubmitPageView> buildArticleSubmitPage(const core::Config* config, const core::SessionUser& user,
                                                     db::SqlRunner& db, services::OutsideCallPlaces& places,
                                                     int64_t articleID, std::string_view code);
// After a refused save: the posted values over the form; an error when the cover's or the file
// panel's rows cannot be read.
[[nodiscard]] Status overlayArticleSubmitPOST(ArticleSubmitPageView& page, const http::Request& req, db::SqlRunner& db,
                                              services::OutsideCallPlaces& places, const core::Config* config,
                                              int64_t userID);

}  // namespace vt::articleeditor
