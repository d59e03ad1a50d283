#pragma once
// The article audit screens as their handlers build them, and their template values.
#include <string>
#include <string_view>

#include "admin/admin_list_view.h"
#include "platform/base/value.h"
#include "stores/articles/article_record.h"

namespace vt::admin {

struct ArticleAuditListView {
  AdminList<stores::ArticleEntry> articles;
  std::string filterStatus, query;
  bool decided = false;  // back from a decision
};

// The list's fields, FilterStatus and Query; after a decision, Flash says it was made. Each row
// links to its audit screen.
Map articleAuditListData(const ArticleAuditListView& view);

struct ArticleAuditDetailView {
  stores::ArticleEntry entry;
  List tags;              // as the tag service gives them
  std::string errorCode;  // the outcome code the screen was sent back with
};

// Article, Body, CanDecide (only while the article waits for a decision) and Error (the message
// of a known outcome code, else empty).
Map articleAuditDetailData(const ArticleAuditDetailView& view);

std::string articleAuditPath(int64_t id);

}  // namespace vt::admin
