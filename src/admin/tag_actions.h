#pragma once
// The actions of the tag screen. Each returns the reply text and its status (200 done, 400
// refused) or the database's failure, which the screen hands to the one error reply.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/database.h"
#include "platform/base/error.h"
#include "platform/http/request.h"

namespace vt::admin {

inline constexpr std::size_t kTagNameMaxRunes = 32;

struct TagOutcome {
  int status = 200;
  std::string message;
  std::optional<Error> failure;  // set with status 500
};

// "handlers.admin_tags.<key>" in the request's language.
std::string tagText(std::string_view key);
TagOutcome tagRefusal(std::string_view key);
// "The tag is disabled：<key>", the refusal to attach a disabled tag anywhere in the back office.
std::string disabledTagText(std::string_view key);
TagOutcome tagFailure(const Error& error);

// The name rule (trimmed, 1 to 32 characters) and the key rule (not empty).
std::optional<TagOutcome> tagNameProblem(std::string_view name);
std::optional<TagOutcome> tagKeyProblem(std::string_view key);

TagOutcome tagsActionCreate(db::Database& db, const http::Values& form);
TagOutcome tagsActionSave(db::Database& db, const http::Values& form);
TagOutcome tagsActionSetStatus(db::Database& db, const http::Values& form, int64_t status);
TagOutcome tagsActionRefresh(db::Database& db, const http::Values& form);
TagOutcome tagsActionAttachItem(db::Database& db, const http::Values& form);
TagOutcome tagsActionAttachArticle(db::Database& db, const http::Values& form);
TagOutcome tagsActionMerge(db::Database& db, const http::Values& form);
TagOutcome tagsActionDelete(db::Database& db, const http::Values& form);

// Recomputes the tag's counts after a change that is already saved; a failure is logged, as the
// change itself stands.
void recountAfterChange(db::SqlRunner& db, int64_t tagID);

}  // namespace vt::admin
