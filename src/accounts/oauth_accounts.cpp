#include "accounts/oauth_accounts.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <optional>

#include "accounts/account_rules.h"
#include "accounts/random_text.h"
#include "db/convert.h"
#include "db/database.h"
#include "db/transaction.h"
#include "platform/base/format.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "services/passwords/password_hash.h"

namespace vt {

namespace {

constexpr int kMaxUsernameRunes = 32;
constexpr int kUsernameTries = 80;

int64_t nowUnix() { return static_cast<int64_t>(std::time(nullptr)); }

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

std::optional<Row> findLinkedAccount(Database& db, const std::string& provider, const std::string& subject) {
  auto row = db.GetRowPrepared(
      "SELECT u.id, u.username FROM vt_oauth_identities o JOIN vt_users u ON u.id = o.user_id "
      "WHERE o.provider = ? AND o.subject = ? AND u.status = 1",
      {provider, subject});
  return row ? *row : std::nullopt;
}

// Only an address the provider has verified may open an existing account, and never an
// administrator's: a provider account must not be able to take over the site.
std::optional<Row> findTrustedEmailAccount(Database& db, const Config& config, const OAuthClaims& claims) {
  if (!config.oauth2 || !config.oauth2->trustEmailLink || claims.Email.empty() || !claims.EmailVerified) {
    return std::nullopt;
  }
  std::string email;
  for (char c : claims.Email) email += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto row = db.GetRowPrepared(
      "SELECT id, username, role FROM vt_users WHERE status = 1 AND email IS NOT NULL AND LOWER(TRIM(email)) = ? "
      "ORDER BY id",
      {email});
  if (!row || !*row || toInt64((**row).at("role")) == 1) return std::nullopt;
  return *row;
}

Status syncProfileFromIdP(Database& db, int64_t userID, std::string_view preferred) {
  auto row = db.GetRowPrepared("SELECT username, nickname FROM vt_users WHERE id = ? AND status = 1", {userID});
  if (!row) return std::unexpected(row.error());
  if (!*row) return {};
  const int64_t now = nowUnix();
  if (utf8::trimmedCopy(toString((**row).at("nickname"))).empty()) {
    auto set = db.UpdatePrepared("UPDATE vt_users SET nickname = ?, updated_at = ? WHERE id = ?",
                                 {defaultDisplayNickname(), now, userID});
    if (!set) return std::unexpected(set.error());
  }
  std::string candidate = oauthSanitizeUsername(utf8::trimSpace(preferred));
  if (utf8::runeCount(candidate) < 3 || candidate == toString((**row).at("username"))) return {};
  auto taken = db.GetOnePrepared("SELECT id FROM vt_users WHERE username = ? AND id <> ? LIMIT 1", {candidate, userID});
  if (!taken) return std::unexpected(taken.error());
  if (!taken->isNull()) return {};
  auto renamed = db.UpdatePrepared("UPDATE vt_users SET username = ?, updated_at = ? WHERE id = ?",
                                   {candidate, now, userID});
  if (!renamed) return std::unexpected(renamed.error());
  return {};
}

ResolvedAccount syncAndReturn(Database& db, const Config& config, const Row& account, const OAuthClaims& claims) {
  ResolvedAccount out{toInt64(account.at("id")), toString(account.at("username"))};
  if (auto st = syncProfileFromIdP(db, out.id, claims.PreferredUsername); !st && config.app.debug) {
    logf("[oauth] sync profile uid=%lld: %s", static_cast<long long>(out.id), st.error().message.c_str());
  }
  auto name = db.GetOnePrepared("SELECT username FROM vt_users WHERE id = ? AND status = 1 LIMIT 1", {out.id});
  if (name && !name->isNull()) out.username = toString(*name);
  return out;
}

Result<ResolvedAccount> createLinkedAccount(Database& db, const std::string& provider, const OAuthClaims& claims,
                                            std::string_view clientIP) {
  auto username = oauthEnsureUsername(oauthPickUsername(claims.PreferredUsername, claims.Email));
  if (!username) return std::unexpected(username.error());
  auto secret = randomURLToken(28);
  if (!secret) return std::unexpected(secret.error());
  // Nobody knows this password, so the account cannot use the local sign-in form.
  auto hash = HashPassword("oauth:" + *secret);
  if (!hash) return std::unexpected(hash.error());

  const int64_t now = nowUnix();
  const std::string_view email = utf8::trimSpace(claims.Email);
  int64_t newID = 0;
  Status created = withTransaction(db, [&](Transaction& tx) -> Status {
    auto id = tx.InsertPrepared(
        "INSERT INTO vt_users (group_id, username, email, nickname, password, role, status, reg_ip, last_ip, "
        "reg_time, last_time, created_at, updated_at) VALUES (?, ?, ?, ?, ?, 0, 1, ?, ?, ?, ?, ?, ?)",
        {kDefaultGroupID, *username, email.empty() ? Value() : Value(email), defaultDisplayNickname(), *hash,
         std::string(clientIP), std::string(clientIP), now, now, now, now});
    if (!id || *id <= 0) return fail("lastInsertId");
    newID = *id;
    auto link = tx.InsertPrepared(
        "INSERT INTO vt_oauth_identities (provider, subject, user_id, created_at) VALUES (?, ?, ?, ?)",
        {provider, claims.Sub, newID, now});
    if (!link) return std::unexpected(link.error());
    return {};
  });
  if (!created) return std::unexpected(created.error());
  return ResolvedAccount{newID, *username};
}

}  // namespace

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
    if (replaced[i] == '_' && i + 1 < replaced.size() && replaced[i + 1] == '_') ++i;  // one pass: "__" -> "_"
  }
  std::string trimmed = trimUnderscores(collapsed);
  if (trimmed.size() > kMaxUsernameRunes) trimmed.resize(kMaxUsernameRunes);
  return trimUnderscores(trimmed);
}

std::string oauthPickUsername(std::string_view preferred, std::string_view email) {
  std::string fromName = oauthSanitizeUsername(preferred);
  if (fromName.size() > 2) return fromName;
  if (!email.empty()) {
    std::string fromEmail = oauthSanitizeUsername(email.substr(0, email.find('@')));
    if (fromEmail.size() > 2) return fromEmail;
  }
  return randomUsername().value_or("");
}

Result<std::string> oauthEnsureUsername(std::string_view candidate) {
  std::string base(candidate);
  if (utf8::runeCount(base) < 3) {
    auto random = randomUsername();
    if (!random) return std::unexpected(random.error());
    base = *random;
  }
  std::shared_ptr<Database> db = GetDB();
  if (!db) return fail("db nil");
  for (int k = 0; k < kUsernameTries; ++k) {
    std::string name = base;
    if (k > 0) {
      std::string suffix = "_" + std::to_string(k);
      size_t keep = std::max<size_t>(3, kMaxUsernameRunes - suffix.size());
      name = std::string(utf8::truncateRunes(base, keep)) + suffix;
    }
    auto taken = db->GetOnePrepared("SELECT id FROM vt_users WHERE username = ? LIMIT 1", {name});
    if (!taken || taken->isNull()) return name;
  }
  return fail("oauth username exhausted");
}

Result<ResolvedAccount> oauthFindOrCreateUser(const Config& config, const OAuthClaims& claims,
                                              std::string_view clientIP) {
  std::shared_ptr<Database> db = GetDB();
  if (!db) return fail("db nil");
  const std::string provider = config.oauth2 ? config.oauth2->ProviderOrDefault() : OAuth2Config{}.ProviderOrDefault();

  if (auto linked = findLinkedAccount(*db, provider, claims.Sub)) return syncAndReturn(*db, config, *linked, claims);

  if (auto byEmail = findTrustedEmailAccount(*db, config, claims)) {
    auto link = db->InsertPrepared(
        "INSERT INTO vt_oauth_identities (provider, subject, user_id, created_at) VALUES (?, ?, ?, ?)",
        {provider, claims.Sub, toInt64(byEmail->at("id")), nowUnix()});
    if (!link) return std::unexpected(link.error());
    return syncAndReturn(*db, config, *byEmail, claims);
  }

  return createLinkedAccount(*db, provider, claims, clientIP);
}

std::string oauthLinkForUser(const Config& config, int64_t userID, const OAuthClaims& claims) {
  if (userID <= 0 || utf8::trimSpace(claims.Sub).empty()) return "oauth_failed";
  std::shared_ptr<Database> db = GetDB();
  if (!db) return "oauth_failed";
  const std::string provider = config.oauth2 ? config.oauth2->ProviderOrDefault() : OAuth2Config{}.ProviderOrDefault();

  auto owner = db->GetOnePrepared("SELECT user_id FROM vt_oauth_identities WHERE provider = ? AND subject = ? LIMIT 1",
                                  {provider, claims.Sub});
  if (!owner) return "oauth_failed";
  if (!owner->isNull()) return toInt64(*owner) == userID ? "" : "oauth_subject_taken";

  auto existing = db->GetOnePrepared("SELECT id FROM vt_oauth_identities WHERE user_id = ? AND provider = ? LIMIT 1",
                                     {userID, provider});
  if (!existing) return "oauth_failed";
  if (!existing->isNull()) return "oauth_already_linked";

  auto inserted = db->InsertPrepared(
      "INSERT INTO vt_oauth_identities (provider, subject, user_id, created_at) VALUES (?, ?, ?, ?)",
      {provider, claims.Sub, userID, nowUnix()});
  return inserted ? "" : "oauth_failed";
}

}  // namespace vt
