#pragma once
// The settings screen as its handler builds it, and its template values.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/i18n/site_language.h"
#include "platform/base/value.h"
#include "sitesettings/config_catalog.h"

namespace vt::sitesettings {

// Each catalogue key's text as the form shows it (MiB keys in MiB).
using ConfigDisplayTexts = std::map<std::string, std::string, std::less<>>;

struct GroupChoiceView {
  int64_t id = 0;
  std::string name;
  std::string slug;
  int64_t status = 0;
};

struct ConfigScreenView {
  ConfigDisplayTexts display;
  std::vector<adminCfgMeta> catalog;
  std::vector<GroupChoiceView> groups;
  std::string flash;
  std::string languageDefault;
  bool languageAllowSwitch = false;
  std::vector<core::LanguagePackInfo> languagePacks;
};

// The stored default group, named as a missing group and put first, when no listed group has
// that id, so that a save keeps it; nothing for a blank or non-numeric value.
void addOrphanGroup(std::vector<GroupChoiceView>& groups, std::string_view stored);

Map configScreenData(const ConfigScreenView& view);

}  // namespace vt::sitesettings
