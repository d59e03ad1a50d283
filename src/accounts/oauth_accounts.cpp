/*
 * Turns the claims of a provider sign-in into a local account, or attaches them to a user who is
 * already signed in. A sign-in tries the stored link for the provider and subject, then an account
 * with the same verified address, and last creates a new account; the first two also refresh the
 * profile from the claims. Names taken from claims are reduced to ASCII letters, digits and
 * underscores before they are looked up. Apart from that refresh, a failed store call ends the
 * operation with an error.
 */
#include "accounts/oauth_accounts.h"

#include <algorithm>
#include <ctime>
#include <optional>

#include "accounts/account_rules.h"
#include "accounts/random_text.h"
#include "db/database.h"
#include "db/transaction.h"
#include "platform/base/ascii.h"
#include "platform/base/format.h"
#include "platform/base/log.h"
#include "platform/base/unix_time.h"
#include "platform/base/utf8.h"
#include "services/passwords/password_hash.h"
#include "stores/users/oauth_identities.h"
#include "stores/users/user_reads.h"
#include "stores/users/user_writes.h"

namespace vt::accounts {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

constexpr int kMaxUsernameRunes = 32;
constexpr int kUsernameTries = 80;

bool isNameChar(char32_t r) {
  return (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') || (r >= '0' && r <= '9') || r == '_';
}

std::string trimUnderscores(std::string_view s) {
  while (s.starts_with('_')) s.remove_prefix(1);
  while (s.ends_with('_')) s.remove_suffix(1);
  return std::string(s);
}

Result<std::string> randomUsername() {
  auto token = randomURLToken(8);
  if (!token) return std::unexpected(token.error());
  return "u" + *token;
}

// Only an address the provider has verified may open an existing account, and never an
// administrator's: a provider account must not be able to take over the site.
Result<std::optional<stores::UserRecord>> findTrustedEmailAccount(Database& db, const Config& config,
                                                                  const OAuthClaims& claims) {
  if (!config.oauth2 || !config.oauth2->trustEmailLink || claims.Email.empty() || !claims.EmailVerified) {
    return std::nullopt;
  }
  auto account = stores::readActiveUserByEmail(db, lowerAscii(claims.Email));
  if (account && *account && (*account)->administrator()) return std::nullopt;
  return account;
}

// Fills an empty nickname with the default and takes over the provider's user name when it is
// usable. A missing or inactive account, a name under 3 characters after sanitizing, an unchanged
// name and a taken name all count as success and leave the user name as it is.
Status syncProfileFromIdP(Database& db, int64_t userID, std::string_view preferred) {
  auto account = stores::readUserByID(db, userID);
  if (!account) return std::unexpected(account.error());
  if (!*account || !(*account)->active()) return {};
  const int64_t now = unixNow();
  if (utf8::trimmedCopy((*account)->nickname).empty()) {
    if (auto set = stores::updateNickname(db, userID, defaultDisplayNickname(), now); !set) return set;
  }
  std::string candidate = oauthSanitizeUsername(utf8::trimSpace(preferred));
  if (utf8::runeCount(candidate) < 3 || candidate == (*account)->username) return {};
  auto taken = stores::usernameTaken(db, candidate, userID);
  if (!taken) return std::unexpected(taken.error());
  if (*taken) return {};
  return stores::updateUsername(db, userID, candidate, now);
}

// The refresh is best effort: the account is already known, so a failure does not stop the sign-in
// and is logged only in debug mode. The account is read again because the refresh may have renamed
// it; if that read fails, the earlier name stands.
ResolvedAccount syncAndReturn(Database& db, const Config& config, const stores::UserRecord& account,
                              const OAuthClaims& claims) {
  ResolvedAccount out{account.id, account.username};
  if (auto st = syncProfileFromIdP(db, out.id, claims.PreferredUsername); !st && config.app.debug) {
    logf("[oauth] sync profile uid=%lld: %s", static_cast<long long>(out.id), st.error().message.c_str());
  }
  auto synced = stores::readUserByID(db, out.id);
  if (synced && *synced && (*synced)->active()) out.username = (*synced)->username;
  return out;
}

// Name, secret and hash are prepared before the transaction opens, so that hashing does not
// prolong it. User and identity are inserted in one transaction, so a failed link leaves no
// account behind.
Result<ResolvedAccount> createLinkedAccount(Database& db, const std::string& provider, const OAuthClaims& claims,
                                            std::string_view clientIP) {
  auto username = oauthEnsureUsername(db, oauthPickUsername(claims.PreferredUsername, claims.Email));
  if (!username) return std::unexpected(username.error());
  auto secret = randomURLToken(28);
  if (!secret) return std::unexpected(secret.error());
  // Nobody knows this password, so the account cannot use the local sign-in form.
  auto hash = HashPassword("oauth:" + *secret);
  if (!hash) return std::unexpected(hash.error());

  const int64_t now = unixNow();
  const std::string_view email = utf8::trimSpace(claims.Email);
  int64_t newID = 0;
  Status created = withTransaction(db, [&](Transaction& tx) -> Status {
    auto id = stores::insertUser(
        tx, stores::NewUser{.groupID = kDefaultGroupID,
                            .username = *username,
                            .email = email.empty() ? std::nullopt : std::optional<std::string>(std::string(email)),
                            .nickname = defaultDisplayNickname(),
                            .passwordHash = *hash,
                            .ip = std::string(clientIP),
                            .now = now});
    if (!id) return std::unexpected(id.error());
    // The identity row is written with this id, so an insert that yields no positive id has to
    // fail here.
    if (*id <= 0) return fail("lastInsertId");
    newID = *id;
    return stores::insertIdentity(tx, provider, claims.Sub, newID, now);
  });
  if (!created) return std::unexpected(created.error());
  return ResolvedAccount{newID, *username};
}

}  // namespace

// Each character outside the allowed set becomes one underscore, then repeats are reduced and the
// ends trimmed: "José.M" turns into "Jos__M" and then "Jos_M". A name written wholly in Chinese
// characters ends up empty, so callers must cope with an empty or very short result.
std::string oauthSanitizeUsername(std::string_view name) {
  std::string replaced;
  std::string_view rest = utf8::trimSpace(name);
  while (!rest.empty()) {
    utf8::Decoded d = utf8::decode(rest);
    replaced += isNameChar(d.rune) ? static_cast<char>(d.rune) : '_';
    rest.remove_prefix(d.size);
  }
  std::string collapsed;
  for (size_t i = 0; i < replaced.size(); ++i) {
    collapsed += replaced[i];
    // Pairs are merged, not whole runs: two underscores become one, three or four become two.
    if (replaced[i] == '_' && i + 1 < replaced.size() && replaced[i + 1] == '_') ++i;  // one pass: "__" -> "_"
  }
  std::string trimmed = trimUnderscores(collapsed);
  // The text is ASCII by now, so bytes equal characters and the cut splits none. It may leave an
  // underscore at the new end, hence the second trim.
  if (trimmed.size() > kMaxUsernameRunes) trimmed.resize(kMaxUsernameRunes);
  return trimUnderscores(trimmed);
}

// A source counts only if at least 3 characters survive sanitizing; a local part of mei.lin gives
// "mei_lin". An empty result means the random token failed, and oauthEnsureUsername then draws
// again and reports the error.
std::string oauthPickUsername(std::string_view preferred, std::string_view email) {
  std::string fromName = oauthSanitizeUsername(preferred);
  if (fromName.size() > 2) return fromName;
  if (!email.empty()) {
    std::string fromEmail = oauthSanitizeUsername(email.substr(0, email.find('@')));
    if (fromEmail.size() > 2) return fromEmail;
  }
  return randomUsername().value_or("");
}

Result<std::string> oauthEnsureUsername(SqlRunner& db, std::string_view candidate) {
  std::string base(candidate);
  if (utf8::runeCount(base) < 3) {
    auto random = randomUsername();
    if (!random) return std::unexpected(random.error());
    base = *random;
  }
  // Try 0 is the plain base, tries 1 to 79 append _1 to _79. The base is shortened to make room:
  // with "_12" it keeps 32 - 3 = 29 characters, so the whole stays within 32.
  for (int k = 0; k < kUsernameTries; ++k) {
    std::string name = base;
    if (k > 0) {
      std::string suffix = "_" + std::to_string(k);
      size_t keep = std::max<size_t>(3, kMaxUsernameRunes - suffix.size());
      name = std::string(utf8::truncateRunes(base, keep)) + suffix;
    }
    auto taken = stores::usernameTaken(db, name);
    if (!taken) return std::unexpected(taken.error());
    if (!*taken) return name;
  }
  return fail("oauth username exhausted");
}

Result<ResolvedAccount> oauthFindOrCreateUser(Database& db, const Config& config, const OAuthClaims& claims,
                                              std::string_view clientIP) {
  const std::string provider = config.oauth2 ? config.oauth2->ProviderOrDefault() : OAuth2Config{}.ProviderOrDefault();

  // The link is asked first, so a user whose address or name changed at the provider still reaches
  // the same account.
  auto linked = stores::readLinkedActiveUser(db, provider, claims.Sub);
  if (!linked) return std::unexpected(linked.error());
  if (*linked) return syncAndReturn(db, config, **linked, claims);

  auto byEmail = findTrustedEmailAccount(db, config, claims);
  if (!byEmail) return std::unexpected(byEmail.error());
  if (*byEmail) {
    if (auto link = stores::insertIdentity(db, provider, claims.Sub, (*byEmail)->id, unixNow()); !link) {
      return std::unexpected(link.error());
    }
    return syncAndReturn(db, config, **byEmail, claims);
  }

  return createLinkedAccount(db, provider, claims, clientIP);
}

// An error means the store failed, a non-empty code that the link was refused. Linking a subject
// the user already owns succeeds without a write, so the flow can be repeated.
Result<std::string> oauthLinkForUser(Database& db, const Config& config, int64_t userID, const OAuthClaims& claims) {
  if (userID <= 0 || utf8::trimSpace(claims.Sub).empty()) return "oauth_failed";
  const std::string provider = config.oauth2 ? config.oauth2->ProviderOrDefault() : OAuth2Config{}.ProviderOrDefault();

  auto owner = stores::readIdentityOwner(db, provider, claims.Sub);
  if (!owner) return std::unexpected(owner.error());
  if (*owner) return **owner == userID ? "" : "oauth_subject_taken";

  // The subject is free at this point, but a user who already has another subject of this provider
  // is refused; the existing link is not replaced.
  auto existing = stores::hasIdentity(db, userID, provider);
  if (!existing) return std::unexpected(existing.error());
  if (*existing) return "oauth_already_linked";

  if (Status inserted = stores::insertIdentity(db, provider, claims.Sub, userID, unixNow()); !inserted) {
    return std::unexpected(inserted.error());
  }
  return "";
}

}  // namespace vt::accounts
