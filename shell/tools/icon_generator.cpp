// Draws the application's bundle icons from the mark: PNGs at 32, 128 and
// 256 pixels, and the same images in an .ico and an .icns container.
//
//   kelvra-icons MARK.svg OUTPUT_DIR

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::string;

// Rasterises the SVG at size by size through gdk-pixbuf and encodes it as PNG in memory. A load or
// encode failure throws with GError's message when there is one.
Bytes render_png(const char* svg, int size) {
  GError* error = nullptr;
  GdkPixbuf* image = gdk_pixbuf_new_from_file_at_size(svg, size, size, &error);
  if (image == nullptr) throw std::runtime_error(error ? error->message : "cannot draw the mark");
  gchar* buffer = nullptr;
  gsize length = 0;
  const gboolean saved = gdk_pixbuf_save_to_buffer(image, &buffer, &length, "png", &error, nullptr);
  g_object_unref(image);
  if (!saved) throw std::runtime_error(error ? error->message : "cannot encode a PNG");
  Bytes png(buffer, length);
  g_free(buffer);
  return png;
}

// Writes the low bytes of value, least significant first; put_le(out, 0x0102, 2) appends 02 01.
void put_le(Bytes& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

void put_be32(Bytes& out, std::uint32_t value) {
  for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<char>(value >> shift));
}

struct Image {
  int size;
  Bytes png;
};

// ICONDIR, one ICONDIRENTRY per image, then the PNG data; 256 is written as 0.
Bytes ico(const std::vector<Image>& images) {
  Bytes out;
  // The header holds a reserved zero, type 1 for an icon, then the image count.
  put_le(out, 0, 2);
  put_le(out, 1, 2);
  put_le(out, static_cast<std::uint32_t>(images.size()), 2);
  // Image data starts after the 6-byte header and one 16-byte entry per image, which is 54 for
  // three images.
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
  for (const Image& image : images) {
    // Width and height are one byte each, so 256 is stored as 0.
    out.push_back(static_cast<char>(image.size >= 256 ? 0 : image.size));
    out.push_back(static_cast<char>(image.size >= 256 ? 0 : image.size));
    put_le(out, 0, 2);   // no palette, reserved
    put_le(out, 1, 2);   // colour planes
    put_le(out, 32, 2);  // bits per pixel
    put_le(out, static_cast<std::uint32_t>(image.png.size()), 4);
    put_le(out, offset, 4);
    // Each PNG follows the last, in entry order: 54, then 54 plus the 32-pixel PNG's length, and
    // so on.
    offset += static_cast<std::uint32_t>(image.png.size());
  }
  for (const Image& image : images) out += image.png;
  return out;
}

// "icns", the total length, then typed PNG entries: ic11 32 px, ic07 128 px,
// ic08 256 px.
Bytes icns(const std::vector<Image>& images) {
  Bytes entries;
  for (const Image& image : images) {
    // Any size other than 32 or 128 is tagged ic08.
    const char* type = image.size == 32 ? "ic11" : image.size == 128 ? "ic07" : "ic08";
    entries.append(type, 4);
    // Each entry's length counts its own 8-byte type and length fields.
    put_be32(entries, static_cast<std::uint32_t>(image.png.size() + 8));
    entries += image.png;
  }
  Bytes out("icns");
  // The file length likewise counts the 8-byte header.
  put_be32(out, static_cast<std::uint32_t>(entries.size() + 8));
  return out + entries;
}

void write(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary);
  file << bytes;
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
  // Takes exactly the mark and the output directory; any failure below is reported and returns 1.
  if (argc != 3) {
    std::cerr << "usage: kelvra-icons MARK.svg OUTPUT_DIR\n";
    return 2;
  }
  try {
    const std::filesystem::path out = argv[2];
    std::filesystem::create_directories(out);
    const std::vector<Image> images{{32, render_png(argv[1], 32)},
                                    {128, render_png(argv[1], 128)},
                                    {256, render_png(argv[1], 256)}};
    write(out / "32x32.png", images[0].png);
    write(out / "128x128.png", images[1].png);
    // The 256-pixel image serves as the doubled 128-pixel icon.
    write(out / "128x128@2x.png", images[2].png);
    write(out / "icon.ico", ico(images));
    write(out / "icon.icns", icns(images));
  } catch (const std::exception& error) {
    std::cerr << "kelvra-icons: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
