/*
 * Copies a window's pixels from the X server and encodes them as a PNG without an image or
 * compression library. CaptureWindowPng turns the pixels into rows of RGB bytes, StoredZlib wraps
 * these uncompressed, and Chunk frames each part with its length and CRC. The display is closed
 * before encoding starts, as the rows no longer depend on it.
 */
#include "launcher/support/x11_capture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <vector>

namespace pressor::test {

namespace {

uint32_t Crc32(const uint8_t* data, size_t n, uint32_t crc = 0) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  // Inverting on entry and exit lets a former result be passed as crc to continue over more data.
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  // Highest byte first, as PNG wants it: 0x01020304 is appended as 01 02 03 04.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void Chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
  // The length counts the data alone, while the CRC below also covers the four letters of the
  // type.
  Put32(png, static_cast<uint32_t>(data.size()));
  std::vector<uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  png.insert(png.end(), body.begin(), body.end());
  Put32(png, Crc32(body.data(), body.size()));
}

// A zlib stream of stored deflate blocks: no compression, no library.
std::vector<uint8_t> StoredZlib(const std::vector<uint8_t>& raw) {
  std::vector<uint8_t> z = {0x78, 0x01};
  size_t pos = 0;
  do {
    // A stored block's length has 16 bits, so 70000 bytes become a block of 65535 and a last one
    // of 4465. The loop tests at its end so that empty input still gets a final block.
    const size_t n = std::min<size_t>(65535, raw.size() - pos);
    const bool last = pos + n == raw.size();
    z.push_back(last ? 1 : 0);
    // The length goes low byte first, followed by its complement, unlike the checksum at the end
    // of the stream.
    z.push_back(static_cast<uint8_t>(n));
    z.push_back(static_cast<uint8_t>(n >> 8));
    z.push_back(static_cast<uint8_t>(~n));
    z.push_back(static_cast<uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + static_cast<long>(pos),
             raw.begin() + static_cast<long>(pos + n));
    pos += n;
  } while (pos < raw.size());
  // Adler-32 of the uncompressed bytes, which zlib readers check after unpacking.
  uint32_t a = 1, b = 0;
  for (uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  Put32(z, (b << 16) | a);
  return z;
}

int ShiftOf(unsigned long mask) {
  int shift = 0;
  // A zero mask has no lowest set bit and would loop forever without the first test; it gives 0.
  // The mask 0xFF0000 gives 16.
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

}  // namespace

std::string CaptureWindowPng(const std::string& display, unsigned long window,
                             const std::string& pngPath) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return "cannot open display " + display;
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(d, window, &attributes)) {
    XCloseDisplay(d);
    return "no such window";
  }
  XImage* image = XGetImage(d, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (!image) {
    XCloseDisplay(d);
    return "XGetImage failed";
  }
  const int w = image->width, h = image->height;
  const int rs = ShiftOf(image->red_mask), gs = ShiftOf(image->green_mask),
            bs = ShiftOf(image->blue_mask);
  std::vector<uint8_t> raw;
  raw.reserve(static_cast<size_t>(h) * (1 + 3 * static_cast<size_t>(w)));
  for (int y = 0; y < h; ++y) {
    raw.push_back(0);  // filter: none
    for (int x = 0; x < w; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      // With the mask 0xFF0000 the pixel 0x336699 gives 0x330000, shifted by 16 to 0x33.
      raw.push_back(static_cast<uint8_t>((p & image->red_mask) >> rs));
      raw.push_back(static_cast<uint8_t>((p & image->green_mask) >> gs));
      raw.push_back(static_cast<uint8_t>((p & image->blue_mask) >> bs));
    }
  }
  XDestroyImage(image);
  XCloseDisplay(d);

  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  Put32(header, static_cast<uint32_t>(w));
  Put32(header, static_cast<uint32_t>(h));
  // Eight bits per channel and colour type 2 (RGB), matching the three bytes per pixel above.
  header.insert(header.end(), {8, 2, 0, 0, 0});
  Chunk(png, "IHDR", header);
  Chunk(png, "IDAT", StoredZlib(raw));
  Chunk(png, "IEND", {});
  std::ofstream out(pngPath, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  // The stream remembers a failed open as well as a failed write, so one test covers both.
  return out ? "" : "cannot write " + pngPath;
}

}  // namespace pressor::test
