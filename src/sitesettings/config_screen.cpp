/*
 * Shows the site settings form and saves it. For display, the stored rows are read, converted to
 * form text and overlaid with the values of the running configuration, then joined with the user
 * groups and language choices. A save first reads and checks the whole form, then applies the
 * language, writes the rows, logos and language in one transaction, and last writes log records
 * and removes replaced logo files. Throughout the save, the posted values and the catalogue are
 * matched by index, so both must keep the same length and order.
 */
#include "sitesettings/config_screen.h"

#include <ctime>

#include "core/config/site_texts.h"
#include "core/i18n/locale_code.h"
#include "core/i18n/site_language.h"
#include "core/i18n/translate.h"
#include "core/settings/site_settings.h"
#include "core/view/error_reply.h"
#include "core/view/page_data.h"
#include "core/view/render.h"
#include "core/web/json_reply.h"
#include "core/web/request_helpers.h"
#include "db/convert.h"
#include "db/database.h"
#include "db/transaction.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "platform/http/escape.h"
#include "services/admin/admin_action_log.h"
#include "sitesettings/config_screen_view.h"
#include "sitesettings/logo_settings.h"
#include "stores/groups/group_reads.h"
#include "stores/settings/setting_reads.h"
#include "stores/settings/setting_writes.h"

namespace vt::sitesettings {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

// The three limits count code points, not bytes, so a Chinese character uses up one of the 64 just
// as a Latin letter does.
constexpr std::size_t kSiteNameMaxRunes = 64;
constexpr std::size_t kKeywordsMaxRunes = 256;
constexpr std::size_t kDescriptionMaxRunes = 512;

// A key without an entry reads as blank, so a setting that was never stored compares equal to a
// field posted blank.
std::string displayText(const ConfigDisplayTexts& display, std::string_view key) {
  auto it = display.find(key);
  return it == display.end() ? std::string() : it->second;
}

struct AppSEO {
  std::string name;
  std::string keywords;
  std::string description;
};

// Everything the form posts, checked before anything is written.
struct ConfigForm {
  AppSEO seo;
  std::vector<std::string> values;  // one per catalogue row, MiB rows already in bytes
  // Parsed with the rest of the form, stored inside the transaction, and used once more after it
  // to drop the replaced files.
  LogoSettingsInput logo;
};

// Only the name has a fallback; blank keywords or a blank description are accepted and stay blank.
Status readAppSEO(const http::Request& req, const Config& config, AppSEO& seo) {
  const http::Values& form = req.form();
  seo.name = utf8::trimmedCopy(form.get("cfg_site_name"));
  // The fallback comes before the length check, so the current name is held to the same limit as a
  // typed one.
  if (seo.name.empty()) seo.name = AppSiteName(&config);
  seo.keywords = utf8::trimmedCopy(form.get("cfg_site_keywords"));
  seo.description = utf8::trimmedCopy(form.get("cfg_site_description"));
  if (utf8::runeCount(seo.name) > kSiteNameMaxRunes) return failInvalid(T("handlers.admin_config.err_name_len"));
  if (utf8::runeCount(seo.keywords) > kKeywordsMaxRunes)
    return failInvalid(T("handlers.admin_config.err_keywords_len"));
  if (utf8::runeCount(seo.description) > kDescriptionMaxRunes)
    return failInvalid(T("handlers.admin_config.err_desc_len"));
  return {};
}

// The title texts are stored as the SEO step decided them (a blank name keeps the current one).
std::optional<std::string> seoValue(const AppSEO& seo, std::string_view key) {
  if (key == "site_name") return seo.name;
  if (key == "site_keywords") return seo.keywords;
  if (key == "site_description") return seo.description;
  return std::nullopt;
}

// Each pass of the loop adds exactly one value or returns an error. That keeps out.values[i]
// belonging to catalogue row i, which saveAdminConfigKeys and the change log in runSave rely on.
Status readConfigForm(const http::Request& req, const Config& config, ConfigForm& out) {
  if (Status seo = readAppSEO(req, config, out.seo); !seo) return seo;
  for (const adminCfgMeta& meta : adminCfgCatalog()) {
    // An empty optional means the key is not one of the title texts. Blank keywords still arrive
    // as a present, empty string and are stored blank instead of being read from the form again.
    if (std::optional<std::string> text = seoValue(out.seo, meta.Key)) {
      out.values.push_back(std::move(*text));
      continue;
    }
    std::string value = utf8::trimmedCopy(req.form().get("cfg_" + meta.Key));
    if (isMiBConfigKey(meta.Key)) {
      // A blank size field is an error and refuses the whole form, whereas the other rows take
      // blank text as their value.
      auto bytes = miBPostToBytesCfg(value);
      if (!bytes) return std::unexpected(bytes.error());
      value = std::move(*bytes);
    }
    out.values.push_back(std::move(value));
  }
  auto logo = parseLogoFieldsFromRequest(req);
  if (!logo) return std::unexpected(logo.error());
  out.logo = std::move(*logo);
  return {};
}

std::vector<std::string> catalogKeys(const std::vector<adminCfgMeta>& catalog) {
  std::vector<std::string> keys;
  keys.reserve(catalog.size());
  for (const adminCfgMeta& meta : catalog) keys.push_back(meta.Key);
  return keys;
}

// The stored values of the catalogue's rows; a failed read only costs the change records.
ConfigDisplayTexts storedValues(SqlRunner& db, const std::vector<adminCfgMeta>& catalog) {
  ConfigDisplayTexts previous;
  if (auto stored = stores::readSettings(db, catalogKeys(catalog))) {
    for (const stores::SettingRecord& setting : *stored) previous[setting.key] = setting.value;
  }
  return previous;
}

// Expects one value per catalogue row and does not check the count itself. It stops at the first
// failed write and leaves undoing the earlier ones to the caller's transaction.
Status saveAdminConfigKeys(SqlRunner& db, const std::vector<adminCfgMeta>& catalog,
                           const std::vector<std::string>& values) {
  // Taken once, so all rows of one save carry the same time.
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  for (std::size_t i = 0; i < catalog.size(); ++i) {
    const adminCfgMeta& meta = catalog[i];
    // The type written is storeType(), not Kind: the default user group row has kind
    // "select_user_groups" but is stored as "number". The error is given the key, so the log tells
    // which row failed.
    if (Status saved = stores::upsertSettingValueAndType(db, meta.Key, values[i], meta.storeType(), now); !saved) {
      return fail(saved.error().within("[admin config] upsert " + meta.Key + " failed"));
    }
  }
  return {};
}

// Takes the locale that ApplySiteLanguage returned, not the text that was posted. The switch is
// stored as "1" or "0", like the value the form sends.
Status saveSiteLanguage(SqlRunner& db, const std::string& locale, bool allowSwitch) {
  if (auto st =
          upsertSiteConfig(db, "language_default", locale, "string", T("handlers.admin_config.lang_default_desc"));
      !st)
    return st;
  return upsertSiteConfig(db, "language_allow_switch", allowSwitch ? "1" : "0", "boolean",
                          T("handlers.admin_config.lang_allow_desc"));
}

// A refusal of the form (InvalidInput) or the failure of a write, as the write gave it. The rows,
// the logos and the language are stored together or not at all; what follows from them outside
// the database (one action-log record per changed row, the logo files no longer used) comes after.
// The language in use changes before, as it always has: the stored choice is the one it settled on.
Status runSave(const http::Request& req, const MemberContext& ctx) {
  ConfigForm form;
  // A refusal returns here, before the language changes or a row is written.
  if (Status read = readConfigForm(req, ctx.config(), form); !read) return read;
  Database& db = ctx.db();
  const std::vector<adminCfgMeta>& catalog = adminCfgCatalog();
  // Must be read before the transaction overwrites the rows; afterwards the old values are gone
  // and no change could be found.
  const ConfigDisplayTexts previous = storedValues(db, catalog);
  const std::string locale = ApplySiteLanguage(utf8::trimmedCopy(req.form().get("language_default")));
  const bool allowSwitch = req.form().get("language_allow_switch") == "1";
  SetLanguageSwitchAllowed(allowSwitch);
  // The writes go through tx, not db, so that they belong to the transaction. Each step returns
  // its error at once, and the later steps are then skipped.
  Status saved = withTransaction(db, [&](Transaction& tx) -> Status {
    if (Status st = saveAdminConfigKeys(tx, catalog, form.values); !st) return st;
    if (Status st = storeLogoFields(tx, ctx.config().app, form.logo); !st) return st;
    return saveSiteLanguage(tx, locale, allowSwitch);
  });
  if (!saved) return saved;
  for (std::size_t i = 0; i < catalog.size(); ++i) {
    // Both sides are in stored form, with sizes in bytes. Posting an unchanged "50" becomes
    // "52428800", equals the stored text and leaves no record.
    if (form.values[i] != displayText(previous, catalog[i].Key)) {
      writeAdminLog(ctx, req, "config.update", "config", catalog[i].Key + " changed");
    }
  }
  // Files cannot be rolled back, so they go only once the new logo fields are stored. Earlier
  // removal could leave the old settings pointing at missing files.
  dropReplacedLogos(ctx.config().app, form.logo);
  return {};
}

// Gathers the whole view before rendering, so a failed settings, group or sign-on lookup is
// answered with an error and never follows a half-written page.
void showConfig(const http::Request& req, http::Response& res, const MemberContext& ctx,
                const OAuthBindAttacher& attachOAuthBind) {
  Database& db = ctx.db();
  const Config* config = &ctx.config();
  ConfigScreenView view{.catalog = adminCfgCatalog(), .flash = req.query().get("flash")};
  auto display = loadAdminConfigDisplay(db, view.catalog);
  if (!display) return respondError(req, res, display.error());
  view.display = std::move(*display);
  // Runs after the stored rows are in place because it replaces them wherever the configuration
  // has a non-blank value.
  overlayAppSEODisplay(view.display, config);

  auto groups = stores::listGroups(db);
  if (!groups) return respondError(req, res, groups.error());
  for (const stores::GroupRecord& group : *groups) {
    view.groups.push_back({.id = group.id,
                           .name = group.fields.name,
                           .slug = group.slug,
                           .status = static_cast<int64_t>(group.fields.status)});
  }
  // Needs both the loaded display texts and the complete group list, since it adds an entry only
  // when no listed group matches.
  addOrphanGroup(view.groups, displayText(view.display, "default_user_group_id"));

  const SiteLanguageSettings stored = readSiteLanguageSettings(db, "");
  view.languageDefault = NormalizeLocale(stored.locale);
  // When normalising the stored locale leaves nothing, the site's current default is selected
  // instead. This has to be settled before the language packs are listed, as they are built for
  // that locale.
  if (view.languageDefault.empty()) view.languageDefault = GetSiteLanguageDefault();
  view.languageAllowSwitch = stored.allowSwitch;
  view.languagePacks = ListLanguagePackInfos(view.languageDefault);

  Map data = configScreenData(view);
  // An empty std::function throws when called, so the test lets a caller pass none and get the
  // page without those fields.
  if (attachOAuthBind) {
    if (Status attached = attachOAuthBind(data, req, ctx); !attached) return respondError(req, res, attached.error());
  }
  renderHTML(req, res, "admin/config.html",
             baseTemplateData(req, T("handlers.admin_config.page_title"), "admin", data));
}

}  // namespace

Result<ConfigDisplayTexts> loadAdminConfigDisplay(SqlRunner& db, const std::vector<adminCfgMeta>& catalog) {
  auto settings = stores::readSettings(db, catalogKeys(catalog));
  if (!settings) return std::unexpected(settings.error());
  ConfigDisplayTexts stored;
  // Trimming matters for the size settings: bytesCfgToMiBDisplay does not parse a number with
  // spaces around it and would show it in bytes.
  for (const stores::SettingRecord& setting : *settings) stored[setting.key] = utf8::trimmedCopy(setting.value);
  ConfigDisplayTexts display;
  // Walks the catalogue rather than the rows found, so every key gets an entry, blank when nothing
  // is stored.
  for (const adminCfgMeta& meta : catalog) {
    std::string text = displayText(stored, meta.Key);
    if (isMiBConfigKey(meta.Key)) text = bytesCfgToMiBDisplay(text);
    display[meta.Key] = std::move(text);
  }
  return display;
}

// A blank name or description in the configuration leaves the stored text as it is. A null config
// changes nothing.
void overlayAppSEODisplay(ConfigDisplayTexts& display, const Config* config) {
  if (!config) return;
  if (std::string name = utf8::trimmedCopy(config->app.name); !name.empty()) display["site_name"] = name;
  if (std::string keywords = utf8::trimmedCopy(config->app.keywords); !keywords.empty()) {
    // Keywords have one step more than the other two: the configured text wins, then the stored
    // row, and only when both are blank does AppSiteKeywords supply the text.
    display["site_keywords"] = keywords;
  } else if (displayText(display, "site_keywords").empty()) {
    display["site_keywords"] = AppSiteKeywords(config);
  }
  if (std::string description = utf8::trimmedCopy(config->app.description); !description.empty())
    display["site_description"] = description;
}

void adminConfig(http::Request& req, http::Response& res, const MemberContext& ctx,
                 const OAuthBindAttacher& attachOAuthBind) {
  showConfig(req, res, ctx, attachOAuthBind);
}

void adminConfigSave(http::Request& req, http::Response& res, const MemberContext& ctx) {
  const bool ajax = adminIsAjax(req);
  if (Status saved = runSave(req, ctx); !saved) {
    const Error& error = saved.error();
    // Only InvalidInput is the user's to correct and is answered with its message and status 400;
    // a failed write goes to respondError.
    if (error.kind != ErrorKind::InvalidInput) return respondError(req, res, error);
    if (ajax) return jsonMsg(res, 400, false, error.message);
    return res.error(400, error.message);
  }
  const std::string message = T("handlers.admin_config.saved");
  if (ajax) return jsonMsg(res, 200, true, message);
  // The translated message may hold spaces or non-ASCII characters, so it is escaped for the
  // query. A blank translation drops the parameter altogether.
  res.redirect(req, message.empty() ? "/admin/config" : "/admin/config?flash=" + http::queryEscape(message), 302);
}

}  // namespace vt::sitesettings
