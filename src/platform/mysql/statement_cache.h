#pragma once
// The prepared statements of one connection, keyed by their SQL text, least recently used evicted
// first (internal to the mysql layer).
#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/mysql/statement.h"

namespace vt::mysql {

class StatementCache {
 public:
  explicit StatementCache(std::size_t capacity) : capacity_(capacity) {}

  // The statement prepared for this text, now the most recently used; null when none is kept.
  Statement* find(std::string_view sql);
  // Keeps the statement as the most recently used, closing the least recently used one beyond
  // the capacity (with a capacity of 0 the statement is closed at once).
  void keep(std::string_view sql, std::unique_ptr<Statement> statement);
  void erase(std::string_view sql);
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::string sql;
    std::unique_ptr<Statement> statement;
  };
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Order = std::list<Entry>;

  std::size_t capacity_;
  Order entries_;  // most recently used first
  std::unordered_map<std::string_view, Order::iterator, TextHash, std::equal_to<>> index_;
};

}  // namespace vt::mysql
