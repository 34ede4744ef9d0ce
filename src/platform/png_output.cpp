#include "platform/png_output.h"

#include <png.h>

#include <cstdio>
#include <memory>

#include "quirvale/error.h"

namespace quirvale {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

[[noreturn]] void writeFailed(const std::filesystem::path& path) {
  throw WriteError(" Cannot write the diagram image " + path.string());
}

}  // namespace

namespace {

// Writes the image of `scaler` into `file`; false when libpng reports an
// error (it does so by longjmp: no object with a destructor is created
// between the setjmp and the end of the writing).
bool writeImage(RasterScaler& scaler, std::FILE* file) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  // Every index comes from the 16-colour palette (the raster keeps colours
  // modulo 16): libpng need not check each pixel against the palette.
  png_set_check_for_invalid_index(png, 0);
  png_set_IHDR(png, info, kPngWidth, kPngHeight, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[16];
  for (int k = 0; k < 16; ++k) {
    palette[k].red = kEgaPalette[k].r;
    palette[k].green = kEgaPalette[k].g;
    palette[k].blue = kEgaPalette[k].b;
  }
  png_set_PLTE(png, info, palette, 16);
  png_write_info(png, info);
  for (int y = 0; y < kPngHeight; ++y) png_write_row(png, scaler.row(y));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

void writePng(const RasterScreen& screen, const std::filesystem::path& path,
              const std::filesystem::path& shownName) {
  RasterScaler scaler(screen, kPngWidth, kPngHeight);
  const std::filesystem::path& shown = shownName.empty() ? path : shownName;

  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) writeFailed(shown);
  if (!writeImage(scaler, file.get())) {
    file.reset();
    std::error_code ec;
    std::filesystem::remove(path, ec);
    writeFailed(shown);
  }
  if (std::fflush(file.get()) != 0 || std::ferror(file.get())) writeFailed(shown);
  if (std::fclose(file.release()) != 0) writeFailed(shown);
}

}  // namespace quirvale
