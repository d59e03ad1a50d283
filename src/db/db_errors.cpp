/*
 * Recognises a missing table or column purely by searching the error's message text.
 */
#include "db/db_errors.h"

#include <string>
#include <string_view>

#include "platform/base/ascii.h"

namespace vt::db {

bool voteDBFeatureErr(const Error* err) {
  if (!err) return false;
  // The needles must stay lower-case to match this.
  std::string text = lowerAscii(err->message);
  for (std::string_view needle : {"1146", "1054", "doesn't exist", "unknown column", "unknown table"}) {
    if (text.find(needle) != std::string::npos) return true;
  }
  return false;
}

}  // namespace vt::db
