#pragma once
// Normalisation rules of the site and user-panel logo settings, applied at every load and by
// the back-office logo screen before it saves.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/config/config.h"

namespace vt::core {

inline constexpr std::string_view kDefaultLogoIconColor = "#002fa7";

std::string NormalizeLogoType(std::string_view type);  // "image" or "text"
std::string NormalizeLogoIcon(std::string_view entry);
std::string NormalizeLogoIconColor(std::string_view color);
std::string NormalizeLogoTextColor(std::string_view color);
std::string NormalizeLogoIconShape(std::string_view shape);
int64_t ParseLogoSizeInt(std::string_view text, int64_t fallback);
int64_t ClampLogoIconSize(int64_t size);  // 16..48, 0 or less gives 28
int64_t ClampLogoFontSize(int64_t size);  // 12..36, 0 or less gives 16
// The accepted image address (managed upload or http(s) URL), or empty text.
std::string NormalizeLogoImageURL(std::string_view url);
bool isManagedLogoFilename(std::string_view name);
bool IsSiteLogoURL(std::string_view url);

bool UserLogoConfigured(const AppConfig& app);

struct LogoFields {
  std::string type;  // "text" or "image"
  std::string image;
  std::string icon;
  std::string iconColor;
  std::string iconShape;
  int64_t iconSize = 0;
  int64_t fontSize = 0;
  std::string textColor;

  bool operator==(const LogoFields&) const = default;
};
// The user-panel logo when any of its fields is set, else the site logo.
LogoFields EffectiveUserLogo(const AppConfig& app);

void NormalizeAppLogoFields(AppConfig& app);

}  // namespace vt::core
