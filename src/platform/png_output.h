// The graphics screen written as a PNG image.
#pragma once

#include <filesystem>

#include "platform/raster_screen.h"

namespace quirvale {

// Size of the written image [pixels]: the raster scaled to the 4:3 shape of
// the original screen, columns doubled and rows scaled by 960 / 350.
inline constexpr int kPngWidth = 1280;
inline constexpr int kPngHeight = 960;

// Writes `screen`, scaled by scaleRaster to kPngWidth x kPngHeight, as an
// 8-bit palette PNG with the EGA palette. Throws WriteError naming the file
// (`shownName` when given: the name a temporary file stands for) when it
// cannot be written.
void writePng(const RasterScreen& screen, const std::filesystem::path& path,
              const std::filesystem::path& shownName = {});

}  // namespace quirvale
