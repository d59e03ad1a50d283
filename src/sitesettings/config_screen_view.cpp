#include "sitesettings/config_screen_view.h"

#include <charconv>

#include "core/i18n/translate.h"
#include "core/view/view_values.h"

namespace vt::sitesettings {

using namespace vt::core;

namespace {

Value metaValue(const adminCfgMeta& meta) {
  return Map{{"Key", meta.Key},
             {"Kind", meta.Kind},
             {"Label", meta.Label},
             {"Hint", meta.Hint},
             {"SectionID", meta.SectionID}};
}

Value sectionValue(const adminCfgSectionView& section) {
  return Map{{"ID", section.ID}, {"Title", section.Title}, {"Items", listOf(section.Items, metaValue)}};
}

// The keys are lower case here, unlike in the other converters, and the template has to use them
// in that form.
Value groupValue(const GroupChoiceView& group) {
  return Map{{"id", group.id}, {"name", group.name}, {"slug", group.slug}, {"status", group.status}};
}

Value languagePackValue(const LanguagePackInfo& pack) {
  return Map{
      {"Code", pack.Code}, {"NativeName", pack.NativeName}, {"FlagIconURL", pack.FlagIconURL}, {"Active", pack.Active}};
}

}  // namespace

void addOrphanGroup(std::vector<GroupChoiceView>& groups, std::string_view stored) {
  if (stored.empty()) return;
  for (const GroupChoiceView& group : groups) {
    if (std::to_string(group.id) == stored) return;
  }
  int64_t id = 0;
  auto [end, ec] = std::from_chars(stored.data(), stored.data() + stored.size(), id);
  // Trailing text such as "9x" makes the value unusable as an id, and no choice is added.
  if (ec != std::errc() || end != stored.data() + stored.size()) return;
  // With groups 1 and 2 listed and "9" stored, the order becomes 9, 1, 2. The status is not given
  // and stays 0.
  groups.insert(groups.begin(),
                {.id = id, .name = T("handlers.admin_config.orphan_group_name"), .slug = std::string(stored)});
}

// "Meta" carries the catalogue with the labels it came with, while "Sections" carries the same
// rows translated and grouped.
Map configScreenData(const ConfigScreenView& view) {
  return Map{
      {"Active", "config"},
      {"Cfgs", Map(view.display.begin(), view.display.end())},
      {"Meta", listOf(view.catalog, metaValue)},
      {"Sections", listOf(buildAdminConfigSections(view.catalog), sectionValue)},
      {"Groups", listOf(view.groups, groupValue)},
      {"Flash", view.flash},
      {"FooterShowDevVersion", true},
      {"LanguageDefault", view.languageDefault},
      {"LanguageAllowSwitch", view.languageAllowSwitch},
      {"LanguagePacks", listOf(view.languagePacks, languagePackValue)},
  };
}

}  // namespace vt::sitesettings
