#pragma once
namespace vt::db {
class SqlRunner;
}  // namespace vt::db

namespace vt::core {

// Start-up step: applies the stored language_default (or the brand's default locale) and the
// language_allow_switch flag.
void BootstrapSiteLanguage(db::SqlRunner& db);

}  // namespace vt::core
