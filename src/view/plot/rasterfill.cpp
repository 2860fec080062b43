#include "plot/rasterfill.h"

#include <QImage>
#include <QMutex>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QSysInfo>
#include <QTransform>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace LinePlotDrawing {

namespace {

// The image memory a painter paints on, where it may be written directly.
struct Raster
{
    uchar *bits;
    qsizetype stride;
    bool rgba;     // bytes R, G, B, A in memory rather than a native-endian ARGB word
    QPoint offset; // the painter's translation
    QRect visible; // in device pixels: the image, cut to the clip
    QSize size;    // of the image
};

std::optional<Raster> rasterOf(QPainter *painter)
{
    QPaintDevice *device = painter->device();
    if (!device || device->devType() != QInternal::Image || !painter->paintEngine() ||
        painter->paintEngine()->type() != QPaintEngine::Raster ||
        painter->compositionMode() != QPainter::CompositionMode_SourceOver ||
        painter->opacity() != 1.0)
        return std::nullopt;
    auto *image = static_cast<QImage *>(device);
    const QImage::Format format = image->format();
    const bool rgba =
        format == QImage::Format_RGBA8888_Premultiplied || format == QImage::Format_RGBX8888;
    if (!rgba && format != QImage::Format_ARGB32_Premultiplied && format != QImage::Format_RGB32)
        return std::nullopt;
    // The byte order of the RGBA formats is read below as a little-endian word.
    if (rgba && QSysInfo::ByteOrder != QSysInfo::LittleEndian)
        return std::nullopt;
    const QTransform transform = painter->deviceTransform();
    if (transform.type() > QTransform::TxTranslate ||
        transform.dx() != std::floor(transform.dx()) ||
        transform.dy() != std::floor(transform.dy()) || std::abs(transform.dx()) > 1e6 ||
        std::abs(transform.dy()) > 1e6)
        return std::nullopt;
    const QPoint offset(int(transform.dx()), int(transform.dy()));
    QRect visible = image->rect();
    if (painter->hasClipping()) {
        const QRegion clip = painter->clipRegion();
        if (clip.rectCount() > 1)
            return std::nullopt;
        visible &= clip.boundingRect().translated(offset);
    }
    return Raster{image->bits(), image->bytesPerLine(), rgba, offset, visible, image->size()};
}

// a × b / 255 for each byte of a premultiplied pixel, rounded as Qt's raster engine does.
inline quint32 byteMultiply(quint32 x, quint32 a)
{
    quint32 t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080);
    x &= 0xff00ff00;
    return x | t;
}

// Blends one colour over device rectangles, each cut to the visible part.
class Blender
{
public:
    Blender(const Raster &raster, const QColor &colour) : m_raster(raster)
    {
        m_pixel = qPremultiply(colour.rgba());
        if (raster.rgba)
            m_pixel = (m_pixel & 0xff00ff00) | ((m_pixel >> 16) & 0xff) | ((m_pixel & 0xff) << 16);
        m_inverseAlpha = 255 - qAlpha(colour.rgba());
    }

    // One pixel in device coordinates, when visible.
    void blendAt(int x, int y) const
    {
        if (m_raster.visible.contains(x, y))
            blend(reinterpret_cast<quint32 *>(m_raster.bits + qsizetype(y) * m_raster.stride)[x]);
    }

    // The rectangle from (left, top) to (right, bottom), edges included, in device pixels.
    void fill(int left, int top, int right, int bottom) const
    {
        const QRect &visible = m_raster.visible;
        left = std::max(left, visible.left());
        right = std::min(right, visible.right());
        top = std::max(top, visible.top());
        bottom = std::min(bottom, visible.bottom());
        if (left > right || top > bottom)
            return;
        uchar *line = m_raster.bits + qsizetype(top) * m_raster.stride;
        // Most rectangles are one column of a channel's line, some rows high.
        if (left == right) {
            for (int y = top; y <= bottom; ++y, line += m_raster.stride)
                blend(reinterpret_cast<quint32 *>(line)[left]);
            return;
        }
        for (int y = top; y <= bottom; ++y, line += m_raster.stride) {
            auto *row = reinterpret_cast<quint32 *>(line);
            for (int x = left; x <= right; ++x)
                blend(row[x]);
        }
    }

private:
    void blend(quint32 &pixel) const
    {
        pixel = m_inverseAlpha ? m_pixel + byteMultiply(pixel, m_inverseAlpha) : m_pixel;
    }

    const Raster &m_raster;
    quint32 m_pixel;
    quint32 m_inverseAlpha;
};

// The pixels, relative to its first end, that the painter's aliased one-pixel solid pen puts
// down for a line with whole-pixel ends (dx, dy) apart: asked of the painter once per pair, by
// drawing the line into a small image. Lines with whole-pixel ends rasterise alike wherever
// they lie, so one drawing serves them all.
class Stamps
{
public:
    static constexpr int reach = ShortLineWriter::maxExtent;
    static constexpr int side = 2 * reach + 1;

    const std::vector<QPoint> &of(int dx, int dy)
    {
        std::atomic<const std::vector<QPoint> *> &slot =
            m_slots[size_t((dy + reach) * side + dx + reach)];
        if (const std::vector<QPoint> *stamp = slot.load(std::memory_order_acquire))
            return *stamp;
        const QMutexLocker locker(&m_mutex);
        if (const std::vector<QPoint> *stamp = slot.load(std::memory_order_acquire))
            return *stamp;
        // The line's ends lie well inside the image, away from the edges where Qt clips.
        QImage image(side + 4, side + 4, QImage::Format_ARGB32_Premultiplied);
        image.fill(0);
        const QPoint from(reach + 2, reach + 2);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing, false);
            painter.setPen(QPen(Qt::white, 1));
            painter.drawLine(QLine(from, from + QPoint(dx, dy)));
        }
        auto *stamp = new std::vector<QPoint>;
        for (int y = 0; y < image.height(); ++y) {
            const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(row[x]))
                    stamp->push_back(QPoint(x, y) - from);
            }
        }
        m_owned.emplace_back(stamp);
        slot.store(stamp, std::memory_order_release);
        return *stamp;
    }

private:
    std::array<std::atomic<const std::vector<QPoint> *>, size_t(side *side)> m_slots{};
    std::vector<std::unique_ptr<std::vector<QPoint>>> m_owned;
    QMutex m_mutex;
};

Stamps &stamps()
{
    static Stamps instance;
    return instance;
}

} // namespace

struct ShortLineWriter::State
{
    Raster raster;
    QColor colour;
    std::optional<Blender> blender;
};

ShortLineWriter::ShortLineWriter(QPainter *painter)
{
    if (painter->testRenderHint(QPainter::Antialiasing))
        return;
    const std::optional<Raster> raster = rasterOf(painter);
    if (!raster)
        return;
    m_state = std::make_unique<State>(State{*raster, QColor(), std::nullopt});
    m_usable = true;
}

ShortLineWriter::~ShortLineWriter() = default;

bool ShortLineWriter::draw(const QLine &line, const QColor &colour)
{
    if (!m_usable)
        return false;
    const Raster &raster = m_state->raster;
    // In 64 bits: a point far off the item must not overflow on its way to being refused.
    const qint64 x1 = qint64(line.x1()) + raster.offset.x();
    const qint64 y1 = qint64(line.y1()) + raster.offset.y();
    const qint64 x2 = qint64(line.x2()) + raster.offset.x();
    const qint64 y2 = qint64(line.y2()) + raster.offset.y();
    auto inImage = [&raster](qint64 x, qint64 y) {
        return x >= 0 && y >= 0 && x < raster.size.width() && y < raster.size.height();
    };
    if (!inImage(x1, y1) || !inImage(x2, y2) || std::abs(x2 - x1) > maxExtent ||
        std::abs(y2 - y1) > maxExtent)
        return false;
    const QPoint from{int(x1), int(y1)};
    if (!m_state->blender || colour != m_state->colour) {
        m_state->colour = colour;
        m_state->blender.emplace(m_state->raster, colour);
    }
    for (const QPoint &pixel : stamps().of(int(x2 - x1), int(y2 - y1)))
        m_state->blender->blendAt(from.x() + pixel.x(), from.y() + pixel.y());
    return true;
}

bool fillRectsDirectly(QPainter *painter, const QRect *rects, qsizetype count, const QColor &colour)
{
    const std::optional<Raster> raster = rasterOf(painter);
    if (!raster)
        return false;
    const Blender blender(*raster, colour);
    const QPoint offset = raster->offset;
    for (qsizetype i = 0; i < count; ++i) {
        const QRect &rect = rects[i];
        blender.fill(rect.left() + offset.x(), rect.top() + offset.y(), rect.right() + offset.x(),
                     rect.bottom() + offset.y());
    }
    return true;
}

qsizetype drawThinLines(QPainter *painter, const QLineF *lines, qsizetype count,
                        const QColor &colour)
{
    if (count <= 0)
        return 0;
    const std::optional<Raster> raster =
        painter->testRenderHint(QPainter::Antialiasing) ? std::nullopt : rasterOf(painter);
    if (!raster) {
        painter->drawLines(lines, int(count));
        return 0;
    }
    const Blender blender(*raster, colour);
    const double width = raster->size.width(), height = raster->size.height();
    const double dx = raster->offset.x(), dy = raster->offset.y();
    auto inside = [](double v, double end) {
        return v >= 0 && v <= end;
    };
    QVarLengthArray<QLineF, 64> others;
    for (qsizetype i = 0; i < count; ++i) {
        const QLineF &line = lines[i];
        const double x1 = line.x1() + dx, y1 = line.y1() + dy;
        const double x2 = line.x2() + dx, y2 = line.y2() + dy;
        // An aliased one-pixel pen puts an axis-parallel line in the column (or row) that holds
        // it, from the pixel of one end to the pixel of the other, ends included.
        const bool vertical = x1 == x2 && std::abs(y2 - y1) >= 0.5;
        const bool horizontal = y1 == y2 && std::abs(x2 - x1) >= 0.5;
        if (!(vertical || horizontal) || !inside(x1, width) || !inside(x2, width) ||
            !inside(y1, height) || !inside(y2, height)) {
            others.append(line);
            continue;
        }
        const int left = int(std::floor(std::min(x1, x2)));
        const int right = int(std::floor(std::max(x1, x2)));
        const int top = int(std::floor(std::min(y1, y2)));
        const int bottom = int(std::floor(std::max(y1, y2)));
        blender.fill(left, top, right, bottom);
    }
    if (!others.isEmpty())
        painter->drawLines(others.constData(), int(others.size()));
    return count - others.size();
}

} // namespace LinePlotDrawing
