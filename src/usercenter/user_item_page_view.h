#pragma once
// The owner's view of one item as its handler builds it, and its template values.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/value.h"
#include "stores/dicts/dict_rows.h"
#include "stores/items/item_record.h"

namespace vt::usercenter {

struct ScreenshotView {
  int64_t sortOrder = 0;
  std::string objectKey;
  std::string fileStatus;
  std::string previewURL;  // empty until the file is ready and the store has a public address
};

struct ItemTagView {
  std::string tag;  // as shown
  std::string key;
  int64_t publishedCount = 0;  // published items with the tag
};

struct UserItemPageView {
  stores::ItemRecord item;
  std::vector<stores::DictEntry> categories, databases;
  std::vector<ScreenshotView> screenshots;
  List downloadRows;  // the download form's prefilled rows
  std::vector<ItemTagView> tags;
  std::string detailMarkdown;  // trimmed
  bool pending = false;        // waiting for review
  bool saved = false;          // back from a save
  bool canDeleteOwn = false;
};

// The page's own data. The detail is rendered here; the note on tag counts shows only right
// after a save of a pending item that has tags, since its tags count once it is published.
Map userItemPageData(const UserItemPageView& view);

}  // namespace vt::usercenter
