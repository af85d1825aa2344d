// The console's toolbar, tree and list icons, drawn rather than shipped as artwork: 16 by 16,
// one per file of the program's "./ico/" folder.
#pragma once

#include <QImage>
#include <QString>

#include <vector>

struct Console_Icon {
  QString file;  // "menu.ico", ...
  QImage image;
};

std::vector<Console_Icon> draw_console_icons();
