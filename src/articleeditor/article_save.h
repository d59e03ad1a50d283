#pragma once
// Saving the article editor's form: a draft or a submission, new or over the author's own article.
#include <cstdint>

#include "core/config/config.h"
#include "core/session/session_user.h"
#include "db/database.h"
#include "platform/base/error.h"
#include "platform/http/request.h"
#include "platform/http/response.h"
#include "services/outside_calls/outside_calls.h"

namespace vt::articleeditor {

// `config` is the request's configuration (null: none); a refused save's form asks the file host
// on a place of `places` (the site's).
void articleSubmitPost(http::Request& req, http::Response& res, const core::SessionUser& user, db::Database& db,
                       services::OutsideCallPlaces& places, const core::Config* config, int64_t articleID);
// A save over its rate window: the form again over what was posted, with the window's message,
// status 429.
void articleSaveRefusedOverWindow(http::Request& req, http::Response& res, const core::SessionUser& user,
                                  db::Database& db, services::OutsideCallPlaces& places, const core::Config* config,
                                  int64_t articleID, const Error& refusal);

}  // namespace vt::articleeditor
