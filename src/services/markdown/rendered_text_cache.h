#pragma once
// Renderings of texts that pages show on every view, each made once per text. Keyed by the text
// itself, so an edited text is a new entry and none is ever stale; bounded by the bytes held,
// least recently used dropped first.
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vt::markdown {

class RenderedTextCache {
 public:
  explicit RenderedTextCache(std::size_t maxBytes) : maxBytes_(maxBytes) {}

  // The rendering of `source` (the whole text, or the start of a text of `sourceSize` bytes) in
  // the given variant, made by make() when not held.
  template <typename Make>
  std::string get(int variant, std::size_t sourceSize, std::string_view source, Make make) {
    const Key key{variant, sourceSize, source};
    {
      std::lock_guard lock(mu_);
      if (auto it = index_.find(key); it != index_.end()) {
        order_.splice(order_.begin(), order_, it->second);
        return it->second->rendered;
      }
    }
    std::string value = make();
    std::lock_guard lock(mu_);
    if (index_.contains(key)) return value;
    order_.push_front(Entry{variant, sourceSize, std::string(source), value});
    const Entry& entry = order_.front();
    index_.emplace(Key{entry.variant, entry.sourceSize, entry.source}, order_.begin());
    bytes_ += entry.cost();
    while (bytes_ > maxBytes_ && order_.size() > 1) {
      const Entry& last = order_.back();
      bytes_ -= last.cost();
      index_.erase(Key{last.variant, last.sourceSize, last.source});
      order_.pop_back();
    }
    return value;
  }

 private:
  struct Entry {
    int variant;
    std::size_t sourceSize;  // of the whole text, of which `source` may be the start
    std::string source;
    std::string rendered;
    std::size_t cost() const { return source.size() + rendered.size() + 128; }
  };
  struct Key {
    int variant;
    std::size_t sourceSize;
    std::string_view source;  // the entry's own text once stored
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      return std::hash<std::string_view>{}(k.source) ^ (k.sourceSize * 0x9e3779b97f4a7c15ULL) ^
             static_cast<std::size_t>(k.variant);
    }
  };
  const std::size_t maxBytes_;
  std::mutex mu_;
  std::list<Entry> order_;  // most recently used first
  std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> index_;
  std::size_t bytes_ = 0;
};

}  // namespace vt::markdown
