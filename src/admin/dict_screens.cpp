/*
 * Lists, creates, updates and deletes the rows of the item dictionaries with one set of functions,
 * which take what differs between dictionaries from a DictTableSpec. Both handlers bundle the
 * request, the spec and the database into a DictRequest; listing renders the table, and a posted
 * action goes to deleteRow or saveRow. Each of those checks its input first, writes to the store
 * next, then logs and replies, and a failed check or store call ends the request with an answer of
 * its own. The spec's menu slug ties the parts together: it forms the screen path, the log action
 * and the menu key, and it selects the checks that guard deletion.
 */
#include "admin/dict_screens.h"

#include <ctime>

#include "admin/admin_reply.h"
#include "core/i18n/seeded_names.h"
#include "core/i18n/translate.h"
#include "core/view/error_reply.h"
#include "core/view/page_data.h"
#include "core/view/render.h"
#include "core/view/view_values.h"
#include "core/web/request_helpers.h"
#include "db/convert.h"
#include "db/database.h"
#include "platform/base/ascii.h"
#include "platform/base/format.h"
#include "platform/base/utf8.h"
#include "services/admin/admin_action_log.h"
#include "services/records/dict_values.h"

namespace vt::admin {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

// Holds references only, so it must not outlive the handler call that builds it. The members are
// initialised by position, response before request.
struct DictRequest {
  http::Response& res;
  const http::Request& req;
  const MemberContext& ctx;
  const DictTableSpec& spec;
  SqlRunner& db;

  std::string screenPath() const { return "/admin/dict/" + std::string(spec.menuSlug); }
  void reply(int status, std::string_view message) const { adminActionReply(req, res, status, message, screenPath()); }
  // The menu slug ends the action name, so deleting an operating system is recorded as
  // "dict.delete.os".
  void log(std::string_view verb, std::string_view content) const {
    writeAdminLog(ctx, req, "dict." + std::string(verb) + "." + std::string(spec.menuSlug), "dict", content);
  }
};

struct DictTableView {
  const DictTableSpec& spec;
  std::vector<stores::DictEntry> rows;
};

Map dictTableData(const DictTableView& view) {
  return Map{{"DictMenuSlug", std::string(view.spec.menuSlug)},
             {"DictTitle", T(view.spec.title)},
             {"DictHasParent", view.spec.hasParent},
             {"DictHasNameEn", view.spec.hasNameEn},
             {"DictColspan", dictTableColspan(view.spec)},
             {"Rows", listOf(view.rows, [&](const stores::DictEntry& entry) {
                Map row = dictValues(entry, view.spec.table);
                // How the screen's choices name the row: in the reader's language where it has one.
                row.emplace("display_name",
                            dictRowName(CurrentLocale(), entry.fields.slug, entry.fields.nameZh, entry.fields.nameEn));
                return Value(std::move(row));
              })}};
}

void listRows(const DictRequest& r) {
  auto rows = stores::listDictRows(r.db, r.spec.table);
  if (!rows) return respondError(r.req, r.res, rows.error());
  const DictTableView view{.spec = r.spec, .rows = std::move(*rows)};
  renderHTML(r.req, r.res, "admin/dict_table.html",
             baseTemplateData(r.req, T(r.spec.title), "admin",
                              adminScreenData(r.req, "dict_" + std::string(r.spec.menuSlug), dictTableData(view))));
}

// Refuses a bad id, then asks whether something still refers to the row, and only then deletes. A
// delete that removes no row is answered as not found and leaves no log record.
void deleteRow(const DictRequest& r) {
  const int64_t id = formInt64(r.req, "id");
  if (id <= 0) return r.reply(400, T("handlers.admin_dict.bad_id"));
  auto block = dictDeleteBlockMsg(r.db, id, r.spec);
  // The check has three outcomes: an error when a lookup failed, a message when deletion is
  // blocked, and an empty string when it may go ahead.
  if (!block) return respondError(r.req, r.res, block.error());
  if (!block->empty()) return r.reply(400, *block);
  auto deleted = stores::deleteDictRow(r.db, r.spec.table, id);
  if (!deleted) return respondError(r.req, r.res, deleted.error());
  if (*deleted == 0) return r.reply(400, T("handlers.admin_dict.not_found"));
  r.log("delete", strf("id=%lld", static_cast<long long>(id)));
  r.reply(200, T("handlers.admin_dict.deleted"));
}

// A positive id updates that row and any other id creates a new one. All checks come before the
// first write, so a refused form changes nothing.
void saveRow(const DictRequest& r) {
  const http::Values& form = r.req.form();
  const int64_t id = formInt64(r.req, "id");
  const std::string slug = normalizeDictSlug(form.get("slug"));
  const std::string nameZh = utf8::trimmedCopy(form.get("name_zh"));
  // A dictionary without English names stores an empty one, whatever the form posted.
  const std::string nameEn = r.spec.hasNameEn ? utf8::trimmedCopy(form.get("name_en")) : "";
  const int64_t sortOrder = formInt64(r.req, "sort_order");
  const int64_t status = formInt64(r.req, "status") == 1 ? 1 : 0;

  if (std::string msg = validateDictSlug(slug, r.spec.slugMax); !msg.empty()) return r.reply(400, msg);
  if (nameZh.empty()) return r.reply(400, T("handlers.admin_dict.need_name"));
  // Negative parents become 0, and a dictionary without parents stores 0 regardless of the form.
  const int64_t parent = r.spec.hasParent ? std::max<int64_t>(0, formInt64(r.req, "parent_id")) : 0;

  // An update passes the row's own id so that keeping its slug need not count as a clash with
  // itself; a create has no row yet and passes 0.
  auto taken = stores::dictSlugTaken(r.db, r.spec.table, slug, id > 0 ? id : 0);
  if (!taken) return respondError(r.req, r.res, taken.error());
  if (*taken) return r.reply(400, T(id > 0 ? "handlers.admin_dict.slug_taken" : "handlers.admin_dict.slug_exists"));

  const stores::DictFields fields{slug, parent, nameZh, nameEn, sortOrder, status};
  const std::string content = slug + " " + nameZh;
  if (id > 0) {
    if (auto updated = stores::updateDictRow(r.db, r.spec.table, id, fields); !updated) {
      return respondError(r.req, r.res, updated.error());
    }
    r.log("update", content);
    return r.reply(200, T("handlers.admin_dict.saved"));
  }
  if (auto inserted = stores::insertDictRow(r.db, r.spec.table, fields, static_cast<int64_t>(std::time(nullptr)));
      !inserted) {
    return respondError(r.req, r.res, inserted.error());
  }
  r.log("create", content);
  r.reply(200, T("handlers.admin_dict.created"));
}

// Tests for a row that refers to the dictionary row, in order; the first found blocks.
struct BlockCheck {
  std::string_view menuSlug;
  stores::DictReference reference;
  const char* messageKey;
};
// The slugs must match the menuSlug of the specs below. A dictionary with no entry here cannot
// have rows deleted at all, because dictDeleteBlockMsg refuses when it finds no check. For a
// category, child categories are reported before items, and items before group rules.
constexpr BlockCheck kBlockChecks[] = {
    {"os", stores::DictReference::ItemOS, "handlers.admin_dict.os_in_use"},
    {"langs", stores::DictReference::ItemMainLanguage, "handlers.admin_dict.lang_in_use"},
    {"databases", stores::DictReference::ItemDatabase, "handlers.admin_dict.db_in_use"},
    {"categories", stores::DictReference::ChildCategory, "handlers.admin_dict.has_children"},
    {"categories", stores::DictReference::ItemCategory, "handlers.admin_dict.cat_in_use"},
    {"categories", stores::DictReference::GroupCategoryRule, "handlers.admin_dict.cat_group_ref"},
};

}  // namespace

const DictTableSpec& dictCategoriesSpec() {
  // Filled by position: title key, menu slug, table, longest slug, has parent, has English name.
  // The object is built on the first call and lives until the program ends, so the returned
  // reference can be held.
  static const DictTableSpec spec{
      "handlers.admin_dict.title_categories", "categories", stores::DictTable::Categories, 64, true, true};
  return spec;
}

const DictTableSpec& dictLangsSpec() {
  static const DictTableSpec spec{
      "handlers.admin_dict.title_languages", "langs", stores::DictTable::CodeLangs, 32, false, true};
  return spec;
}

const DictTableSpec& dictDatabasesSpec() {
  static const DictTableSpec spec{
      "handlers.admin_dict.title_databases", "databases", stores::DictTable::Databases, 32, false, false};
  return spec;
}

const DictTableSpec& dictOSSpec() {
  static const DictTableSpec spec{"handlers.admin_dict.title_os", "os", stores::DictTable::OS, 32, false, true};
  return spec;
}

void adminDictList(http::Request& req, http::Response& res, const MemberContext& ctx, const DictTableSpec& spec) {
  listRows(DictRequest{res, req, ctx, spec, ctx.db()});
}

void adminDictActions(http::Request& req, http::Response& res, const MemberContext& ctx, const DictTableSpec& spec) {
  const DictRequest r{res, req, ctx, spec, ctx.db()};
  // Anything other than "delete" is treated as a save, including a missing action.
  if (utf8::trimmedCopy(req.form().get("_action")) == "delete") return deleteRow(r);
  saveRow(r);
}

std::string normalizeDictSlug(std::string_view slug) { return lowerAsciiTrimmed(slug); }

// Expects a slug that normalizeDictSlug has already lowered, since capitals are refused here. The
// length is counted in bytes. "c_11" passes, while "9x" fails on its first character and "c-11" on
// the hyphen.
std::string validateDictSlug(std::string_view slug, std::size_t maxLen) {
  if (slug.empty()) return T("handlers.admin_dict.need_slug");
  if (slug.size() > maxLen) return Tf("handlers.admin_dict.slug_max", static_cast<int64_t>(maxLen));
  auto lowerLetter = [](char c) { return c >= 'a' && c <= 'z'; };
  if (!lowerLetter(slug.front())) return T("handlers.admin_dict.slug_fmt");
  for (char c : slug) {
    if (!lowerLetter(c) && !(c >= '0' && c <= '9') && c != '_') return T("handlers.admin_dict.slug_fmt");
  }
  return "";
}

Result<std::string> dictDeleteBlockMsg(SqlRunner& db, int64_t id, const DictTableSpec& spec) {
  if (id <= 0) return T("handlers.admin_dict.bad_id");
  // Separates a dictionary that has no checks from one whose checks found no reference; both leave
  // the loop without a message, but only the second may lose the row.
  bool known = false;
  for (const BlockCheck& check : kBlockChecks) {
    if (check.menuSlug != spec.menuSlug) continue;
    known = true;
    auto referenced = stores::dictRowReferenced(db, check.reference, id);
    if (!referenced) return std::unexpected(referenced.error());
    if (*referenced) return T(check.messageKey);
  }
  if (!known) return T("handlers.admin_dict.no_delete");
  return std::string();
}

// Six columns are common to every dictionary and each optional field adds one: 8 for categories, 7
// for languages, 6 for databases.
int dictTableColspan(const DictTableSpec& spec) { return 6 + (spec.hasParent ? 1 : 0) + (spec.hasNameEn ? 1 : 0); }

}  // namespace vt::admin
