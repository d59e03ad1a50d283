#pragma once
// The actions of the tag screen. Each returns the text that says what it did, a refusal
// (InvalidInput, its text for the administrator) or the database's failure, which the screen
// hands to the one error reply.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/database.h"
#include "platform/base/error.h"
#include "platform/http/request.h"

namespace vt::admin {

inline constexpr std::size_t kTagNameMaxRunes = 32;

using TagOutcome = Result<std::string>;

// "handlers.admin_tags.<key>" in the request's language.
std::string tagText(std::string_view key);
std::unexpected<Error> tagRefusal(std::string_view key);
// "The tag is disabled：<key>", the refusal to attach a disabled tag anywhere in the back office.
std::string disabledTagText(std::string_view key);

// The name rule (trimmed, 1 to 32 characters) and the key rule (not empty): the refusal, if any.
std::optional<Error> tagNameProblem(std::string_view name);
std::optional<Error> tagKeyProblem(std::string_view key);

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
