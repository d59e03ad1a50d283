#pragma once
// One searcher over one xdb file, in one of three modes: 0 reads everything from the file,
// 1 keeps the vector index in memory, 2 keeps the whole file in memory (and opens nothing).
#include <memory>
#include <string>
#include <string_view>

#include "services/ipgeo/xdb_file.h"

namespace vt::services::xdb {

class Searcher {
 public:
  // vectorIndex or content may be null; both are shared read-only with the loader.
  static Result<std::unique_ptr<Searcher>> create(const IpFamily& family, const std::string& path,
                                                  std::shared_ptr<const Bytes> vectorIndex,
                                                  std::shared_ptr<const Bytes> content);

  // The region text, empty when the address lies in no range.
  Result<std::string> Search(std::string_view ipText) const;
  Result<std::string> SearchBytes(ByteView ip) const;
  void Close() { file_.close(); }

  const IpFamily& family() const { return family_; }

 private:
  Searcher(const IpFamily& family, File file, std::shared_ptr<const Bytes> vectorIndex,
           std::shared_ptr<const Bytes> content)
      : family_(family), file_(std::move(file)), vectorIndex_(std::move(vectorIndex)), content_(std::move(content)) {}

  Status read(std::uint64_t offset, std::span<std::uint8_t> out) const;

  const IpFamily& family_;
  File file_;
  std::shared_ptr<const Bytes> vectorIndex_;
  std::shared_ptr<const Bytes> content_;
};

}  // namespace vt::services::xdb
