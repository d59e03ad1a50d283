#pragma once
// A row of vt_config: one site setting edited in the back office.
#include <string>

namespace vt::stores {

struct SettingRecord {
  std::string key;
  std::string value;  // a NULL value reads as ""
  std::string type;
  std::string description;
};

}  // namespace vt::stores
