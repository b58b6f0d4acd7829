// Writes the stored client's asset table: every file under the web root but
// hidden ones, Brotli-compressed at the highest quality, as a C++ source file.
//
//   kelvra-asset-table OUTPUT.cpp WEB_ROOT FILE...

#include <brotli/encode.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/asset_lookup.hpp"

namespace {

// One stored file: its served path, its Brotli bytes and its uncompressed length.
struct Entry {
  std::string path;
  std::string compressed;
  std::size_t size;
};

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string compress(const std::string& bytes) {
  std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  // A bound of 0 means Brotli cannot bound an input this large, so a guessed size is allocated
  // instead; if compression then fails, it throws.
  std::string out(size == 0 ? bytes.size() + 1024 : size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                             &size, reinterpret_cast<std::uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli could not compress a file");
  }
  out.resize(size);
  return out;
}

// A string literal that compilers read fast: printable bytes as they are,
// the rest as three-digit octal escapes, which never run into what follows.
std::string literal(const std::string& bytes) {
  std::string text = "\"";
  std::size_t line = 0;
  for (unsigned char byte : bytes) {
    // '?' is escaped too, so no two question marks can form a trigraph.
    if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\' && byte != '?') {
      text.push_back(static_cast<char>(byte));
      line += 1;
    } else {
      // Always three octal digits, so a following digit is never read into the escape; for
      // example, 0x0A becomes \012 and 0xFF becomes \377.
      const char octal[5] = {'\\', static_cast<char>('0' + (byte >> 6)),
                             static_cast<char>('0' + ((byte >> 3) & 7)),
                             static_cast<char>('0' + (byte & 7)), '\0'};
      text += octal;
      line += 4;
    }
    // Past 120 columns the literal is closed and reopened on a new line. Adjacent literals join,
    // and a break only falls between whole bytes or escapes.
    if (line >= 120) {
      text += "\"\n    \"";
      line = 0;
    }
  }
  return text + "\"";
}

// For example, root web and file web/js/app.js give /js/app.js, with forward slashes on any
// platform.
std::string served_path(const std::filesystem::path& root, const std::filesystem::path& file) {
  return "/" + std::filesystem::relative(file, root).generic_string();
}

void write_table(const std::filesystem::path& output, const std::vector<Entry>& entries) {
  std::ostringstream out;
  out << "// Generated from web/ at build time.\n"
         "#include \"core/asset_table.hpp\"\n\n"
         "namespace kelvra_desktop {\nnamespace {\n\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Each array is sized by its literal, terminating zero included, so the table records the
    // compressed length explicitly.
    out << "constexpr char kAsset" << i << "[] =\n    " << literal(entries[i].compressed) << ";\n";
  }
  out << "\nconstexpr StoredAsset kAssets[] = {\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    out << "    {" << literal(entries[i].path) << ", {kAsset" << i << ", "
        << entries[i].compressed.size() << "}, " << entries[i].size << "},\n";
  }
  // A C++ array cannot be empty, so an empty tree gets one blank element while the count passed on
  // stays 0.
  if (entries.empty()) out << "    {\"\", {}, 0},\n";
  out << "};\n\n}  // namespace\n\n"
         "AssetTable stored_assets() { return AssetTable(kAssets, "
      << entries.size() << "); }\n\n}  // namespace kelvra_desktop\n";
  std::ofstream file(output, std::ios::binary);
  file << out.str();
  if (!file) throw std::runtime_error("cannot write " + output.string());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: kelvra-asset-table OUTPUT.cpp WEB_ROOT FILE...\n";
    return 2;
  }
  try {
    const std::filesystem::path root = argv[2];
    std::vector<Entry> entries;
    for (int i = 3; i < argc; ++i) {
      std::string path = served_path(root, argv[i]);
      // Uses the same is_hidden_path as the core lookup code, so the table leaves out exactly what
      // the lookup treats as hidden.
      if (kelvra_desktop::is_hidden_path(path)) continue;
      const std::string bytes = read_file(argv[i]);
      entries.push_back({std::move(path), compress(bytes), bytes.size()});
    }
    // Sorted by path whatever the argument order; the stored-assets test expects this order.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.path < b.path; });
    write_table(argv[1], entries);
  } catch (const std::exception& error) {
    // Any read, compress or write failure ends here with status 1; usage errors return 2.
    std::cerr << "kelvra-asset-table: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
