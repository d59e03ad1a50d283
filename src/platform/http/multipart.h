#pragma once
// multipart/form-data bodies, held in memory like every request body.
#include <string_view>
#include <vector>

#include "platform/http/request.h"

namespace vt::http {

struct MultipartForm {
  Values values;                    // parts without a file name
  std::vector<UploadedFile> files;  // parts with one; the name keeps only its last path element
};

// Parts up to the first malformed one are kept, as a browser's form data is never malformed
// and a broken upload has nothing better to offer.
MultipartForm parseMultipart(std::string_view body, std::string_view boundary);

}  // namespace vt::http
