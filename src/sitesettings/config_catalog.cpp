/*
 * Holds the built-in table of site settings, groups it into translated sections for display, and
 * converts the two size settings between stored bytes and edited MiB. Both tables are built on
 * first use and shared by reference for the life of the program. The row order matters beyond
 * display, because the save code pairs posted values with rows by index. The two conversions treat
 * bad input differently: the display side passes it through unchanged, and the save side refuses
 * it with a translated reason.
 */
#include "sitesettings/config_catalog.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/i18n/translate.h"
#include "platform/base/utf8.h"

namespace vt::sitesettings {

using namespace vt::core;

namespace {

// Kept as a double so that the division keeps its fraction.
constexpr double kBytesPerMiB = 1048576.0;

}  // namespace

// buildAdminConfigSections walks this list, so a catalogue row whose section id is missing here is
// not shown on the screen, though the save still goes through it.
const std::vector<std::string>& adminCfgSections() {
  static const std::vector<std::string> sections{
      "admin-config-site",    "admin-config-account", "admin-config-download", "admin-config-comment",
      "admin-config-preview", "admin-config-upload",  "admin-config-ai",
  };
  return sections;
}

// Each row gives key, kind, label, hint and section id. The key also names the form field ("cfg_"
// + key), the settings row and the translation entries, so renaming one means changing all of
// these together.
const std::vector<adminCfgMeta>& adminCfgCatalog() {
  static const std::vector<adminCfgMeta> catalog{
      {"site_name", "string", "网站名称", "前台标题与品牌展示", "admin-config-site"},
      {"site_keywords", "string", "SEO Keywords", "英文逗号分隔", "admin-config-site"},
      {"site_description", "string", "网站描述（SEO 摘要）", "搜索引擎摘要", "admin-config-site"},
      {"register_enabled", "boolean", "允许新用户注册", "", "admin-config-account"},
      {"default_user_group_id", "select_user_groups", "新注册用户默认用户组", "", "admin-config-account"},
      {"download_need_login", "boolean", "下载资源需登录", "", "admin-config-download"},
      {"download_check_referer", "boolean", "下载校验 Referer（防盗链）", "", "admin-config-download"},
      {"download_illegal_referer_redirect", "string", "非法下载来源跳转地址", "留空使用默认提示页",
       "admin-config-download"},
      {"comment_moderation", "number", "评论审核策略", "0 先发后审，1 先审后发", "admin-config-comment"},
      {"preview_max_files", "number", "在线预览最大文件数量", "", "admin-config-preview"},
      {"preview_max_unzip_bytes", "number", "预览解压体积上限（MiB）", "以 MiB 填写", "admin-config-preview"},
      {"upload_max_file_bytes", "number", "单文件上传大小上限（MiB）", "以 MiB 填写", "admin-config-upload"},
      {"mime_allow_screenshot", "string", "截图类允许的 MIME 类型", "", "admin-config-upload"},
      {"mime_allow_video", "string", "视频类允许的 MIME 类型", "", "admin-config-upload"},
      {"mime_allow_archive", "string", "压缩包类允许的 MIME 类型", "", "admin-config-upload"},
      {"ext_allow_screenshot", "string", "截图类允许的扩展名", "", "admin-config-upload"},
      {"ext_allow_video", "string", "视频类允许的扩展名", "", "admin-config-upload"},
      {"ext_allow_archive", "string", "压缩包类允许的扩展名", "", "admin-config-upload"},
      {"ai_search_enabled", "boolean", "前台 AI 语义搜索总开关", "关闭后前台不提供语义搜索", "admin-config-ai"},
      {"ai_search_top_k", "number", "AI 检索 Top-K 候选数", "候选条数", "admin-config-ai"},
      {"ai_search_timeout_ms", "number", "单次 Embedding+Chat 超时（毫秒）", "毫秒", "admin-config-ai"},
      {"ai_form_fill_timeout_ms", "number", "投稿 AI 一键填写单次超时（毫秒）", "毫秒", "admin-config-ai"},
      {"ai_form_fill_retry_max", "number", "投稿 AI 一键填写失败重试次数", "次数", "admin-config-ai"},
      {"ai_search_score_threshold", "string", "语义最低相似度（余弦，0~1）", "0 到 1", "admin-config-ai"},
      {"ai_search_include_detail_snippet", "boolean", "建索引时包含详情摘要", "影响新建索引", "admin-config-ai"},
      {"ai_search_detail_snippet_runes", "number", "详情摘要最大字符数", "字符数", "admin-config-ai"},
      {"ai_search_history_messages", "number", "AI 多轮对话携带消息条数", "消息条数", "admin-config-ai"},
  };
  return catalog;
}

bool isMiBConfigKey(std::string_view key) { return key == "preview_max_unzip_bytes" || key == "upload_max_file_bytes"; }

// Works on a copy, leaving the shared catalogue untouched. The built-in hint decides whether a
// translated one is looked up at all, so a row without a hint needs no translation entry.
adminCfgMeta localizeAdminCfgMeta(const adminCfgMeta& meta) {
  adminCfgMeta out = meta;
  out.Label = T("handlers.admin_config.label." + meta.Key);
  if (!utf8::trimSpace(meta.Hint).empty()) out.Hint = T("handlers.admin_config.hint." + meta.Key);
  return out;
}

// Goes through the whole catalogue once per section, so rows of one section need not stand
// together in the table.
std::vector<adminCfgSectionView> buildAdminConfigSections(const std::vector<adminCfgMeta>& catalog) {
  std::vector<adminCfgSectionView> views;
  for (const std::string& id : adminCfgSections()) {
    adminCfgSectionView view{id, T("handlers.admin_config.section." + id), {}};
    for (const adminCfgMeta& meta : catalog) {
      if (meta.SectionID == id) view.Items.push_back(localizeAdminCfgMeta(meta));
    }
    if (!view.Items.empty()) views.push_back(std::move(view));
  }
  return views;
}

std::string bytesCfgToMiBDisplay(std::string_view bytes) {
  if (utf8::trimSpace(bytes).empty()) return std::string(bytes);
  int64_t n = 0;
  auto [end, ec] = std::from_chars(bytes.data(), bytes.data() + bytes.size(), n);
  // The number must take up the whole text. "12abc", a negative count or a number with spaces
  // around it comes back as it was, so the screen shows what is stored.
  if (ec != std::errc() || end != bytes.data() + bytes.size() || n < 0) return std::string(bytes);
  // Rounding to whole hundredths first makes the test for a whole number exact. 52428800 gives
  // 5000 and prints "50"; 1500000 gives 143, leaves a remainder of 43 and prints "1.43".
  const double hundredths = std::round(static_cast<double>(n) / kBytesPerMiB * 100.0);
  char buf[64];
  if (std::fmod(hundredths, 100.0) == 0) {
    std::snprintf(buf, sizeof buf, "%.0f", hundredths / 100.0);
  } else {
    std::snprintf(buf, sizeof buf, "%.2f", hundredths / 100.0);
  }
  return buf;
}

Result<std::string> miBPostToBytesCfg(std::string_view mib) {
  std::string text(utf8::trimSpace(mib));
  if (text.empty()) return failInvalid(T("handlers.admin_config.err_mib_required"));
  // A comma is read as the decimal point, never as a thousands separator: "1,000" means 1 MiB, and
  // "1,000.5" turns into "1.000.5" and is refused.
  for (char& c : text) {
    if (c == ',') c = '.';
  }
  std::string_view digits = text;
  // std::from_chars takes a leading minus but no plus, so the plus is removed first.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Text left over after the number is a format error too, so "5MB" is refused rather than read as
  // 5.
  if (ec != std::errc() || end != digits.data() + digits.size()) {
    const char* reason = ec == std::errc::result_out_of_range ? "value out of range" : "invalid syntax";
    return failInvalid(Tf("handlers.admin_config.err_mib_format", "\"" + text + "\": " + reason));
  }
  // std::from_chars accepts "inf" and "nan" as numbers, so they get this far and must be stopped
  // before the conversion to an integer.
  if (std::isnan(value) || std::isinf(value) || value < 0)
    return failInvalid(T("handlers.admin_config.err_mib_negative"));
  const double bytes = std::round(value * kBytesPerMiB);
  // The literal is 2^63, the first double above the int64_t range. Casting it or anything larger
  // would be undefined behaviour, so the check has to come before the cast.
  if (bytes >= 9223372036854775808.0) return failInvalid(T("handlers.admin_config.err_mib_too_large"));
  return std::to_string(static_cast<int64_t>(bytes));
}

}  // namespace vt::sitesettings
