#pragma once
// Files from disk: one file, or a directory tree under a URL prefix. Directories are never listed
// nor searched for an index page; they answer 404 like missing files.
#include <string>

#include "platform/http/handler.h"

namespace vt::http {

// Serves the files below root for request paths that begin with prefix (which is stripped);
// dot segments cannot climb above root, symbolic links are followed.
Handler fileServer(std::string prefix, std::string root);

// Answers with one file: content type by extension or sniffed, Last-Modified, If-Modified-Since
// (304), If-Unmodified-Since (412), If-Range and a single byte range (206, or 416 when unsatisfiable).
// The body is streamed from disk by the server.
void serveFile(const Request& req, Response& res, const std::string& path);

}  // namespace vt::http
