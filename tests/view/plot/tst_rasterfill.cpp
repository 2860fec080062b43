/*
 * Checks fast raster drawing helpers against QPainter by painting the same shapes twice, once
 * through the helpers and once through the painter alone, and comparing the two images pixel by
 * pixel. Both passes start from the same seeded noise, so a difference can only come from the
 * drawing. Two tests work this way, one for thin lines and rectangles, one for short lines in
 * changing colours. The third gives the helpers painters they must decline and checks that they
 * report so. Shapes a helper declines are still painted in the direct pass, so the images must
 * match as a whole.
 */
#include "plot/rasterfill.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <cmath>
#include <random>

using namespace LinePlotDrawing;

namespace {

// A background of every byte value, so that a blend rounded differently shows.
QImage noise(QImage::Format format)
{
    // Filled in the premultiplied format because the pixels are set premultiplied; the conversion
    // to the wanted format comes last. The fixed seed gives both passes an identical background.
    QImage image(120, 90, QImage::Format_ARGB32_Premultiplied);
    std::mt19937 random(3);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Only the two formats with alpha get a random one; for RGB32 the background stays
            // opaque.
            const int alpha = format == QImage::Format_ARGB32_Premultiplied ||
                                      format == QImage::Format_RGBA8888_Premultiplied
                                  ? int(random() % 256)
                                  : 255;
            image.setPixel(x, y,
                           qPremultiply(qRgba(int(random() % 256), int(random() % 256),
                                              int(random() % 256), alpha)));
        }
    }
    return image.convertToFormat(format);
}

// Lines along both axes at whole, half and arbitrary positions, of every length from under a
// pixel to longer than the image, some reaching past its edges, some oblique, some not numbers.
QList<QLineF> someLines()
{
    std::mt19937 random(11);
    // Positions overshoot the 120 x 90 image on both axes, so some lines cross an edge and some
    // miss the image.
    std::uniform_real_distribution<double> place(-15, 135), length(0.2, 4);
    QList<QLineF> lines;
    for (int i = 0; i < 600; ++i) {
        double across = place(random), from = place(random), to = place(random);
        // Odd lines become 0.2 to 4 long, running forwards when i % 4 is 1 and backwards when it
        // is 3.
        if (i % 2)
            to = from + (i % 4 == 1 ? 1 : -1) * length(random);
        // Every third line snaps to halves: 10.3 doubles to 20.6, rounds to 21 and gives 10.5. A
        // short one can shrink to no length, as 10.0 to 10.2 does.
        if (i % 3 == 0) {
            across = std::round(across * 2) / 2;
            from = std::round(from * 2) / 2;
            to = std::round(to * 2) / 2;
        }
        // Every fifth line is horizontal, with `across` as its y; the others are vertical. As 5
        // shares no factor with 2 or 3, horizontal lines also come short and snapped: i = 15 is
        // both.
        lines.append(i % 5 == 0 ? QLineF(from, across, to, across)
                                : QLineF(across, from, across, to));
    }
    lines.append(QLineF(10, 10, 50, 40));
    lines.append(QLineF(qQNaN(), 5, qQNaN(), 60));
    lines.append(QLineF(30, 0, 30, 90));
    lines.append(QLineF(0, 45, 120, 45));
    return lines;
}

class TestRasterFill : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The thin lines and rectangles written straight into the image are the pixels the
    // painter would have put there itself, blended the same way, under a translation and a
    // clip, in each format Qt Quick and the tests paint into.
    void samePixelsAsThePainter_data()
    {
        QTest::addColumn<QImage::Format>("format");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QPoint>("offset");
        QTest::addColumn<QRect>("clip");
        const QColor faint(200, 210, 220, 22), half(60, 180, 75, 128), opaque(60, 180, 75);
        const QImage::Format argb = QImage::Format_ARGB32_Premultiplied;
        QTest::newRow("faint") << argb << faint << QPoint() << QRect();
        QTest::newRow("half") << argb << half << QPoint() << QRect();
        QTest::newRow("opaque") << argb << opaque << QPoint() << QRect();
        QTest::newRow("moved") << argb << half << QPoint(7, -4) << QRect();
        // The clip is set after the translation and so moves with it: here it covers columns 23 to
        // 83 and rows 17 to 56 of the image. A null QRect in the other rows means no clip.
        QTest::newRow("clipped") << argb << half << QPoint(3, 2) << QRect(20, 15, 61, 40);
        QTest::newRow("RGBA") << QImage::Format_RGBA8888_Premultiplied << faint << QPoint(1, 1)
                              << QRect(5, 5, 100, 70);
        QTest::newRow("RGB32") << QImage::Format_RGB32 << half << QPoint() << QRect();
    }

    void samePixelsAsThePainter()
    {
        QFETCH(QImage::Format, format);
        QFETCH(QColor, colour);
        QFETCH(QPoint, offset);
        QFETCH(QRect, clip);

        const QList<QLineF> lines = someLines();
        QList<QRect> rects;
        // Widths run from 1 to 5, and the rectangles step from beyond the top left corner (-20,
        // -10) to beyond the bottom right (253, 107), so some are cut by an edge or lie outside.
        for (int i = 0; i < 40; ++i)
            rects.append(QRect(i * 7 - 20, i * 3 - 10, 1 + i % 5, 2 + i * 4 % 61));

        auto paint = [&](bool direct) {
            QImage image = noise(format);
            QPainter painter(&image);
            painter.translate(offset);
            if (!clip.isNull())
                painter.setClipRect(clip);
            const QPen pen(colour, 1);
            painter.setPen(pen);
            qsizetype drawn = 0;
            // Nothing else here draws the lines that are not counted, so drawThinLines has to get
            // those painted too; the pen is set beforehand for both ways.
            if (direct)
                drawn = drawThinLines(&painter, lines.constData(), lines.size(), colour);
            else
                painter.drawLines(lines.constData(), int(lines.size()));
            // Without a pen, drawRects fills just the rectangle's own pixels and adds no outline.
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            // Unlike the lines, the rectangles are all or nothing: on false the painter draws the
            // whole list, so a refusal must leave the image untouched or translucent colours would
            // blend twice.
            if (!direct || !fillRectsDirectly(&painter, rects.constData(), rects.size(), colour))
                painter.drawRects(rects.constData(), int(rects.size()));
            return std::pair(image, drawn);
        };
        const auto [byPainter, none] = paint(false);
        const auto [direct, drawn] = paint(true);
        // Most lines go the direct way; the rest (oblique, short, past an edge) the painter's.
        QVERIFY2(drawn > lines.size() / 3, qPrintable(QString::number(drawn)));
        // Of the 604 lines, 202 to 603 must go directly; otherwise the comparison would exercise
        // only one of the two ways.
        QVERIFY2(drawn < lines.size(), qPrintable(QString::number(drawn)));
        for (int y = 0; y < direct.height(); ++y) {
            for (int x = 0; x < direct.width(); ++x) {
                // No tolerance: a channel off by one fails. The message gives the direct pixel
                // first, then the painter's, in hexadecimal.
                QVERIFY2(direct.pixel(x, y) == byPainter.pixel(x, y),
                         qPrintable(QStringLiteral("(%1, %2): %3, not %4")
                                        .arg(x)
                                        .arg(y)
                                        .arg(direct.pixel(x, y), 8, 16)
                                        .arg(byPainter.pixel(x, y), 8, 16)));
            }
        }
    }

    // Short lines with whole-pixel ends, in colours that change from line to line (a scatter
    // plot's markers), land on the pixels the painter's own one-pixel pen gives them, in every
    // direction, clipped, moved and near the image's edges.
    void shortLinesAsThePainterDrawsThem_data()
    {
        QTest::addColumn<QImage::Format>("format");
        QTest::addColumn<QPoint>("offset");
        QTest::addColumn<QRect>("clip");
        const QImage::Format argb = QImage::Format_ARGB32_Premultiplied;
        QTest::newRow("plain") << argb << QPoint() << QRect();
        QTest::newRow("moved and clipped") << argb << QPoint(-3, 5) << QRect(10, 12, 90, 50);
        QTest::newRow("RGBA") << QImage::Format_RGBA8888_Premultiplied << QPoint(2, 0) << QRect();
    }

    void shortLinesAsThePainterDrawsThem()
    {
        QFETCH(QImage::Format, format);
        QFETCH(QPoint, offset);
        QFETCH(QRect, clip);

        std::mt19937 random(5);
        std::uniform_int_distribution<int> place(-5, 125), reach(-18, 18), channel(0, 255);
        QList<std::pair<QLine, QColor>> lines;
        // Every direction within reach once, then random ones.
        for (int dy = -ShortLineWriter::maxExtent; dy <= ShortLineWriter::maxExtent; ++dy) {
            for (int dx = -ShortLineWriter::maxExtent; dx <= ShortLineWriter::maxExtent; ++dx) {
                // Scaling by 3 / 4 fits the y range to the lower height: -5 to 125 becomes -3 to
                // 93 against 90 rows.
                const QPoint from(place(random), place(random) * 3 / 4);
                // Where dx is a multiple of three, zero included, the alpha is random, so blending
                // is tested along with opaque writing.
                lines.append({QLine(from, from + QPoint(dx, dy)),
                              QColor(channel(random), channel(random), channel(random),
                                     dx % 3 ? 255 : channel(random))});
            }
        }
        for (int i = 0; i < 300; ++i) {
            const QPoint from(place(random), place(random) * 3 / 4);
            lines.append({QLine(from, from + QPoint(reach(random), reach(random))),
                          QColor(channel(random), channel(random), channel(random))});
        }

        auto paint = [&](bool direct) {
            QImage image = noise(format);
            QPainter painter(&image);
            painter.translate(offset);
            if (!clip.isNull())
                painter.setClipRect(clip);
            // Made once the translation and clip are in place, and kept for all the lines while
            // the painter's pen changes between them.
            ShortLineWriter writer(&painter);
            qsizetype written = 0;
            for (const auto &[line, colour] : lines) {
                // A refused line is painted at its own turn, not afterwards, because lines overlap
                // and the later one must end up on top.
                if (direct && writer.draw(line, colour)) {
                    ++written;
                    continue;
                }
                painter.setPen(QPen(colour, 1));
                painter.drawLine(line);
            }
            return std::pair(image, written);
        };
        const auto [byPainter, none] = paint(false);
        const auto [direct, written] = paint(true);
        QVERIFY2(written > lines.size() / 2, qPrintable(QString::number(written)));
        QVERIFY2(written < lines.size(), qPrintable(QString::number(written)));
        for (int y = 0; y < direct.height(); ++y) {
            for (int x = 0; x < direct.width(); ++x) {
                QVERIFY2(direct.pixel(x, y) == byPainter.pixel(x, y),
                         qPrintable(QStringLiteral("(%1, %2)").arg(x).arg(y)));
            }
        }
    }

    // Where the painter is not a plain raster painter on an image, everything is left to it.
    void otherPaintersAreLeftToQt_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("antialiased") << 0;
        QTest::newRow("scaled") << 1;
        QTest::newRow("half transparent") << 2;
        QTest::newRow("another composition") << 3;
        QTest::newRow("mono image") << 4;
    }

    void otherPaintersAreLeftToQt()
    {
        QFETCH(int, kind);
        QImage image(60, 60, kind == 4 ? QImage::Format_Mono : QImage::Format_ARGB32_Premultiplied);
        image.fill(0);
        QPainter painter(&image);
        // Set explicitly to false for the other kinds, so that each row departs from a plain
        // painter in one respect only.
        painter.setRenderHint(QPainter::Antialiasing, kind == 0);
        if (kind == 1)
            painter.scale(2, 2);
        if (kind == 2)
            painter.setOpacity(0.5);
        if (kind == 3)
            painter.setCompositionMode(QPainter::CompositionMode_Plus);
        // Vertical and 45 long, so neither slope nor shortness can explain a count of 0.
        const QLineF line(10.5, 5, 10.5, 50);
        const QRect rect(1, 1, 5, 30);
        QCOMPARE(drawThinLines(&painter, &line, 1, Qt::red), 0);
        ShortLineWriter writer(&painter);
        QVERIFY(!writer.usable());
        // Drawing with an unusable writer is allowed and returns false, which lets callers fall
        // back to the painter without asking usable() first.
        QVERIFY(!writer.draw(QLine(3, 3, 8, 9), Qt::red));
        if (kind != 0) // rectangles of whole pixels are the same with antialiasing
            QVERIFY(!fillRectsDirectly(&painter, &rect, 1, Qt::red));
    }
};

} // namespace

// The .moc include below is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestRasterFill)
#include "tst_rasterfill.moc"
