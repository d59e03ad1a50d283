/*
 * Makes up default display names and derives the sign-in and registration modes from the OAuth2
 * settings, both through one shared decision.
 */
#include "accounts/account_rules.h"

#include <cstdio>
#include <ctime>

#include "accounts/random_text.h"

namespace vt::accounts {

using namespace vt::core;

std::string defaultDisplayNickname() {
  static constexpr std::string_view alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789abcdefghjkmnpqrstuvwxyz";
  auto bytes = randomBytes(6);
  if (!bytes) {
    // The last six digits of the clock, zero-padded: calls within one second get the same name.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%06lld", static_cast<long long>(std::time(nullptr) % 1000000));
    return std::string("User") + digits;
  }
  std::string name = "User";
  // The alphabet has 55 characters, so byte 60 gives index 5, "F".
  for (unsigned char b : *bytes) name += alphabet[b % alphabet.size()];
  return name;
}

namespace {

AuthMode modeOf(const Config* config, bool localDisabled) {
  // Without a ready provider the local form stays, even if the settings disable it.
  if (!config || !config->OAuth2Ready()) return AuthMode::LocalOnly;
  return localDisabled ? AuthMode::SSOOnly : AuthMode::Hybrid;
}

}  // namespace

AuthMode loginMode(const Config* config) {
  return modeOf(config, config && DisableLocalLoginEffective(config->oauth2));
}

AuthMode registerMode(const Config* config) {
  return modeOf(config, config && DisableLocalRegisterEffective(config->oauth2));
}

}  // namespace vt::accounts
