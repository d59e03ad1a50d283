#pragma once
// Local accounts behind provider subjects: finding, creating and linking them.
#include <cstdint>
#include <string>
#include <string_view>

#include "accounts/oauth_provider.h"
#include "core/config/config.h"
#include "db/database.h"
#include "platform/base/error.h"

namespace vt::accounts {

struct ResolvedAccount {
  int64_t id = 0;
  std::string username;
};

// The account of an existing link; else, when the deployment trusts provider e-mail and the
// provider vouches for the address, the active non-administrator account holding it (linked
// now); else a new account and its link, created together.
Result<ResolvedAccount> oauthFindOrCreateUser(db::Database& db, const core::Config& config, const OAuthClaims& claims,
                                              std::string_view clientIP);

// Links the provider subject to a signed-in user; the refusal code, empty on success.
Result<std::string> oauthLinkForUser(db::Database& db, const core::Config& config, int64_t userID,
                                     const OAuthClaims& claims);

// User-name derivation from the provider's claims.
std::string oauthSanitizeUsername(std::string_view name);
std::string oauthPickUsername(std::string_view preferred, std::string_view email);
Result<std::string> oauthEnsureUsername(db::SqlRunner& db, std::string_view candidate);

}  // namespace vt::accounts
