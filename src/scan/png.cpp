/*
 * Converts between PNG files and BGRA frames through libpng's simplified png_image API. Reading
 * opens the file, checks the picture's size, and then has libpng convert whatever format the file
 * holds into BGRA. Writing reorders each pixel's bytes into RGB and hands that buffer to libpng.
 */
#include "scan/png.hpp"

#include <png.h>

#include <limits>

namespace kv::scan {

namespace {

std::string png_error_text(const png_image& image) {
  return image.message[0] != '\0' ? std::string(image.message) : std::string("unknown libpng error");
}

// Frames this large would not fit a 32-bit pixel count of any screen; refused rather than allocated.
constexpr u64 max_frame_pixels = u64{1} << 28;

}  // namespace

std::expected<CapturedFrame, std::string> read_png_frame(const std::filesystem::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str()))
    return std::unexpected("cannot read " + path.string() + ": " + png_error_text(image));
  // Checked before the buffer is allocated; at the limit of 1<<28 pixels the BGRA buffer would
  // already be 1 GiB.
  if (u64{image.width} * image.height > max_frame_pixels) {
    png_image_free(&image);
    return std::unexpected("cannot read " + path.string() + ": picture too large");
  }
  // Set after the header has been read, so libpng converts the file's own format into this layout.
  image.format = PNG_FORMAT_BGRA;
  CapturedFrame frame;
  frame.width = image.width;
  frame.height = image.height;
  frame.pixels.resize(u64{image.width} * image.height * 4);
  // Row stride 0 means tightly packed rows of width times 4 bytes, matching the buffer size above.
  if (!png_image_finish_read(&image, nullptr, frame.pixels.data(), 0, nullptr))
    return std::unexpected("cannot read " + path.string() + ": " + png_error_text(image));
  // Byte 3 of each pixel is alpha, so every frame read has alpha 255 whatever the file holds.
  for (u64 i = 3; i < frame.pixels.size(); i += 4) frame.pixels[i] = 255;
  return frame;
}

std::expected<void, std::string> write_png_frame(const std::filesystem::path& path, const CapturedFrame& frame) {
  const u64 count = u64{frame.width} * frame.height;
  // The width bound keeps a row's byte count within png_int_32. An empty frame or a pixel buffer
  // too short for its size is refused.
  if (frame.width == 0 || frame.height == 0 || frame.pixels.size() < count * 4 ||
      frame.width > std::numeric_limits<png_int_32>::max() / 4)
    return std::unexpected("cannot write " + path.string() + ": no picture to write");
  std::vector<u8> rgb(count * 3);
  for (u64 i = 0; i < count; ++i) {
    // Frame bytes are B, G, R, A per pixel, so bytes 2, 1 and 0 give R, G and B.
    rgb[i * 3] = frame.pixels[i * 4 + 2];
    rgb[i * 3 + 1] = frame.pixels[i * 4 + 1];
    rgb[i * 3 + 2] = frame.pixels[i * 4];
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = frame.width;
  image.height = frame.height;
  image.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr))
    return std::unexpected("cannot write " + path.string() + ": " + png_error_text(image));
  return {};
}

}  // namespace kv::scan
