#pragma once

// Window elements are laid out in twips, 15 to a logical pixel; Qt scales logical pixels
// for high-density screens.

#include "controls/ChineseFonts.h"

#include <QFont>
#include <QRect>
#include <QSize>
#include <QStringList>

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

// A font of the given Chinese face where the system has it, else the sans-serif face that
// every window uses for Chinese text.
inline QFont chineseFont(const QString& family, double points)
{
    QFont font;
    QStringList families{family};
    if (const QString sans = ChineseSansFamily(); !sans.isEmpty()) {
        families << sans;
    }
    font.setFamilies(families);
    font.setPointSizeF(points);
    return font;
}

} // namespace Twips
