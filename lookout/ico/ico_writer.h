// Writes an image as a Windows icon file (.ico): one 32-bit image with its alpha channel and the
// 1-bit transparency mask that older readers use.
#pragma once

#include <QByteArray>
#include <QImage>

// The icon file's bytes; the image is taken at its size (at most 256 by 256).
QByteArray ico_file_bytes(const QImage& image);
