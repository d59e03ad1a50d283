/*
 * Refreshes both cached counts of one tag in a single UPDATE. Only owners with status 2 count,
 * each once however many relation rows join it to the tag; a tag without any gets 0.
 */
#include "services/tags/tag_recount.h"

namespace vt {

Status RecountTag(SqlRunner& db, int64_t tagID) {
  auto done = db.UpdatePrepared(
      "UPDATE vt_tags SET "
      "item_count = (SELECT COUNT(DISTINCT r.item_id) FROM vt_item_tag_rel r "
      "INNER JOIN vt_items i ON i.id = r.item_id AND i.status = 2 WHERE r.tag_id = ?), "
      "article_count = (SELECT COUNT(DISTINCT r.article_id) FROM vt_article_tag_rel r "
      "INNER JOIN vt_articles a ON a.id = r.article_id AND a.status = 2 WHERE r.tag_id = ?) "
      "WHERE id = ?",
      {tagID, tagID, tagID});
  if (!done) return std::unexpected(done.error());
  return {};
}

}  // namespace vt
