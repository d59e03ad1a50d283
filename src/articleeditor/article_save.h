#pragma once
// Saving the article editor's form: a draft or a submission, new or over the author's own article.
#include <cstdint>

#include "db/database.h"
#include "core/session/session_user.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt {

void articleSubmitPost(http::Request& req, http::Response& res, const SessionUser& user, Database& db,
                       int64_t articleID);

}  // namespace vt
