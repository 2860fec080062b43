#pragma once

#include <QBrush>
#include <QFont>
#include <QImage>
#include <QLineF>
#include <QList>
#include <QPaintDevice>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <functional>
#include <memory>

// What one drawing call painted, with the painter state it was painted in. Geometry is in
// device pixels (the painter's transform applied); `transform` keeps that transform, so that a
// rotated text can be told from a level one.
struct RecordedDrawing
{
    enum Kind { Line, Path, Polygon, Rect, Text, Point, Ellipse, Image };

    Kind kind = Line;
    QLineF line;       // Line
    QPainterPath path; // Path
    QPolygonF polygon; // Polygon (closed unless `polyline`), Point
    bool polyline = false;
    QRectF rect;        // Rect, Ellipse, Image; for Text the text's ink box at its position
    QString text;       // Text
    QPointF textOrigin; // Text: the baseline start, before the transform
    QFont font;         // Text

    QPen pen;
    QBrush brush;
    QTransform transform;
    bool clipEnabled = false;
    QRectF clipRect; // device pixels; the clip's bounding rectangle when clipping
    bool antialiased = false;

    QColor penColour() const { return pen.color(); }
    int penAlpha() const { return pen.color().alpha(); }
    bool dashed() const { return pen.style() != Qt::SolidLine && pen.style() != Qt::NoPen; }
    // The dash pattern in pen widths, as QPen::dashPattern gives it; empty for a solid pen.
    QList<qreal> dashPattern() const { return dashed() ? pen.dashPattern() : QList<qreal>(); }
    // The rotation of the painter, in degrees (-90 for text reading upwards).
    qreal rotation() const;
};

// A paint device that paints nothing and records every drawing call instead: lines, paths,
// polygons, rectangles, texts, points, ellipses and images, with pen (colour, alpha, width,
// dash), brush, transform, clip and antialiasing. Its resolution is that of a QImage, so fonts
// measure as they do on screen-less images.
//
// The plot tests draw into it and then ask what was drawn where: "a stepped segment from (0, 1)
// to (1, 1)", "no title when the axis is hidden".
class RecordingPaintDevice : public QPaintDevice
{
public:
    explicit RecordingPaintDevice(QSize size = QSize(1000, 1000));
    ~RecordingPaintDevice() override;

    QPaintEngine *paintEngine() const override;

    QList<RecordedDrawing> drawings;
    void clear() { drawings.clear(); }

    QList<RecordedDrawing> ofKind(RecordedDrawing::Kind kind) const;
    QList<RecordedDrawing> texts() const { return ofKind(RecordedDrawing::Text); }
    // Texts equal to `text`.
    QList<RecordedDrawing> textsEqualTo(const QString &text) const;
    QStringList textStrings() const;

    // Every straight segment drawn, in device pixels: lines, the edges of polylines and
    // polygons, and the lines of paths (curves flattened); rectangles are not included. Each
    // segment carries the drawing it came from, which lives as long as `drawings` is unchanged.
    struct Segment
    {
        QLineF line;
        const RecordedDrawing *drawing;
    };
    QList<Segment> segments() const;
    // Segments that satisfy `keep`.
    QList<Segment> segmentsWhere(const std::function<bool(const Segment &)> &keep) const;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    QSize m_size;
    std::unique_ptr<QPaintEngine> m_engine;
};
