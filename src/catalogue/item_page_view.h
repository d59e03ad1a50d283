#pragma once
// The public item page as its reads fill it, and its template values.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/value.h"
#include "services/downloads/download_views.h"
#include "stores/dicts/dict_rows.h"
#include "stores/items/item_record.h"
#include "stores/votes/vote_rows.h"

namespace vt::catalogue {

struct ItemPageView {
  stores::ItemRecord item;
  std::string locale;
  bool signedIn = false;
  bool preview = false;  // an administrator's look at an unpublished item
  bool viewerIsOwner = false;
  bool showAuthorStrip = false;  // another member's published item: the author's follow strip
  bool followingAuthor = false;
  List screens;                                          // ready screenshots in order, each with its URL
  List related, tags;                                    // as the page's list readers give them
  Value comments;                                        // a list, from itemCommentViews
  std::vector<stores::DictEntry> categories, databases;  // the shown dictionary entries
  std::string langDisplay, langFilterURL, osDisplay;
  services::downloads::PublicDownloadRowViews downloads;
  int64_t archiveFileID = 0;
  std::string archiveIndexStatus;
  stores::VoteFlags votes;
  bool favorite = false;
  bool uploadOn = false;  // the object store is set up
  bool downloadNeedsLogin = false;
  bool hasPaidOrder = false;
  std::string videoURL;  // empty: no video of the item's own
  std::string author;
};

// The page's Data mapping. A download is offered only when a row has a mirror or a ready file,
// the visitor is signed in where the site asks for it, and a paid item has the visitor's paid
// order; the first screenshot is the sharing image.
Map publicItemPageData(const ItemPageView& view);

}  // namespace vt::catalogue
