/*
 * Each function runs its prepared statements on the runner it is given and hands the runner's
 * outcome back, keeping no state of its own. None opens a transaction, so a caller that creates a
 * group and then copies rights into it must itself see to it that both steps stand or fall
 * together.
 */
#include "stores/groups/group_writes.h"

#include "stores/shared/write_status.h"

namespace vt::stores {

using namespace vt::db;

// A new row gets the same time in created_at and updated_at.
Result<int64_t> insertGroup(SqlRunner& db, std::string_view slug, const GroupFields& fields, int64_t now) {
  return db.InsertPrepared(
      "INSERT INTO vt_groups (slug, name, description, categories_scope_mode, status, sort_order, created_at, "
      "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      {Value(slug), fields.name, fields.description, static_cast<int64_t>(fields.scope),
       static_cast<int64_t>(fields.status), fields.sortOrder, now, now});
}

// One INSERT ... SELECT, so no rights pass through the program: with groupID 7 and fromGroupID 2,
// a source row (2, 5) yields (7, 5). A source without rights adds nothing.
Status copyGroupPermissions(SqlRunner& db, int64_t groupID, int64_t fromGroupID) {
  return writeStatus(db.InsertPrepared(
      "INSERT INTO vt_group_permissions (group_id, permission_id) SELECT ?, permission_id FROM vt_group_permissions "
      "WHERE group_id = ?",
      {groupID, fromGroupID}));
}

// The slug and created_at are not in the SET list, so an edit leaves them as they were inserted.
Result<int64_t> updateGroup(SqlRunner& db, int64_t id, const GroupFields& fields, int64_t now) {
  return db.UpdatePrepared(
      "UPDATE vt_groups SET name = ?, description = ?, categories_scope_mode = ?, status = ?, sort_order = ?, "
      "updated_at = ? WHERE id = ?",
      {fields.name, fields.description, static_cast<int64_t>(fields.scope), static_cast<int64_t>(fields.status),
       fields.sortOrder, now, id});
}

Result<int64_t> deleteGroup(SqlRunner& db, int64_t id) {
  for (const char* sql : {"DELETE FROM vt_group_permissions WHERE group_id = ?",
                          "DELETE FROM vt_group_category_acl WHERE group_id = ?"}) {
    // The first failure returns at once, before the group row itself is touched.
    if (auto removed = db.DeletePrepared(sql, {id}); !removed) return removed;
  }
  return db.DeletePrepared("DELETE FROM vt_groups WHERE id = ?", {id});
}

}  // namespace vt::stores
