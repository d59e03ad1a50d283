/*
 * Keeps the administrator's head and footer HTML as one process-wide pair under a reader/writer
 * lock, mirrored to a JSON state file. Loading fills the pair from the file; saving sanitizes both
 * texts, writes the file and only then the pair; page rendering copies the pair into template
 * values. Both texts are empty until a load or a save has succeeded.
 */
#include "core/chrome/site_embed_store.h"

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <shared_mutex>

#include "core/chrome/embed_sanitize.h"
#include "core/chrome/json_fields.h"
#include "core/chrome/state_file.h"
#include "platform/base/json_encode.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"

namespace vt::core {

namespace {

struct EmbedState {
  std::shared_mutex lock;
  std::string meta;
  std::string footer;
};

EmbedState& embedState() {
  static EmbedState s;
  return s;
}

// Sets both texts under one exclusive lock, so that a reader cannot get a new head with an old
// footer.
void replace(std::string meta, std::string footer) {
  std::unique_lock lock(embedState().lock);
  embedState().meta = std::move(meta);
  embedState().footer = std::move(footer);
}

Result<std::pair<std::string, std::string>> parseEmbedFile(std::string_view text) {
  auto obj = json_fields::parseObject(text);
  if (!obj) return std::unexpected(obj.error());
  std::pair<std::string, std::string> out;
  if (auto st = json_fields::readString(*obj, "custom_meta_html", out.first); !st) return std::unexpected(st.error());
  if (auto st = json_fields::readString(*obj, "custom_footer_html", out.second); !st)
    return std::unexpected(st.error());
  return out;
}

}  // namespace

void LoadSiteEmbedCache() {
  int err = 0;
  auto text = readStateFile(kSiteEmbedFile, &err);
  if (!text) {
    // A missing file is normal before the first save, so only other errors are logged.
    if (err != ENOENT)
      logf("warn: [site_embed] read site embed cache: %s; page embeds left empty", text.error().message.c_str());
    replace("", "");
    return;
  }
  auto parsed = parseEmbedFile(*text);
  if (!parsed) {
    logf("warn: [site_embed] parse site embed cache: %s; page embeds left empty", parsed.error().message.c_str());
    replace("", "");
    return;
  }
  replace(std::move(parsed->first), std::move(parsed->second));
}

std::pair<std::string, std::string> GetSiteEmbed() {
  // The copies are made while the shared lock is held, so the caller's pair outlives a later save.
  std::shared_lock lock(embedState().lock);
  return {embedState().meta, embedState().footer};
}

Status SaveSiteEmbed(std::string_view metaHTML, std::string_view footerHTML) {
  auto meta = SanitizeCustomMetaHTML(metaHTML);
  if (!meta) return fail(meta.error().within("meta HTML validation failed"));
  auto footer = SanitizeCustomFooterHTML(footerHTML);
  if (!footer) return fail(footer.error().within("footer HTML validation failed"));

  std::string data = indentJSON(encodeJSONObject({{"custom_meta_html", *meta}, {"custom_footer_html", *footer}}));
  // Held across the file write and the update of the pair, so that two saves at once cannot leave
  // one text on disk and the other in memory. Readers wait for the disk meanwhile.
  std::unique_lock lock(embedState().lock);
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(kSiteEmbedFile).parent_path(), ec);
  if (ec) return fail("create cache dir: " + ec.message());
  if (auto st = writeStateFile(kSiteEmbedFile, data, 0644); !st)
    return fail(st.error().within("write site embed cache"));
  embedState().meta = std::move(*meta);
  embedState().footer = std::move(*footer);
  // Counted after the pair is replaced, so that a page kept under the new number is not built from
  // the old texts.
  countShownStateSave();
  return {};
}

bool showCustomFooterEmbedForPage(std::string_view pageName) {
  // "admin-users" gives false; "administrator" and an empty name give true.
  return !utf8::trimSpace(pageName).starts_with("admin-");
}

void ApplySiteEmbedToTemplate(Map& page) {
  auto [meta, footer] = GetSiteEmbed();
  std::string_view head = utf8::trimSpace(meta);
  std::string_view foot = utf8::trimSpace(footer);
  if (!head.empty()) page["CustomHeadHTML"] = TrustedHtml{std::string(head)};
  if (!foot.empty()) page["CustomFooterHTML"] = TrustedHtml{std::string(foot)};
  auto current = page.find("CurrentPage");
  page["ShowCustomFooterEmbed"] =
      showCustomFooterEmbedForPage(current == page.end() ? std::string_view() : current->second.asString());
}

}  // namespace vt::core
