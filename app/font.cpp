/*
 * Picks the window font once, trying the preferred family, then the fallback family, then the
 * application's default, and sizes texts by the advance of "0".
 */
#include "font.hpp"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>

namespace zn::app {

namespace {

QFont choose_font() {
  const QStringList families = QFontDatabase::families();
  for (const char* family : {PREFERRED_FONT_FAMILY, FALLBACK_FONT_FAMILY}) {
    if (families.contains(QString::fromUtf8(family))) return QFont(QString::fromUtf8(family), FONT_POINT_SIZE);
  }
  QFont font = QGuiApplication::font();
  font.setPointSize(FONT_POINT_SIZE);
  return font;
}

}  // namespace

const QFont& window_font() {
  static const QFont font = choose_font();
  return font;
}

// For example, WIDTH 80 with a "0" advance of 9 pixels gives 720 pixels.
int text_width_pixels() { return WIDTH * QFontMetrics(window_font()).horizontalAdvance(QLatin1Char('0')); }

}  // namespace zn::app
