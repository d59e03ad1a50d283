#pragma once
// Names the install script seeds in Chinese alone (the "other" database, the administrators' and
// the members' groups): a page shows them in its own language while the stored name is still the
// seeded one; a name an administrator gave is shown as written.
#include <string>
#include <string_view>

namespace vt::core {

// The text of "seeded.<kind>.<id>" in the current locale when `stored` (trimmed) is that key's
// Chinese text, else `stored` trimmed. `id` is what identifies the seeded row (a slug, a group id).
std::string seededName(std::string_view kind, std::string_view id, std::string_view stored);

// A dictionary row's name on a page in `locale`: its English name on an English page when it has
// one, else its Chinese name (a seeded one in the page's language), trimmed.
std::string dictRowName(std::string_view locale, std::string_view slug, std::string_view nameZh,
                        std::string_view nameEn);

}  // namespace vt::core
