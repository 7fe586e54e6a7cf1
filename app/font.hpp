// The one font of the window's texts, chosen once per process, and the character width the
// boxes, the path field and the output text are sized in.
#pragma once

#include <QFont>

namespace zn::app {

inline constexpr const char* PREFERRED_FONT_FAMILY = "BIZ UDゴシック";
// The best Japanese UI font of a system without the preferred one (fonts-noto-cjk).
inline constexpr const char* FALLBACK_FONT_FAMILY = "Noto Sans CJK JP";
inline constexpr int FONT_POINT_SIZE = 11;
// Width of the two boxes, the path field and the output text, in characters.
inline constexpr int WIDTH = 80;

// The preferred family when the system has it, else the fallback family, else the
// application's default family; always FONT_POINT_SIZE points. Needs a QApplication; the
// choice made at the first call holds for the life of the process.
const QFont& window_font();

// WIDTH characters of window_font() in pixels, a character measured as the advance of "0".
int text_width_pixels();

}  // namespace zn::app
