#pragma once
// Which file-host rows belong to an article: the editor's id lists, binding rows when an article
// is saved and the author's file panel (the downloads an article offers are read with the article).
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/web/posted_ids.h"
#include "db/sql_runner.h"
#include "platform/base/error.h"
#include "platform/base/value.h"
#include "platform/net/call_context.h"

namespace vt::services {

inline constexpr int kArticlePanelMaxRows = 50;

// Images and attachments one article may name.
inline constexpr std::size_t kArticleHostFilesMax = 100;

// The ids of a comma-separated form value: above 0, each once, in order, at most
// kArticleHostFilesMax (overLimit tells a longer list).
core::PostedIDs parseArticleAttachmentIDs(std::string_view text);

// The user's free rows (article id 0 or less) or the rows bound to the article, for the
// editor's script. With a call to the host, image rows ask it for their links (failures logged
// when verbose); without one they show the links stored with them.
[[nodiscard]] Result<List> articleAttachmentPreviewRows(db::SqlRunner& db, const net::CallContext* hostCall,
                                                        int64_t userID, int64_t articleID, bool verbose);

// Ids of the same rows without a limit, ascending; downloadsOnly keeps the offered attachments.
[[nodiscard]] Result<std::vector<int64_t>> articleHostFileIDs(db::SqlRunner& db, int64_t userID, int64_t articleID,
                                                              bool downloadsOnly);

// Frees every row of the article, then binds the listed rows of this user that are ready and free
// (or already the article's); downloadIDs among them are offered for download. Runs in the
// article's save transaction, so a failure undoes the save.
[[nodiscard]] Status articleSaveDrelmoFiles(db::SqlRunner& db, int64_t articleID, int64_t userID,
                                            const std::vector<int64_t>& boundIDs,
                                            const std::vector<int64_t>& downloadIDs);

}  // namespace vt::services
