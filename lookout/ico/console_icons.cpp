/*
 * Paints the console's icons in code and returns them paired with their file names. `draw`
 * prepares a transparent image and a painter, then runs one icon's lambda on it. The lambdas
 * combine shared shapes (arrow, folder, page, film strip, disc) with details of their own. Later
 * shapes cover earlier ones, and the shapes leave their pen and brush set, so the order of calls
 * within a lambda matters.
 */
#include "lookout/ico/console_icons.h"

#include <QPainter>
#include <QPainterPath>

#include <functional>

namespace {

// The shapes use absolute coordinates for this size; another value would enlarge or crop the
// canvas without scaling them.
constexpr int k_size = 16;

QImage draw(const std::function<void(QPainter&)>& paint) {
  QImage image(k_size, k_size, QImage::Format_ARGB32);
  // A new QImage has uninitialised pixels. Those left unpainted keep alpha 0, which
  // `ico_file_bytes` turns into mask bits.
  image.fill(Qt::transparent);
  QPainter p(&image);
  // With antialiasing, a pen of width 1 centred on 1.5 covers exactly the pixel from 1 to 2. This
  // is why the outlines lie on half coordinates; on whole ones they would blur over two pixels.
  p.setRenderHint(QPainter::Antialiasing);
  paint(p);
  return image;
}

const QColor k_blue(49, 106, 197);
const QColor k_green(46, 160, 67);
const QColor k_red(207, 34, 46);
const QColor k_folder(240, 190, 60);
const QColor k_outline(90, 90, 90);

// Symmetric about x = 8: the head spans 2 to 14 and the shaft 5.5 to 10.5. The outline is the fill
// colour at 1/1.3 of its brightness.
void arrow_up(QPainter& p, const QColor& colour) {
  QPainterPath path;
  path.moveTo(8, 1.5);
  path.lineTo(14, 8);
  path.lineTo(10.5, 8);
  path.lineTo(10.5, 14.5);
  path.lineTo(5.5, 14.5);
  path.lineTo(5.5, 8);
  path.lineTo(2, 8);
  path.closeSubpath();
  p.setPen(QPen(colour.darker(130), 1));
  p.setBrush(colour);
  p.drawPath(path);
}

void folder(QPainter& p) {
  p.setPen(QPen(k_folder.darker(150), 1));
  p.setBrush(k_folder.darker(110));
  // The tab goes first: it reaches down to y = 6.5 and the body, starting at y = 5, covers its
  // lower part.
  p.drawRoundedRect(QRectF(1.5, 3.5, 6, 3), 1, 1);
  p.setBrush(k_folder);
  p.drawRoundedRect(QRectF(1.5, 5, 13, 9.5), 1, 1);
}

void document(QPainter& p) {
  QPainterPath page;
  page.moveTo(3.5, 1.5);
  page.lineTo(10, 1.5);
  page.lineTo(13.5, 5);
  page.lineTo(13.5, 14.5);
  page.lineTo(3.5, 14.5);
  page.closeSubpath();
  p.setPen(QPen(k_outline, 1));
  p.setBrush(Qt::white);
  p.drawPath(page);
  // The page outline cuts the corner from (10, 1.5) to (13.5, 5); these two lines meet at (10, 5)
  // and complete the folded corner.
  p.drawLine(QPointF(10, 1.5), QPointF(10, 5));
  p.drawLine(QPointF(10, 5), QPointF(13.5, 5));
}

void film(QPainter& p, const QRectF& r) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(50, 50, 60));
  p.drawRect(r);
  p.setBrush(Qt::white);
  // A hole is drawn only if its full width fits. For the strip from x = 1 to 15 they start at 2,
  // 5, 8 and 11; one at 14 would end at 15.5. The narrower strip from 5 to 14 gets three, at 6, 9
  // and 12.
  for (qreal x = r.left() + 1; x + 1.5 <= r.right(); x += 3) {
    p.drawRect(QRectF(x, r.top() + 0.8, 1.5, 1.2));
    // The hole is 1.2 high, so starting 2 above the bottom leaves the same 0.8 margin as at the
    // top.
    p.drawRect(QRectF(x, r.bottom() - 2, 1.5, 1.2));
  }
}

// Centred on (8, 8); with its pen it spans 1 to 15. Callers set their own pen and brush before
// drawing a sign on it.
void disc(QPainter& p, const QColor& colour) {
  p.setPen(QPen(colour.darker(140), 1));
  p.setBrush(colour);
  p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
}

}  // namespace

// Each icon has its own image and painter, so no pen or brush carries over from one to the next.
std::vector<Console_Icon> draw_console_icons() {
  std::vector<Console_Icon> icons;
  icons.push_back({"menu.ico", draw([](QPainter& p) {
                     p.setPen(QPen(k_outline, 2, Qt::SolidLine, Qt::RoundCap));
                     for (int y : {4, 8, 12}) p.drawLine(3, y, 13, y);
                   })});
  icons.push_back({"domain.ico", draw([](QPainter& p) {
                     p.setPen(QPen(k_blue, 1.2));
                     p.setBrush(QColor(220, 235, 255));
                     p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
                     p.setBrush(Qt::NoBrush);
                     // Shares its top and bottom points with the outer circle and reads as two
                     // meridians of a globe.
                     p.drawEllipse(QRectF(5, 1.5, 6, 13));
                     p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
                     p.drawLine(QPointF(8, 1.5), QPointF(8, 14.5));
                   })});
  icons.push_back({"upload_port.ico", draw([](QPainter& p) {
                     arrow_up(p, k_green);
                     p.setPen(QPen(k_outline, 1.5));
                     // Drawn after the arrow, so the bar, 14.25 to 15.75 high on the canvas,
                     // covers the foot of the shaft.
                     p.drawLine(QPointF(2, 15), QPointF(14, 15));
                   })});
  icons.push_back({"service_start.ico", draw([](QPainter& p) {
                     disc(p, k_green);
                     p.setPen(Qt::NoPen);
                     p.setBrush(Qt::white);
                     // The corners average to (8, 8), so the triangle looks centred on the disc
                     // although its box runs from x = 6 to 12.
                     p.drawPolygon(QPolygonF({QPointF(6, 4.5), QPointF(12, 8), QPointF(6, 11.5)}));
                   })});
  icons.push_back({"service_stop.ico", draw([](QPainter& p) {
                     disc(p, k_red);
                     p.setPen(Qt::NoPen);
                     p.setBrush(Qt::white);
                     p.drawRect(QRectF(5, 5, 6, 6));
                   })});
  icons.push_back({"movie_root.ico", draw([](QPainter& p) { film(p, QRectF(1, 3, 14, 10)); })});
  icons.push_back({"movie_path.ico", draw([](QPainter& p) {
                     folder(p);
                     // Must follow the folder, whose body would otherwise hide the strip.
                     film(p, QRectF(5, 8, 9, 6));
                   })});
  icons.push_back({"add_node.ico", draw([](QPainter& p) {
                     disc(p, k_green);
                     p.setPen(QPen(Qt::white, 2));
                     p.drawLine(QPointF(8, 4.5), QPointF(8, 11.5));
                     p.drawLine(QPointF(4.5, 8), QPointF(11.5, 8));
                   })});
  icons.push_back({"up.ico", draw([](QPainter& p) { arrow_up(p, k_blue); })});
  icons.push_back({"export.ico", draw([](QPainter& p) {
                     document(p);
                     p.setPen(QPen(k_blue, 1.8));
                     // The shaft and both barbs end at (11.5, 10), which forms the arrow's tip.
                     p.drawLine(QPointF(5.5, 10), QPointF(11.5, 10));
                     p.drawLine(QPointF(9, 7.5), QPointF(11.5, 10));
                     p.drawLine(QPointF(9, 12.5), QPointF(11.5, 10));
                   })});
  icons.push_back({"publish_all.ico", draw([](QPainter& p) {
                     document(p);
                     p.setPen(QPen(k_green, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                     p.setBrush(Qt::NoBrush);
                     p.drawPolyline(QPolygonF({QPointF(5.5, 9), QPointF(7.5, 11.5), QPointF(11.5, 6.5)}));
                   })});
  icons.push_back({"refresh.ico", draw([](QPainter& p) {
                     p.setPen(QPen(k_green, 2, Qt::SolidLine, Qt::RoundCap));
                     p.setBrush(Qt::NoBrush);
                     // Qt counts arc angles in sixteenths of a degree, counter-clockwise from
                     // three o'clock. The arc runs from 60 to 330 degrees and leaves a quarter
                     // open at the right.
                     p.drawArc(QRectF(3, 3, 10, 10), 60 * 16, 270 * 16);
                     p.setPen(Qt::NoPen);
                     p.setBrush(k_green);
                     // Covers the arc's start: at 60 degrees on a radius of 5 around (8, 8) that
                     // is about (10.5, 3.7), inside this triangle.
                     p.drawPolygon(QPolygonF({QPointF(9, 0.5), QPointF(14, 3.5), QPointF(9, 6.5)}));
                   })});
  icons.push_back({"folder.ico", draw([](QPainter& p) { folder(p); })});
  icons.push_back({"file.ico", draw([](QPainter& p) { document(p); })});
  icons.push_back({"lookout.ico", draw([](QPainter& p) {
                     p.setPen(Qt::NoPen);
                     p.setBrush(k_blue);
                     p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
                     p.setBrush(Qt::white);
                     p.drawEllipse(QRectF(2.5, 4.5, 11, 7));
                     p.setBrush(k_blue.darker(150));
                     // The pupil's centre is (8, 7.5), half a pixel above that of the white
                     // ellipse.
                     p.drawEllipse(QRectF(5.5, 5, 5, 5));
                   })});
  return icons;
}
