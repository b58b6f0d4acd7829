/*
 * Builds a test asset table from path/content pairs, sorted by path, with each content
 * Brotli-compressed and its uncompressed size kept.
 */
#include "test_table.hpp"

#include <brotli/encode.h>

#include <algorithm>

namespace kelvra_desktop::testing {
namespace {

std::string compress(const std::string& bytes) {
  // Brotli's bound plus headroom; size goes in as the buffer's capacity and comes back as the
  // number of bytes written.
  std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size()) + 16;
  std::string out(size, '\0');
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                        bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                        reinterpret_cast<std::uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

}  // namespace

TestTable::TestTable(std::vector<std::pair<std::string, std::string>> files) {
  std::sort(files.begin(), files.end());
  std::vector<std::size_t> sizes;
  for (auto& [path, content] : files) {
    sizes.push_back(content.size());
    files_.emplace_back(path, compress(content));
  }
  // Entries are made only once files_ no longer grows, so the strings they are built from stay
  // where they are.
  for (std::size_t i = 0; i < files_.size(); ++i) {
    entries_.push_back({files_[i].first, files_[i].second, sizes[i]});
  }
}

}  // namespace kelvra_desktop::testing
