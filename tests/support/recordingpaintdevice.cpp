/*
 * Keeps what a QPainter draws as a list of drawings that tests can search, instead of making
 * pixels. The device hands the painter its engine, which follows the painter's state through
 * updateState and adds a copy of that state, with the geometry in device coordinates, to the
 * device's list. The queries at the end read this list in paint order, either as whole drawings,
 * as texts or broken up into straight segments.
 */
#include "support/recordingpaintdevice.h"

#include <QFontMetricsF>
#include <QPaintEngine>
#include <QPainter>
#include <QPixmap>
#include <QRegion>
#include <QTextItem>

#include <cmath>

namespace {

// Records into the device's list. It claims every feature, so that QPainter hands it every
// call as made instead of emulating alpha, paths or transforms through images.
class RecordingPaintEngine : public QPaintEngine
{
public:
    // The list is borrowed from the device and must outlive the engine.
    explicit RecordingPaintEngine(QList<RecordedDrawing> *out)
        : QPaintEngine(QPaintEngine::AllFeatures), m_out(out)
    {}

    bool begin(QPaintDevice *) override
    {
        // A new painter starts from a default state, but the list is not cleared, so the drawings
        // of successive painters add up.
        m_state = RecordedDrawing();
        return true;
    }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }

    void updateState(const QPaintEngineState &changed) override
    {
        // Only the flagged parts are valid news; the rest of the state keeps its earlier value.
        // The transform is taken over before the clips, because they arrive in logical coordinates
        // and are mapped with it.
        const DirtyFlags dirty = changed.state();
        if (dirty & DirtyPen)
            m_state.pen = changed.pen();
        if (dirty & DirtyBrush)
            m_state.brush = changed.brush();
        if (dirty & DirtyTransform)
            m_state.transform = changed.transform();
        if (dirty & DirtyHints)
            m_state.antialiased = changed.renderHints().testFlag(QPainter::Antialiasing);
        if (dirty & DirtyFont)
            m_state.font = changed.font();
        // A clip is kept only as the bounding rectangle of its mapped shape, so a rotated or
        // curved clip is recorded larger than it is.
        if (dirty & DirtyClipRegion)
            applyClip(changed.clipOperation(),
                      m_state.transform.mapRect(QRectF(changed.clipRegion().boundingRect())));
        if (dirty & DirtyClipPath)
            applyClip(changed.clipOperation(),
                      m_state.transform.map(changed.clipPath()).boundingRect());
        // Handled after the clip shapes, since applyClip sets the flag too and the painter's own
        // setting has the last word.
        if (dirty & DirtyClipEnabled)
            m_state.clipEnabled = changed.isClipEnabled();
    }

    void drawLines(const QLineF *lines, int count) override
    {
        for (int i = 0; i < count; ++i) {
            RecordedDrawing d = recorded(RecordedDrawing::Line);
            // Only the geometry is mapped: the pen stays as it was set, so its width is not scaled
            // by the transform.
            d.line = m_state.transform.map(lines[i]);
            m_out->append(d);
        }
    }
    void drawLines(const QLine *lines, int count) override
    {
        for (int i = 0; i < count; ++i) {
            // The integer forms convert and call the floating-point ones, so both leave the same
            // kind of record.
            const QLineF line(lines[i]);
            drawLines(&line, 1);
        }
    }
    void drawRects(const QRectF *rects, int count) override
    {
        for (int i = 0; i < count; ++i) {
            RecordedDrawing d = recorded(RecordedDrawing::Rect);
            // mapRect gives the bounding rectangle of the mapped shape: 10 by 4 turned by 90
            // degrees is recorded as 4 by 10.
            d.rect = m_state.transform.mapRect(rects[i]);
            m_out->append(d);
        }
    }
    void drawRects(const QRect *rects, int count) override
    {
        for (int i = 0; i < count; ++i) {
            const QRectF rect(rects[i]);
            drawRects(&rect, 1);
        }
    }
    void drawPath(const QPainterPath &path) override
    {
        RecordedDrawing d = recorded(RecordedDrawing::Path);
        d.path = m_state.transform.map(path);
        m_out->append(d);
    }
    void drawPolygon(const QPointF *points, int count, PolygonDrawMode mode) override
    {
        RecordedDrawing d = recorded(RecordedDrawing::Polygon);
        d.polygon = m_state.transform.map(QPolygonF(QList<QPointF>(points, points + count)));
        // Of the mode only open or closed is kept, which segments() needs to decide on the closing
        // edge; the fill rules are not told apart.
        d.polyline = mode == PolylineMode;
        m_out->append(d);
    }
    void drawPolygon(const QPoint *points, int count, PolygonDrawMode mode) override
    {
        QList<QPointF> converted;
        for (int i = 0; i < count; ++i)
            converted.append(points[i]);
        drawPolygon(converted.constData(), count, mode);
    }
    void drawPoints(const QPointF *points, int count) override
    {
        RecordedDrawing d = recorded(RecordedDrawing::Point);
        // All points of one call share a single drawing and sit in its polygon field, whereas
        // lines and rectangles get a drawing each.
        d.polygon = m_state.transform.map(QPolygonF(QList<QPointF>(points, points + count)));
        m_out->append(d);
    }
    void drawPoints(const QPoint *points, int count) override
    {
        QList<QPointF> converted;
        for (int i = 0; i < count; ++i)
            converted.append(points[i]);
        drawPoints(converted.constData(), count);
    }
    void drawEllipse(const QRectF &rect) override
    {
        RecordedDrawing d = recorded(RecordedDrawing::Ellipse);
        d.rect = m_state.transform.mapRect(rect);
        m_out->append(d);
    }
    void drawEllipse(const QRect &rect) override { drawEllipse(QRectF(rect)); }
    void drawTextItem(const QPointF &origin, const QTextItem &item) override
    {
        RecordedDrawing d = recorded(RecordedDrawing::Text);
        d.text = item.text();
        d.font = item.font();
        // The origin stays in logical coordinates, unlike the rectangle below, which is mapped.
        d.textOrigin = origin;
        // The origin lies on the baseline, so the box starts one ascent above it: origin (10, 50),
        // width 40, ascent 12 and descent 3 give a box at (10, 38), 40 wide and 15 high.
        const QRectF ink(origin.x(), origin.y() - item.ascent(), item.width(),
                         item.ascent() + item.descent());
        d.rect = m_state.transform.mapRect(ink);
        m_out->append(d);
    }
    // Pixmaps and images leave only their target rectangle; their content and source area are
    // dropped.
    void drawPixmap(const QRectF &rect, const QPixmap &, const QRectF &) override { image(rect); }
    void drawTiledPixmap(const QRectF &rect, const QPixmap &, const QPointF &) override
    {
        image(rect);
    }
    void drawImage(const QRectF &rect, const QImage &, const QRectF &,
                   Qt::ImageConversionFlags) override
    {
        image(rect);
    }

private:
    RecordedDrawing recorded(RecordedDrawing::Kind kind) const
    {
        // Copying the whole state gives each drawing the pen, brush, clip and transform in force
        // at its call, whatever changes later.
        RecordedDrawing d = m_state;
        d.kind = kind;
        return d;
    }
    void image(const QRectF &rect)
    {
        RecordedDrawing d = recorded(RecordedDrawing::Image);
        d.rect = m_state.transform.mapRect(rect);
        m_out->append(d);
    }
    // Takes a rectangle already in device coordinates.
    void applyClip(Qt::ClipOperation operation, const QRectF &rect)
    {
        switch (operation) {
        case Qt::NoClip:
            m_state.clipEnabled = false;
            m_state.clipRect = QRectF();
            break;
        case Qt::ReplaceClip:
            m_state.clipEnabled = true;
            m_state.clipRect = rect;
            break;
        case Qt::IntersectClip:
            // With clipping off there is nothing to intersect with, and a leftover rectangle must
            // not count, so the new one is taken whole. The old flag is read here, hence it is set
            // only afterwards. A clip of 100 by 100 at (0, 0) intersected with the same size at
            // (50, 50) leaves 50 by 50 at (50, 50).
            m_state.clipRect = m_state.clipEnabled ? m_state.clipRect.intersected(rect) : rect;
            m_state.clipEnabled = true;
            break;
        }
    }

    QList<RecordedDrawing> *m_out;
    RecordedDrawing m_state; // the painter state; its geometry stays empty
};

// Serves only for its resolution; its pixels are not initialised and must not be read.
QImage referenceImage()
{
    return QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
}

} // namespace

qreal RecordedDrawing::rotation() const
{
    // For a plain rotation m11 is the cosine and m12 the sine, and a uniform scale cancels out.
    // The result lies between -180 and 180 degrees: a turn by 270 comes back as -90.
    return std::atan2(transform.m12(), transform.m11()) * 180 / M_PI;
}

RecordingPaintDevice::RecordingPaintDevice(QSize size)
    : m_size(size), m_engine(std::make_unique<RecordingPaintEngine>(&drawings))
{}

RecordingPaintDevice::~RecordingPaintDevice() = default;

QPaintEngine *RecordingPaintDevice::paintEngine() const
{
    return m_engine.get();
}

int RecordingPaintDevice::metric(PaintDeviceMetric metric) const
{
    // Taking the resolution from an image gives text the size it has when painted on a QImage; the
    // image is made once, at the first call.
    static const QImage reference = referenceImage();
    switch (metric) {
    case PdmWidth:
        return m_size.width();
    case PdmHeight:
        return m_size.height();
    case PdmWidthMM:
        // Pixels over dots per inch, times 25.4 mm: 800 pixels at 96 dpi give 212 mm.
        return qRound(m_size.width() * 25.4 / reference.logicalDpiX());
    case PdmHeightMM:
        return qRound(m_size.height() * 25.4 / reference.logicalDpiY());
    case PdmNumColors:
        return 0;
    case PdmDepth:
        return 32;
    case PdmDpiX:
    case PdmPhysicalDpiX:
        return reference.logicalDpiX();
    case PdmDpiY:
    case PdmPhysicalDpiY:
        return reference.logicalDpiY();
    case PdmDevicePixelRatio:
        return 1;
    case PdmDevicePixelRatioScaled:
        return int(devicePixelRatioFScale());
    }
    // Reached by a metric that the switch does not list.
    return 0;
}

QList<RecordedDrawing> RecordingPaintDevice::ofKind(RecordedDrawing::Kind kind) const
{
    QList<RecordedDrawing> found;
    for (const RecordedDrawing &d : drawings) {
        if (d.kind == kind)
            found.append(d);
    }
    return found;
}

QList<RecordedDrawing> RecordingPaintDevice::textsEqualTo(const QString &text) const
{
    QList<RecordedDrawing> found;
    for (const RecordedDrawing &d : drawings) {
        // The whole text must match, case included; part of a drawn text is not found.
        if (d.kind == RecordedDrawing::Text && d.text == text)
            found.append(d);
    }
    return found;
}

QStringList RecordingPaintDevice::textStrings() const
{
    QStringList found;
    for (const RecordedDrawing &d : drawings) {
        if (d.kind == RecordedDrawing::Text)
            found.append(d.text);
    }
    return found;
}

// Each segment points to its drawing inside `drawings`, so the result must not be used after that
// list changes or the device is gone. Rectangles, ellipses, points and texts yield no segments.
QList<RecordingPaintDevice::Segment> RecordingPaintDevice::segments() const
{
    QList<Segment> found;
    auto edges = [&](const QPolygonF &polygon, bool closed, const RecordedDrawing *d) {
        for (qsizetype i = 1; i < polygon.size(); ++i)
            found.append({QLineF(polygon.at(i - 1), polygon.at(i)), d});
        // Adds the edge back to the start, unless the points already end there or there are only
        // two, where it would repeat the single edge. Three corners give three segments as a
        // polygon and two as a polyline.
        if (closed && polygon.size() > 2 && polygon.constFirst() != polygon.constLast())
            found.append({QLineF(polygon.constLast(), polygon.constFirst()), d});
    };
    for (const RecordedDrawing &d : drawings) {
        switch (d.kind) {
        case RecordedDrawing::Line:
            found.append({d.line, &d});
            break;
        case RecordedDrawing::Polygon:
            edges(d.polygon, !d.polyline, &d);
            break;
        case RecordedDrawing::Path:
            // Curves come out as runs of short straight edges. A closed subpath already ends at
            // its starting point, so no closing edge is added.
            for (const QPolygonF &polygon : d.path.toSubpathPolygons())
                edges(polygon, false, &d);
            break;
        default:
            break;
        }
    }
    return found;
}

QList<RecordingPaintDevice::Segment>
RecordingPaintDevice::segmentsWhere(const std::function<bool(const Segment &)> &keep) const
{
    QList<Segment> found;
    // The kept segments are copies, but their drawing pointers still lead into `drawings`, with
    // the same limit on their lifetime.
    for (const Segment &s : segments()) {
        if (keep(s))
            found.append(s);
    }
    return found;
}
