#pragma once
// The back-office screens' message texts: one key prefix per area.
#include <string>
#include <string_view>

#include "core/i18n/translate.h"

namespace vt::admin {

inline std::string itemsText(std::string_view key) { return core::T("handlers.admin_items." + std::string(key)); }
inline std::string articlesText(std::string_view key) { return core::T("handlers.admin_articles." + std::string(key)); }
inline std::string usersText(std::string_view key) { return core::T("handlers.admin_users." + std::string(key)); }

}  // namespace vt::admin
