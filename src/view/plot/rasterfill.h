#pragma once

#include <QColor>
#include <QLineF>
#include <QRect>

#include <QtGlobal>

#include <memory>

class QPainter;

// Painting of thin lines and whole-pixel rectangles straight into the image a raster painter
// paints on. Qt's raster engine hands every blend of more than about a hundred spans to its
// thread pool and waits for the workers; a vertical line or a tall narrow rectangle is one span
// per row, so a plot's grid lines and channel columns cost thread wake-ups many times the pixels
// they set. These write the same pixels as the painter would, on the calling thread.
namespace LinePlotDrawing {

// Fills whole-pixel rectangles of one colour as QPainter would blend them (source over). False,
// having drawn nothing, when the painter is not that simple: another device or image format, a
// scaling or fractional transform, a clip that is not one rectangle, another composition mode
// or opacity.
bool fillRectsDirectly(QPainter *painter, const QRect *rects, qsizetype count,
                       const QColor &colour);

// Draws lines that run along an axis, as the painter's aliased one-pixel pen of `colour` draws
// them, and hands the others (oblique, shorter than a pixel, not finite, or reaching past the
// image's edge, where Qt clips them its own way) to the painter with its current pen, which
// must be that pen. Every line is drawn with the painter when it is not simple (see
// fillRectsDirectly) or antialiases. All lines have one colour, so the order they land in does
// not change the picture. Returns how many lines it drew itself.
qsizetype drawThinLines(QPainter *painter, const QLineF *lines, qsizetype count,
                        const QColor &colour);

// Short lines with whole-pixel ends, blended straight into the image a painter paints on, each
// with the pixels the painter's aliased one-pixel solid pen (square caps) puts down for it: the
// markers of a scatter plot, thousands per paint in colours that change from one to the next.
// Made for one painter in its current state (transform, clip, composition, opacity), which
// must not change while it is in use.
class ShortLineWriter
{
public:
    // The longest run along either axis a line may have to be written here.
    static constexpr int maxExtent = 16;

    explicit ShortLineWriter(QPainter *painter);
    ~ShortLineWriter();
    ShortLineWriter(const ShortLineWriter &) = delete;
    ShortLineWriter &operator=(const ShortLineWriter &) = delete;

    // False when nothing can be written here: the painter is not simple (see fillRectsDirectly)
    // or antialiases.
    bool usable() const { return m_usable; }
    // Blends the line in `colour`; false, having drawn nothing, for a line this cannot write
    // (longer than maxExtent, or with an end outside the image).
    bool draw(const QLine &line, const QColor &colour);

private:
    struct State;
    std::unique_ptr<State> m_state;
    bool m_usable = false;
};

} // namespace LinePlotDrawing
