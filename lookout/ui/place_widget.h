// place: the console's panes lay their controls out at fixed pixels, as edges within the
// parent (right and bottom are one past the last pixel), and follow only the parent's size.
#pragma once

#include <QWidget>

inline void place(QWidget* widget, int left, int top, int right, int bottom) {
  widget->setGeometry(left, top, right - left, bottom - top);
}
