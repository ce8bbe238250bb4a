#pragma once

// What a rendered window shows, read from its pixels: the colour at a point, how much
// "ink" (anything but the background) lies where a text should be, and whether a line
// of a given colour is there. Header-only because it needs Qt Gui, which the core test
// support does not link.

#include <QColor>
#include <QHash>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <cstdlib>

namespace zorvane::test {

// The window as it is painted, one image pixel per widget pixel.
inline QImage picture_of(QWidget& widget)
{
    QImage image = widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    if (image.size() != widget.size())
        image = image.scaled(widget.size());
    return image;
}

// Where `child` lies in the picture of `window`.
inline QRect rect_in(const QWidget* child, const QWidget* window)
{
    return QRect(child->mapTo(window, QPoint(0, 0)), child->size());
}

// Within `tolerance` in each of red, green and blue.
inline bool near_colour(const QColor& a, const QColor& b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Pixels of `area` that are not the background: the glyphs of a text, a line, an icon.
inline int ink_in(const QImage& image, const QRect& area, const QColor& background, int tolerance = 40)
{
    int n = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            n += !near_colour(image.pixelColor(x, y), background, tolerance);
    }
    return n;
}

// An antialiased glyph or line blends its colour with the background but keeps its hue.
inline bool of_hue(const QColor& pixel, const QColor& colour)
{
    if (pixel.hsvSaturationF() < 0.35 || pixel.valueF() < 0.3)
        return false;
    const int d = std::abs(pixel.hsvHue() - colour.hsvHue());
    return std::min(d, 360 - d) <= 12;
}

// Pixels of `area` in the hue of a saturated colour (the red and green of the P&L).
inline int hue_pixels_in(const QImage& image, const QRect& area, const QColor& colour)
{
    int n = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            n += of_hue(image.pixelColor(x, y), colour);
    }
    return n;
}

// Pixels of `area` within `tolerance` of `colour`: text in an unsaturated colour.
inline int colour_pixels_in(const QImage& image, const QRect& area, const QColor& colour, int tolerance = 24)
{
    int n = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            n += near_colour(image.pixelColor(x, y), colour, tolerance);
    }
    return n;
}

// Pixels of `area` that show `colour` laid over `background` with at least `coverage`
// (0 to 1) of its strength: the antialiased strokes of a text or a line in that colour.
inline int blended_pixels_in(const QImage& image, const QRect& area, const QColor& colour, const QColor& background,
                             double coverage, int tolerance = 24)
{
    const double dr = colour.red() - background.red();
    const double dg = colour.green() - background.green();
    const double db = colour.blue() - background.blue();
    const double span = dr * dr + dg * dg + db * db;
    if (span < 1)
        return 0;
    int n = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor p = image.pixelColor(x, y);
            const double pr = p.red() - background.red();
            const double pg = p.green() - background.green();
            const double pb = p.blue() - background.blue();
            const double a = (pr * dr + pg * dg + pb * db) / span;
            const double er = pr - a * dr;
            const double eg = pg - a * dg;
            const double eb = pb - a * db;
            n += a >= coverage && a <= 1.2 && er * er + eg * eg + eb * eb <= double(tolerance * tolerance);
        }
    }
    return n;
}

// Pixels of a text in `colour` over `background` as Wine draws text: with thin strokes of
// partial coverage, of which few reach a saturated hue or the colour itself. A pixel
// counts when it lies part of the way from the background to the colour: half-way for a
// saturated colour, whose hue tells it apart, three quarters otherwise (muted text never
// gets that far towards the primary one).
inline int thin_text_pixels_in(const QImage& image, const QRect& area, const QColor& colour, const QColor& background)
{
    const bool saturated = colour.hsvSaturationF() > 0.35 && colour.valueF() > 0.5;
    return blended_pixels_in(image, area, colour, background, saturated ? 0.4 : 0.75);
}

// The colour most pixels of `area` have: the background of a button, a strip, a field.
inline QColor dominant_colour(const QImage& image, const QRect& area)
{
    QHash<QRgb, int> counts;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[image.pixel(x, y)];
    }
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return QColor::fromRgba(best);
}

// Ink against the area's own background, whatever that is: the text of a button.
inline int text_ink_in(const QImage& image, const QRect& area, int tolerance = 40)
{
    return ink_in(image, area, dominant_colour(image, area), tolerance);
}

// The columns of `area` holding ink, as (first, last); (-1, -1) when it holds none.
inline QPair<int, int> ink_columns(const QImage& image, const QRect& area, const QColor& background, int tolerance = 40)
{
    int first = -1;
    int last = -1;
    const QRect inside = area.intersected(image.rect());
    for (int x = inside.left(); x <= inside.right(); ++x) {
        if (ink_in(image, QRect(x, inside.top(), 1, inside.height()), background, tolerance) > 0) {
            if (first < 0)
                first = x;
            last = x;
        }
    }
    return {first, last};
}

inline QString colour_text(const QColor& c)
{
    return c.name(QColor::HexArgb);
}

}  // namespace zorvane::test
