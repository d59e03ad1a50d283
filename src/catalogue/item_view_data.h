#pragma once
// The reads of the public item page: the item's texts, media, dictionary and tag links,
// download rows and permission, archive preview state, the visitor's votes and favourite,
// comments, related items and author.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "catalogue/item_page_view.h"
#include "core/config/config.h"
#include "core/session/session_user.h"
#include "db/sql_runner.h"
#include "platform/base/value.h"
#include "platform/http/request.h"
#include "stores/items/item_record.h"

namespace vt::catalogue {

inline constexpr int kItemPageCommentLimit = 30;
inline constexpr int kItemPageRelatedLimit = 8;

// `guestKey` is the visitor's guest vote key (empty for a signed-in visitor); `preview` marks an
// administrator's look at an unpublished item; `config` may be null (none loaded). A failed read
// (the viewer's votes, favourite, follow and paid order included) is an error, never a "no".
Result<ItemPageView> publicItemPageView(db::SqlRunner& db, const core::Config* config, const stores::ItemRecord& item,
                                        const std::optional<core::SessionUser>& viewer, std::string_view guestKey,
                                        bool preview);

// Labels of the ui_lang and license_type codes in the current locale.
std::string itemUILangLabel(int64_t value);
std::string itemLicensePublicLabel(int64_t value);

}  // namespace vt::catalogue
