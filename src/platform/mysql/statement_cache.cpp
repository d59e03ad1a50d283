/*
 * Keeps statements in a list ordered by last use and finds them through a map whose keys view the
 * list entries' text, so a key must be erased before its entry.
 */
#include "platform/mysql/statement_cache.h"

namespace vt::mysql {

Statement* StatementCache::find(std::string_view sql) {
  auto it = index_.find(sql);
  if (it == index_.end()) return nullptr;
  // Relinks the node without invalidating the iterator in index_.
  entries_.splice(entries_.begin(), entries_, it->second);
  return it->second->statement.get();
}

void StatementCache::keep(std::string_view sql, std::unique_ptr<Statement> statement) {
  if (capacity_ == 0) return;
  // A text kept again replaces its old entry, closing that statement.
  erase(sql);
  while (entries_.size() >= capacity_) {
    index_.erase(entries_.back().sql);
    entries_.pop_back();
  }
  entries_.push_front(Entry{std::string(sql), std::move(statement)});
  // The key views the entry's own text, which a list node never moves.
  index_.emplace(entries_.front().sql, entries_.begin());
}

void StatementCache::erase(std::string_view sql) {
  auto it = index_.find(sql);
  if (it == index_.end()) return;
  Order::iterator entry = it->second;
  index_.erase(it);
  entries_.erase(entry);
}

}  // namespace vt::mysql
