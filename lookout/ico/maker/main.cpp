// Writes the console's icons into the folder given as the only argument.
#include "lookout/ico/console_icons.h"
#include "lookout/ico/ico_writer.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <cstdio>

// Draws the icons in memory and saves each through a QSaveFile, so a target file is replaced only
// once its commit succeeds. Wrong usage exits with 2; the first folder or file that fails exits
// with 1, and icons already committed stay in place.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  if (!QDir().mkpath(folder)) return 1;
  for (const Console_Icon& icon : draw_console_icons()) {
    QSaveFile file(QDir(folder).filePath(icon.file));
    if (!file.open(QIODevice::WriteOnly) || file.write(ico_file_bytes(icon.image)) < 0 || !file.commit()) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
      return 1;
    }
  }
  return 0;
}
