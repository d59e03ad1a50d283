#pragma once
// The fixed list of keyed site settings the settings screen edits, their sections, and the
// conversions of the two byte-count settings shown in MiB.
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"

namespace vt::sitesettings {

struct adminCfgMeta {
  std::string Key;
  std::string Kind;  // "string", "boolean", "number" or "select_user_groups"
  std::string Label;
  std::string Hint;  // a blank built-in hint shows no hint
  std::string SectionID;

  // The config_type written for the row.
  std::string storeType() const { return Kind == "select_user_groups" ? "number" : Kind; }
};

struct adminCfgSectionView {
  std::string ID;
  std::string Title;
  std::vector<adminCfgMeta> Items;
};

// The section ids in display order.
const std::vector<std::string>& adminCfgSections();
// The settings in display and save order.
const std::vector<adminCfgMeta>& adminCfgCatalog();

// Whether the key is stored in bytes and edited in MiB.
bool isMiBConfigKey(std::string_view key);

// The label and hint in the current locale.
adminCfgMeta localizeAdminCfgMeta(const adminCfgMeta& meta);
// Non-empty sections in section order, rows in catalogue order, localised.
std::vector<adminCfgSectionView> buildAdminConfigSections(const std::vector<adminCfgMeta>& catalog);

// "52428800" -> "50", "1500000" -> "1.43"; blank and non-numeric text unchanged.
std::string bytesCfgToMiBDisplay(std::string_view bytes);
// "1,5" -> "1572864"; the translated reason when the text is blank, not a number, negative or too large.
Result<std::string> miBPostToBytesCfg(std::string_view mib);

}  // namespace vt::sitesettings
