/*
 * Flattens a typed item into a map of named values, in full for a whole item or cut to five fields
 * for a list heading. Both methods only read their argument and build a new map. Keys are plain
 * strings, so the compiler does not notice when one no longer matches the name a reader looks up.
 */
#include "services/records/item_values.h"

namespace vt::services {

// Most keys are the field's name in snake case, but detail_html is filled from detailText. The
// status goes in as the result of stores::code, the other fields as they stand.
Map itemValues(const stores::ItemRecord& item) {
  return Map{{"id", item.id},
             {"user_id", item.userID},
             {"item_type", item.itemType},
             {"code_kind", item.codeKind},
             {"title", item.title},
             {"version", item.version},
             {"author", item.author},
             {"main_lang_id", item.mainLangID},
             {"license_type", item.licenseType},
             {"ui_lang", item.uiLang},
             {"code_difficulty", item.codeDifficulty},
             {"os_id", item.osID},
             {"intro", item.intro},
             {"detail_html", item.detailText},
             {"release_log", item.releaseLog},
             {"download_url", item.downloadURL},
             {"related_url", item.relatedURL},
             {"demo_url", item.demoURL},
             {"opensource_license", item.opensourceLicense},
             {"agree_terms", item.agreeTerms},
             {"video_file_id", item.videoFileID},
             {"archive_file_id", item.archiveFileID},
             {"cover_file_id", item.coverFileID},
             {"access_mode", item.accessMode},
             {"price_cents", item.priceCents},
             {"price_currency", item.priceCurrency},
             {"like_count", item.likeCount},
             {"dislike_count", item.dislikeCount},
             {"download_count", item.downloadCount},
             {"status", stores::code(item.status)},
             {"is_recommend", item.isRecommend},
             {"published_at", item.publishedAt},
             {"audited_by", item.auditedBy},
             {"audited_at", item.auditedAt},
             {"reject_reason", item.rejectReason},
             {"created_at", item.createdAt},
             {"updated_at", item.updatedAt},
             {"replaces_item_id", item.replacesItemID}};
}

// Shares its key names with itemValues, so a reader of these five can take either map.
Map itemHeadingValues(const stores::ItemHeading& item) {
  return Map{{"id", item.id},
             {"item_type", item.itemType},
             {"title", item.title},
             {"version", item.version},
             {"status", stores::code(item.status)}};
}

}  // namespace vt::services
