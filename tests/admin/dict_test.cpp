/*
 * Tests the admin screens for four dictionary tables that share one list handler and one action
 * handler, with a DictTableSpec telling them which table to work on. post() submits a form for a
 * spec and msg() builds the JSON reply expected for a translation key. The tests then look up rows
 * by slug and read the action log or the change counter to confirm what was written. Refusals are
 * checked for their exact message, since that shows which rule stopped the change.
 */
#include <gtest/gtest.h>

#include "admin/dict_screens.h"
#include "admin_fixture.h"
#include "core/i18n/translate.h"

namespace vt::admin {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

class AdminDictTest : public test::AdminTest {
 protected:
  // The path and the handler argument both come from the same spec, so they cannot disagree. By
  // default the reply is JSON; asAjax = false gives the redirect a plain form receives.
  http::Response post(const DictTableSpec& spec, const std::string& form, bool asAjax = true) {
    http::Request req = request("POST", "/admin/dict/" + std::string(spec.menuSlug), "boss", form);
    if (asAjax) req = ajax(req);
    return serveScreen(adminDictActions, std::move(req), spec);
  }
  // The AJAX reply body of a message key: success for the done-messages, refusal otherwise.
  static std::string msg(const std::string& key) {
    // The expected success flag is derived from the key's ending, so a new success message with
    // another ending would be expected as a refusal until it is added here.
    const bool done = key.ends_with(".saved") || key.ends_with(".created") || key.ends_with(".deleted");
    return std::string("{\"message\":\"") + T(key) + "\",\"success\":" + (done ? "true" : "false") + "}\n";
  }
  Row row(const std::string& table, const std::string& slug) {
    // A table name cannot be a bound parameter, so it is joined into the text, while the slug is
    // bound.
    auto r = db->GetRowPrepared("SELECT * FROM " + table + " WHERE slug = ?", {slug});
    // EXPECT is used because gtest's fatal ASSERT macros need a function returning void. After a
    // failure the caller gets an empty Row.
    EXPECT_TRUE(r && *r) << table << " " << slug;
    return r && *r ? **r : Row{};
  }
  int64_t idOf(const std::string& table, const std::string& slug) { return toInt64(row(table, slug).at("id")); }
};

TEST_F(AdminDictTest, SlugRulesAndLimits) {
  // Normalizing trims the spaces and lowers the case, but keeps the underscore.
  EXPECT_EQ(normalizeDictSlug("  Web_Dev "), "web_dev");
  struct Case {
    std::string slug;
    std::size_t max;
    std::string key;  // "" valid
  } cases[] = {
      {"web_dev", 32, ""},
      {"a1_", 32, ""},
      {"", 32, "need_slug"},
      {"2fa", 32, "slug_fmt"},
      {"web-dev", 32, "slug_fmt"},
      {"_x", 32, "slug_fmt"},
      {std::string(64, 'a'), 64, ""},
      {std::string(33, 'a'), 32, "slug_max"},
  };
  // The validator returns the message itself, with an empty string meaning valid. A slug must
  // start with a letter, so "2fa" and "_x" fail while "a1_" passes. The limit is inclusive: 64
  // letters pass a limit of 64, and 33 fail a limit of 32.
  for (const Case& c : cases) {
    std::string want = c.key.empty()         ? ""
                       : c.key == "slug_max" ? Tf("handlers.admin_dict.slug_max", static_cast<int64_t>(c.max))
                                             : T("handlers.admin_dict." + c.key);
    EXPECT_EQ(validateDictSlug(c.slug, c.max), want) << c.slug;
  }
  // In the loop both sides of the comparison come from the same translation, so a text that lost
  // its number would go unnoticed there. This line catches it.
  EXPECT_NE(Tf("handlers.admin_dict.slug_max", int64_t{64}).find("64"), std::string::npos);
  // The span depends on the columns of each spec, so adding or removing a column means changing
  // its number here.
  EXPECT_EQ(dictTableColspan(dictCategoriesSpec()), 8);
  EXPECT_EQ(dictTableColspan(dictLangsSpec()), 7);
  EXPECT_EQ(dictTableColspan(dictOSSpec()), 7);
  EXPECT_EQ(dictTableColspan(dictDatabasesSpec()), 6);
}

// The public pages keep the dictionaries between requests: every change made here is recorded
// as a change of the dictionaries.
TEST_F(AdminDictTest, ChangesAreRecordedForTheKeptPublicReads) {
  const auto& langs = dictLangsSpec();
  // Reads the counter for the dictionary group alone, so changes recorded only for other groups do
  // not show up.
  auto dictChanges = [&] { return db->changes().generation(db::groupBit(db::ChangeGroup::Dicts)); };
  uint64_t seen = dictChanges();
  // Each call compares the counter with the last value seen and then stores the new one, so it
  // reports only what happened since the previous call. Skipping a call after a write would make
  // the next step appear to have moved the counter.
  auto noted = [&] {
    const bool moved = dictChanges() != seen;
    seen = dictChanges();
    return moved;
  };
  ASSERT_EQ(post(langs, "_action=create&slug=kept_lang&name_zh=x&status=1").status, 200);
  EXPECT_TRUE(noted()) << "created";
  const std::string id = std::to_string(idOf("vt_dict_code_langs", "kept_lang"));
  ASSERT_EQ(post(langs, "_action=save&id=" + id + "&slug=kept_lang&name_zh=y&status=1").status, 200);
  EXPECT_TRUE(noted()) << "saved";
  // With neither _action nor id the form counts as a create, and the slug is already in use.
  EXPECT_EQ(post(langs, "slug=kept_lang&name_zh=z").body, msg("handlers.admin_dict.slug_exists"));
  EXPECT_FALSE(noted()) << "a refused change writes nothing";
  ASSERT_EQ(post(langs, "_action=delete&id=" + id).status, 200);
  EXPECT_TRUE(noted()) << "deleted";
}

TEST_F(AdminDictTest, CreateUpdateAndDeleteAreLogged) {
  const auto& cats = dictCategoriesSpec();
  http::Response created = post(
      cats,
      "_action=create&slug=%20Web_Dev%20&name_zh=%E7%BD%91%E7%AB%99&name_en=Web&sort_order=3&status=2&parent_id=-4");
  EXPECT_EQ(created.status, 200);
  EXPECT_EQ(created.body, msg("handlers.admin_dict.created"));
  Row web = row("vt_dict_categories", "web_dev");
  // Out-of-range input is stored as 0, not refused: status 2 and parent -4 both become 0, while
  // sort_order 3 is kept as sent.
  EXPECT_EQ(toInt64(web.at("status")), 0);
  EXPECT_EQ(toInt64(web.at("parent_id")), 0);
  EXPECT_EQ(toInt64(web.at("sort_order")), 3);
  EXPECT_GT(toInt64(web.at("created_at")), 0);
  const std::string id = toString(web.at("id"));

  // These posts carry no _action, so the absence of an id makes them creates. A duplicate slug is
  // reported as slug_exists here, but as slug_taken in the update below, where another row holds
  // it.
  EXPECT_EQ(post(cats, "slug=web_dev&name_zh=x").body, msg("handlers.admin_dict.slug_exists"));
  EXPECT_EQ(post(cats, "slug=tools&name_zh=").body, msg("handlers.admin_dict.need_name"));
  ASSERT_EQ(post(cats, "slug=tools&name_zh=%E5%B7%A5%E5%85%B7&status=1").status, 200);
  EXPECT_EQ(post(cats, "id=" + id + "&slug=tools&name_zh=x").body, msg("handlers.admin_dict.slug_taken"));

  // Update: a parent naming nothing, or the row itself, is stored unchanged.
  EXPECT_EQ(post(cats, "_action=save&id=" + id + "&slug=web&name_zh=%E7%BD%91&parent_id=" + id + "&status=1").body,
            msg("handlers.admin_dict.saved"));
  EXPECT_EQ(toString(row("vt_dict_categories", "web").at("parent_id")), id);
  // A row that no longer exists: still "saved", nothing changes.
  EXPECT_EQ(post(cats, "id=999999&slug=ghost&name_zh=g").body, msg("handlers.admin_dict.saved"));

  const auto& dbs = dictDatabasesSpec();
  // This table has no English name, and the extra name_en field does not make the request fail.
  ASSERT_EQ(post(dbs, "slug=mysql&name_zh=MySQL&name_en=ignored&status=1").status, 200);
  const std::string dbID = std::to_string(idOf("vt_dict_databases", "mysql"));
  EXPECT_EQ(post(dbs, "_action=delete&id=0").body, msg("handlers.admin_dict.bad_id"));
  EXPECT_EQ(post(dbs, "_action=delete&id=" + dbID).body, msg("handlers.admin_dict.deleted"));
  // The same id a second time finds no row and is reported as not found; it adds no log entry.
  EXPECT_EQ(post(dbs, "_action=delete&id=" + dbID).body, msg("handlers.admin_dict.not_found"));

  // Refused posts are absent from the log, but the update of the missing row 999999 is there as
  // "ghost", because it was answered as saved. Creates and updates log slug and name, deletions
  // only the id.
  EXPECT_EQ(actionLog(), (std::vector<std::string>{
                             "dict.create.categories|dict|web_dev 网站",
                             "dict.create.categories|dict|tools 工具",
                             "dict.update.categories|dict|web 网",
                             "dict.update.categories|dict|ghost g",
                             "dict.create.databases|dict|mysql MySQL",
                             "dict.delete.databases|dict|id=" + dbID,
                         }));
}

TEST_F(AdminDictTest, DeletionIsRefusedWhileAnythingRefersToTheRow) {
  exec(
      "INSERT INTO vt_dict_categories (id, slug, parent_id, name_zh) VALUES (1,'top',0,'顶'),(2,'child',1,'子'),"
      "(3,'used',0,'用'),(4,'acl',0,'组'),(5,'free',0,'空')");
  exec("INSERT INTO vt_dict_os (id, slug, name_zh) VALUES (1,'linux','Linux'),(2,'bsd','BSD')");
  exec("INSERT INTO vt_dict_code_langs (id, slug, name_zh) VALUES (1,'go','Go')");
  exec("INSERT INTO vt_dict_databases (id, slug, name_zh) VALUES (1,'redis','Redis')");
  // Item 10 refers to the OS and the language through its own columns, and to a category and a
  // database through the link tables below. Its status of 4 does not stop those references from
  // counting.
  exec("INSERT INTO vt_items (id, user_id, title, status, os_id, main_lang_id) VALUES (10, 2, 'offline', 4, 1, 1)");
  exec("INSERT INTO vt_item_categories (item_id, category_id) VALUES (10, 3)");
  exec("INSERT INTO vt_item_databases (item_id, database_id) VALUES (10, 1)");
  exec("INSERT INTO vt_group_category_acl (group_id, category_id, allow_submit) VALUES (2, 4, 1)");

  struct Case {
    const DictTableSpec& spec;
    int64_t id;
    const char* key;
  } cases[] = {
      {dictCategoriesSpec(), 1, "handlers.admin_dict.has_children"},
      {dictCategoriesSpec(), 3, "handlers.admin_dict.cat_in_use"},
      {dictCategoriesSpec(), 4, "handlers.admin_dict.cat_group_ref"},
      {dictOSSpec(), 1, "handlers.admin_dict.os_in_use"},
      {dictLangsSpec(), 1, "handlers.admin_dict.lang_in_use"},
      {dictDatabasesSpec(), 1, "handlers.admin_dict.db_in_use"},
  };
  // Each row here is held by one kind of reference only, so the message shows which check refused
  // it. Category 1 has child 2, category 3 is used by item 10, and category 4 appears only in the
  // group table.
  for (const Case& c : cases) {
    http::Response res = post(c.spec, "_action=delete&id=" + std::to_string(c.id));
    EXPECT_EQ(res.status, 400) << c.key;
    EXPECT_EQ(res.body, msg(c.key));
  }
  // Category 5 and OS 2 are referred to by nothing, so their deletion shows that the refusals
  // above came from the references and not from the tables.
  EXPECT_EQ(post(dictCategoriesSpec(), "_action=delete&id=5").body, msg("handlers.admin_dict.deleted"));
  EXPECT_EQ(post(dictOSSpec(), "_action=delete&id=2").body, msg("handlers.admin_dict.deleted"));

  // A copy of the OS spec under an unknown menuSlug. OS 1 is in use, yet the answer is the general
  // no_delete message, so the checks are chosen by menuSlug and an unlisted one blocks deletion
  // instead of allowing it.
  DictTableSpec unknown = dictOSSpec();
  unknown.menuSlug = "other";
  auto block = dictDeleteBlockMsg(*db, 1, unknown);
  ASSERT_TRUE(block);
  EXPECT_EQ(*block, T("handlers.admin_dict.no_delete"));
  // Two deletions succeeded, so the six refused ones were not logged.
  EXPECT_EQ(actionLog().size(), 2u);
}

TEST_F(AdminDictTest, PagesListRowsAndFormsRedirectWithFlash) {
  // Zeta has the lower id but the higher sort_order, so alpha being listed first shows that the
  // rows are not simply in id order.
  exec(
      "INSERT INTO vt_dict_databases (id, slug, name_zh, sort_order) VALUES (1,'zeta','Zeta',2),(2,'alpha','Alpha',1)");
  // A refusal is also a 302 for a plain form; only the flash text tells the reader that nothing
  // was saved.
  http::Response redirect = post(dictDatabasesSpec(), "slug=&name_zh=x", /*asAjax=*/false);
  EXPECT_EQ(redirect.status, 302);
  EXPECT_EQ(redirect.headers.get("Location"),
            "/admin/dict/databases?flash=" + http::queryEscape(T("handlers.admin_dict.need_slug")));

  http::Request page = request("GET", "/admin/dict/databases?flash=hello%20there", "boss");
  http::Response res = serveScreen(adminDictList, page, dictDatabasesSpec());
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_NE(res.body.find("hello there"), std::string::npos);
  EXPECT_LT(res.body.find("alpha"), res.body.find("zeta"));
  EXPECT_EQ(res.body.find("name=\"name_en\""), std::string::npos);  // databases have no English name
}

TEST_F(AdminDictTest, ParentChoicesAreNamedInTheReadersLanguage) {
  exec(
      "INSERT INTO vt_dict_categories (id, slug, parent_id, name_zh, name_en, sort_order, status) VALUES "
      "(1, 'tools', 0, '工具', 'Tools', 1, 1), (2, 'games', 0, '游戏', '', 2, 1)");
  struct Case {
    const char* locale;
    const char* tools;
    const char* games;  // no English name: the Chinese one in both languages
  };
  // The same two rows are rendered once per locale. "Tools" changes to its Chinese name, while the
  // category with an empty English name keeps the same label in both passes.
  for (const Case& c : {Case{"en", "Tools (tools)", "游戏 (games)"}, Case{"zh-cn", "工具 (tools)", "游戏 (games)"}}) {
    SCOPED_TRACE(c.locale);
    // Declared inside the loop body, so it is destroyed at the end of each pass, before the next
    // locale is bound.
    LocaleBinding reader(c.locale);
    http::Response res =
        serveScreen(adminDictList, request("GET", "/admin/dict/categories", "boss"), dictCategoriesSpec());
    ASSERT_EQ(res.status, 200) << res.body;
    // The whole option element is matched, so the label must be exactly the name followed by the
    // slug in brackets, with the row's id as its value.
    EXPECT_NE(res.body.find(std::string("<option value=\"1\">") + c.tools + "</option>"), std::string::npos)
        << res.body;
    EXPECT_NE(res.body.find(std::string("<option value=\"2\">") + c.games + "</option>"), std::string::npos);
  }
}

}  // namespace
}  // namespace vt::admin
