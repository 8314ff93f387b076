// PNG files as frames: the test pages, the fakes' frames and kvx's pictures.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "scan/frame.hpp"

namespace kv::scan {

// Any PNG (grey, palette, RGB, with or without alpha, 8 or 16 bits) as a BGRA frame with alpha
// 255 in every pixel, as every frame producer hands it out.
std::expected<CapturedFrame, std::string> read_png_frame(const std::filesystem::path& path);

// Writes the frame's colours as an 8-bit RGB PNG (alpha is left out).
std::expected<void, std::string> write_png_frame(const std::filesystem::path& path, const CapturedFrame& frame);

}  // namespace kv::scan
