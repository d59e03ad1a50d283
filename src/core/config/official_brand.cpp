/*
 * Holds the product code and the hub origin that follows from it in one process-wide record.
 * SetOfficialBrand replaces both at start-up, and the accessors hand out references into the
 * record.
 */
#include "core/config/official_brand.h"

#include "core/brand/brand_settings.h"
#include "core/brand/brand_texts.h"
#include "core/brand/text_util.h"
#include "platform/base/utf8.h"

namespace vt::core {

namespace {

struct OfficialBrand {
  std::string productCode = GetProductCode();
  std::string hubURL = std::string(kMakerSiteURL);
};

OfficialBrand& officialBrand() {
  static OfficialBrand state;
  return state;
}

}  // namespace

void SetOfficialBrand(std::string_view productCode, std::string_view brandURL) {
  std::string code = lowerAscii(utf8::trimSpace(productCode));
  std::string url = withoutTrailingSlashes(utf8::trimSpace(brandURL));
  OfficialBrand& state = officialBrand();
  // A blank code keeps the one already recorded, and the hub is then worked out from the code in
  // effect.
  if (!code.empty()) state.productCode = code;
  state.hubURL = resolveOfficialHubByProduct(state.productCode, url);
}

const std::string& OfficialProductCode() { return officialBrand().productCode; }
const std::string& OfficialHubURL() { return officialBrand().hubURL; }

// A code such as "QU-1", or a brand URL containing the second brand's host, selects the second
// site; other input, blank included, selects the maker's.
std::string resolveOfficialHubByProduct(std::string_view productCode, std::string_view brandURL) {
  std::string code = lowerAscii(utf8::trimSpace(productCode));
  std::string url = lowerAscii(utf8::trimSpace(brandURL));
  // Only the two fixed origins qualify: a custom brand URL must never become the update source.
  if (code == "quenmira" || code.starts_with("qu") || url.find(lowerAscii(kSecondBrandSiteHost)) != std::string::npos)
    return std::string(kSecondBrandSiteURL);
  return std::string(kMakerSiteURL);
}

}  // namespace vt::core
