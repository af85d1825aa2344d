#include "lookout/ico/ico_writer.h"

#include <QtEndian>

#include <cstdint>

namespace {

void put16(QByteArray& out, std::uint16_t value) {
  char bytes[2];
  qToLittleEndian(value, bytes);
  out.append(bytes, 2);
}

void put32(QByteArray& out, std::uint32_t value) {
  char bytes[4];
  qToLittleEndian(value, bytes);
  out.append(bytes, 4);
}

}  // namespace

QByteArray ico_file_bytes(const QImage& source) {
  const QImage image = source.convertToFormat(QImage::Format_ARGB32);
  const int width = image.width();
  const int height = image.height();
  const int mask_row = ((width + 31) / 32) * 4;  // 1 bit per pixel, rows padded to 32 bits
  const std::uint32_t image_bytes = static_cast<std::uint32_t>(width * height * 4 + mask_row * height);
  constexpr std::uint32_t k_info_header = 40;

  QByteArray out;
  // ICONDIR: reserved, type 1 (icon), one image.
  put16(out, 0);
  put16(out, 1);
  put16(out, 1);
  // ICONDIRENTRY: 0 stands for 256.
  out.append(static_cast<char>(width & 0xff));
  out.append(static_cast<char>(height & 0xff));
  out.append('\0');  // no palette
  out.append('\0');
  put16(out, 1);   // planes
  put16(out, 32);  // bits per pixel
  put32(out, k_info_header + image_bytes);
  put32(out, 6 + 16);  // the image follows the one entry
  // BITMAPINFOHEADER: the height counts the colour rows and the mask rows.
  put32(out, k_info_header);
  put32(out, static_cast<std::uint32_t>(width));
  put32(out, static_cast<std::uint32_t>(height * 2));
  put16(out, 1);
  put16(out, 32);
  put32(out, 0);  // uncompressed
  put32(out, image_bytes);
  put32(out, 0);
  put32(out, 0);
  put32(out, 0);
  put32(out, 0);
  // Rows bottom-up; ARGB32 lies in memory as B, G, R, A, the order the file wants.
  for (int y = height - 1; y >= 0; --y) {
    out.append(reinterpret_cast<const char*>(image.constScanLine(y)), width * 4);
  }
  for (int y = height - 1; y >= 0; --y) {
    QByteArray row(mask_row, '\0');
    for (int x = 0; x < width; ++x) {
      if (qAlpha(image.pixel(x, y)) == 0) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
    }
    out.append(row);
  }
  return out;
}
