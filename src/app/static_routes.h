#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "core/config/config_store.h"
#include "db/database.h"
#include "platform/http/router.h"

namespace vt {

// The static trees of both run modes; an empty root serves the relative directories. The favicon
// is the one `config` names.
Status registerStaticRoutes(http::Router& router, const std::string& projectRoot, core::ConfigSource config);
// The same for the installed site on db: the favicon the page settings name, read as the pages
// read them (kept, and renewed by the write that changes them).
Status registerSiteStaticRoutes(http::Router& router, const std::string& projectRoot, std::shared_ptr<db::Database> db);

// A GET or HEAD of a file those routes serve (by the escaped path).
bool isStaticFileRequest(std::string_view method, std::string_view rawPath);
// Those of them the server answers on its I/O threads, so that files never wait behind pages:
// the trees' files, which wait on nothing but the local disk. Not the favicon, which reads the
// page settings from the database (kept, and renewed by the write that changes them).
bool isFileOnDiskRequest(std::string_view method, std::string_view rawPath);

// Sends the static-file requests straight to `files` and everything else to `pages`: a file is the
// same for every visitor, so it takes no locale (and sets no locale cookie), session or database.
http::Handler filesBesidePages(http::Handler files, http::Handler pages);

}  // namespace vt
