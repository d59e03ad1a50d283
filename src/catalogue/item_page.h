#pragma once
// The public item page, under its reference address /soft/{ref} and its numeric address
// /item/{id}. Published items are shown to everybody; an administrator may preview any other.
#include <cstdint>

#include "platform/http/handler.h"

namespace vt::catalogue {

void HandlePublicSoftItem(http::Request& req, http::Response& res);  // GET /soft/{ref}
void HandlePublicItem(http::Request& req, http::Response& res);      // GET /item/{id}

void servePublishedItemDetail(http::Response& res, const http::Request& req, int64_t itemID);

}  // namespace vt::catalogue
