#pragma once
// The back-office editor of the four item dictionaries: one generic list/create/update/delete
// screen driven by a fixed descriptor per dictionary.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/route/route_context.h"
#include "db/sql_runner.h"
#include "platform/http/request.h"
#include "platform/http/response.h"
#include "stores/dicts/dict_rows.h"

namespace vt::admin {

struct DictTableSpec {
  std::string title;  // a message key here; translated when a screen is served
  std::string_view menuSlug;
  stores::DictTable table;
  std::size_t slugMax = 32;
  bool hasParent = false;
  bool hasNameEn = false;
};

const DictTableSpec& dictCategoriesSpec();
const DictTableSpec& dictLangsSpec();
const DictTableSpec& dictDatabasesSpec();
const DictTableSpec& dictOSSpec();

// The table's rows; its forms post save and delete to adminDictActions.
void adminDictList(http::Request& req, http::Response& res, const core::MemberContext& ctx, const DictTableSpec& spec);
void adminDictActions(http::Request& req, http::Response& res, const core::MemberContext& ctx,
                      const DictTableSpec& spec);

std::string normalizeDictSlug(std::string_view slug);
// Empty when valid, else the (translated) message.
std::string validateDictSlug(std::string_view slug, std::size_t maxLen);
// The (translated) message that blocks deleting the row, empty when it may go.
Result<std::string> dictDeleteBlockMsg(db::SqlRunner& db, int64_t id, const DictTableSpec& spec);
int dictTableColspan(const DictTableSpec& spec);

}  // namespace vt::admin
