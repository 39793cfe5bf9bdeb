#pragma once

// Window elements are laid out in twips, 15 to a logical pixel; Qt scales logical pixels
// for high-density screens.

#include <QFont>
#include <QFontDatabase>
#include <QRect>
#include <QSize>

namespace Twips {

constexpr int toPixels(int twips)
{
    return (twips + 7) / 15;
}

inline QSize size(int w, int h)
{
    return {toPixels(w), toPixels(h)};
}

inline QRect rect(int x, int y, int w, int h)
{
    return {toPixels(x), toPixels(y), toPixels(w), toPixels(h)};
}

// A font of the given Chinese face where the system has it, else a CJK face that renders
// the same characters.
inline QFont chineseFont(const QString& family, double points)
{
    QFont font;
    font.setFamilies({family, QStringLiteral("Noto Serif CJK SC"),
                      QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Zen Hei")});
    font.setPointSizeF(points);
    return font;
}

} // namespace Twips
