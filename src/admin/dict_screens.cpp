#include "admin/dict_screens.h"

#include <ctime>

#include "admin/admin_reply.h"
#include "db/convert.h"
#include "db/database.h"
#include "core/i18n/translate.h"
#include "core/view/page_data.h"
#include "core/view/render.h"
#include "core/web/json_reply.h"
#include "platform/base/format.h"
#include "platform/base/utf8.h"
#include "services/admin/admin_action_log.h"
#include "services/admin/admin_guards.h"

namespace vt {

namespace {

std::string trimmed(std::string_view s) { return std::string(utf8::trimSpace(s)); }
int64_t formInt(const http::Request& req, std::string_view name) { return parseInt64Clamped(trimmed(req.form().get(name))); }

// A failed query or statement: its text with status 500, as a message reply for AJAX.
void answerDBError(http::Response& res, const http::Request& req, std::string_view text) {
  if (adminIsAjax(req)) {
    jsonMsg(res, 500, false, text);
  } else {
    res.error(500, text);
  }
}

struct DictRequest {
  http::Response& res;
  const http::Request& req;
  const SessionUser& admin;
  const DictTableSpec& spec;
  SqlRunner& db;

  std::string screenPath() const { return "/admin/dict/" + std::string(spec.menuSlug); }
  void reply(int status, std::string_view message) const { adminActionReply(res, req, status, message, screenPath()); }
  void log(std::string_view verb, std::string_view content) const {
    writeAdminLog(&db, admin.ID, "dict." + std::string(verb) + "." + std::string(spec.menuSlug), "dict", content, &req);
  }
};

void listRows(const DictRequest& r) {
  auto rows = r.db.GetAllPrepared(r.spec.listSQL);
  if (!rows) {
    r.res.error(500, rows.error().message);
    return;
  }
  List list(rows->begin(), rows->end());
  Map data = adminScreenData(r.req, "dict_" + std::string(r.spec.menuSlug),
                             {{"DictMenuSlug", std::string(r.spec.menuSlug)},
                              {"DictTitle", T(r.spec.title)},
                              {"DictHasParent", r.spec.hasParent},
                              {"DictHasNameEn", r.spec.hasNameEn},
                              {"DictColspan", dictTableColspan(r.spec)},
                              {"Rows", std::move(list)}});
  renderHTML(r.res, "admin/dict_table.html", baseTemplateData(r.req, T(r.spec.title), "admin", std::move(data)));
}

void deleteRow(const DictRequest& r) {
  const int64_t id = formInt(r.req, "id");
  if (id <= 0) return r.reply(400, T("handlers.admin_dict.bad_id"));
  auto block = dictDeleteBlockMsg(r.db, id, r.spec);
  if (!block) return answerDBError(r.res, r.req, block.error().message);
  if (!block->empty()) return r.reply(400, *block);
  auto deleted = r.db.DeletePrepared(strf("DELETE FROM %.*s WHERE id = ?", static_cast<int>(r.spec.table.size()),
                                          r.spec.table.data()),
                                     {id});
  if (!deleted) return answerDBError(r.res, r.req, deleted.error().message);
  if (*deleted == 0) return r.reply(400, T("handlers.admin_dict.not_found"));
  r.log("delete", strf("id=%lld", static_cast<long long>(id)));
  r.reply(200, T("handlers.admin_dict.deleted"));
}

void saveRow(const DictRequest& r) {
  const http::Values& form = r.req.form();
  const int64_t id = formInt(r.req, "id");
  const std::string slug = normalizeDictSlug(form.get("slug"));
  const std::string nameZh = trimmed(form.get("name_zh"));
  const std::string nameEn = r.spec.hasNameEn ? trimmed(form.get("name_en")) : "";
  const int64_t sortOrder = formInt(r.req, "sort_order");
  const int64_t status = formInt(r.req, "status") == 1 ? 1 : 0;

  if (std::string msg = validateDictSlug(slug, r.spec.slugMax); !msg.empty()) return r.reply(400, msg);
  if (nameZh.empty()) return r.reply(400, T("handlers.admin_dict.need_name"));
  const int64_t parent = r.spec.hasParent ? std::max<int64_t>(0, formInt(r.req, "parent_id")) : 0;

  auto taken = dictSlugTaken(r.db, r.spec.table, slug, id > 0 ? id : 0);
  if (!taken) return answerDBError(r.res, r.req, taken.error().message);
  if (*taken) return r.reply(400, T(id > 0 ? "handlers.admin_dict.slug_taken" : "handlers.admin_dict.slug_exists"));

  SqlArgs args{slug};
  if (r.spec.hasParent) args.emplace_back(parent);
  args.emplace_back(nameZh);
  if (r.spec.hasNameEn) args.emplace_back(nameEn);
  args.emplace_back(sortOrder);
  args.emplace_back(status);
  const std::string content = slug + " " + nameZh;
  if (id > 0) {
    args.emplace_back(id);
    if (auto updated = r.db.UpdatePrepared(r.spec.updateSQL, args); !updated) {
      return answerDBError(r.res, r.req, updated.error().message);
    }
    r.log("update", content);
    return r.reply(200, T("handlers.admin_dict.saved"));
  }
  if (r.spec.hasParent) args.emplace_back(static_cast<int64_t>(std::time(nullptr)));  // created_at
  if (auto inserted = r.db.InsertPrepared(r.spec.insertSQL, args); !inserted) {
    return answerDBError(r.res, r.req, inserted.error().message);
  }
  r.log("create", content);
  r.reply(200, T("handlers.admin_dict.created"));
}

// Tests for a row that refers to the dictionary row, in order; the first found blocks.
struct BlockCheck {
  std::string_view menuSlug;
  const char* existsSQL;
  const char* messageKey;
};
constexpr BlockCheck kBlockChecks[] = {
    {"os", "SELECT 1 FROM vt_items WHERE os_id = ? LIMIT 1", "handlers.admin_dict.os_in_use"},
    {"langs", "SELECT 1 FROM vt_items WHERE main_lang_id = ? LIMIT 1", "handlers.admin_dict.lang_in_use"},
    {"databases", "SELECT 1 FROM vt_item_databases WHERE database_id = ? LIMIT 1", "handlers.admin_dict.db_in_use"},
    {"categories", "SELECT 1 FROM vt_dict_categories WHERE parent_id = ? LIMIT 1", "handlers.admin_dict.has_children"},
    {"categories", "SELECT 1 FROM vt_item_categories WHERE category_id = ? LIMIT 1", "handlers.admin_dict.cat_in_use"},
    {"categories", "SELECT 1 FROM vt_group_category_acl WHERE category_id = ? LIMIT 1",
     "handlers.admin_dict.cat_group_ref"},
};

}  // namespace

const DictTableSpec& dictCategoriesSpec() {
  static const DictTableSpec spec{
      "handlers.admin_dict.title_categories", "categories", "vt_dict_categories",
      "SELECT id, slug, parent_id, name_zh, name_en, sort_order, status, created_at FROM vt_dict_categories ORDER BY "
      "sort_order ASC, id ASC",
      "UPDATE vt_dict_categories SET slug = ?, parent_id = ?, name_zh = ?, name_en = ?, sort_order = ?, status = ? "
      "WHERE id = ?",
      "INSERT INTO vt_dict_categories (slug, parent_id, name_zh, name_en, sort_order, status, created_at) VALUES "
      "(?,?,?,?,?,?,?)",
      64, true, true};
  return spec;
}

const DictTableSpec& dictLangsSpec() {
  static const DictTableSpec spec{
      "handlers.admin_dict.title_languages", "langs", "vt_dict_code_langs",
      "SELECT id, slug, name_zh, name_en, sort_order, status FROM vt_dict_code_langs ORDER BY sort_order ASC, id ASC",
      "UPDATE vt_dict_code_langs SET slug = ?, name_zh = ?, name_en = ?, sort_order = ?, status = ? WHERE id = ?",
      "INSERT INTO vt_dict_code_langs (slug, name_zh, name_en, sort_order, status) VALUES (?,?,?,?,?)",
      32, false, true};
  return spec;
}

const DictTableSpec& dictDatabasesSpec() {
  static const DictTableSpec spec{
      "handlers.admin_dict.title_databases", "databases", "vt_dict_databases",
      "SELECT id, slug, name_zh, sort_order, status FROM vt_dict_databases ORDER BY sort_order ASC, id ASC",
      "UPDATE vt_dict_databases SET slug = ?, name_zh = ?, sort_order = ?, status = ? WHERE id = ?",
      "INSERT INTO vt_dict_databases (slug, name_zh, sort_order, status) VALUES (?,?,?,?)",
      32, false, false};
  return spec;
}

const DictTableSpec& dictOSSpec() {
  static const DictTableSpec spec{
      "handlers.admin_dict.title_os", "os", "vt_dict_os",
      "SELECT id, slug, name_zh, name_en, sort_order, status FROM vt_dict_os ORDER BY sort_order ASC, id ASC",
      "UPDATE vt_dict_os SET slug = ?, name_zh = ?, name_en = ?, sort_order = ?, status = ? WHERE id = ?",
      "INSERT INTO vt_dict_os (slug, name_zh, name_en, sort_order, status) VALUES (?,?,?,?,?)",
      32, false, true};
  return spec;
}

void adminDictCategories(http::Response& res, const http::Request& req, const SessionUser& admin) {
  adminDictCRUD(res, req, admin, dictCategoriesSpec());
}
void adminDictLangs(http::Response& res, const http::Request& req, const SessionUser& admin) {
  adminDictCRUD(res, req, admin, dictLangsSpec());
}
void adminDictDatabases(http::Response& res, const http::Request& req, const SessionUser& admin) {
  adminDictCRUD(res, req, admin, dictDatabasesSpec());
}
void adminDictOS(http::Response& res, const http::Request& req, const SessionUser& admin) {
  adminDictCRUD(res, req, admin, dictOSSpec());
}

void adminDictCRUD(http::Response& res, const http::Request& req, const SessionUser&, const DictTableSpec& spec) {
  auto admin = requireAdmin(res, req);
  if (!admin) return;
  auto db = GetDB();
  if (!db) {
    res.error(500, T("handlers.admin_dict.db_unavailable"));
    return;
  }
  DictRequest r{res, req, *admin, spec, *db};
  if (req.method != "POST") return listRows(r);
  if (trimmed(req.form().get("_action")) == "delete") return deleteRow(r);
  saveRow(r);
}

std::string normalizeDictSlug(std::string_view slug) {
  std::string out(utf8::trimSpace(slug));
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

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

Result<bool> dictSlugTaken(SqlRunner& db, std::string_view table, std::string_view slug, int64_t id) {
  std::string sql = "SELECT id FROM " + std::string(table) + " WHERE slug = ?";
  SqlArgs args{slug};
  if (id > 0) {
    sql += " AND id <> ?";
    args.emplace_back(id);
  }
  auto row = db.GetRowPrepared(sql, args);
  if (!row) return std::unexpected(row.error());
  return row->has_value();
}

Result<std::string> dictDeleteBlockMsg(SqlRunner& db, int64_t id, const DictTableSpec& spec) {
  if (id <= 0) return T("handlers.admin_dict.bad_id");
  bool known = false;
  for (const BlockCheck& check : kBlockChecks) {
    if (check.menuSlug != spec.menuSlug) continue;
    known = true;
    auto row = db.GetRowPrepared(check.existsSQL, {id});
    if (!row) return std::unexpected(row.error());
    if (*row) return T(check.messageKey);
  }
  if (!known) return T("handlers.admin_dict.no_delete");
  return std::string();
}

int dictTableColspan(const DictTableSpec& spec) { return 6 + (spec.hasParent ? 1 : 0) + (spec.hasNameEn ? 1 : 0); }

}  // namespace vt
