// Writes a picture as an uncompressed PNG file (stored deflate blocks), so a
// test can save what a window shows without any image library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace va::test {

// `pixels` holds height rows of width pixels, top row first, each pixel
// blue, green, red and one unused byte (a 32-bit DIB). False if the file
// cannot be written.
bool writePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& pixels);

}  // namespace va::test
