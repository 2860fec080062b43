// The preview strip on the real logs presenter, fed through the signals of a recording stand-in
// for the open-logs model: what it draws (in images and through the recording paint device),
// its y range, the selection bar's sync with the visible window, its conversions and lap
// selection, and that painting writes and emits nothing.
#include "preview/previewplot.h"

#include "../lineplot/lineplottestsupport.h"
#include "support/recordingpaintdevice.h"

#include <QMetaMethod>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <memory>
#include <vector>

using namespace LinePlotTest;

namespace {

enum Channel : TorvakId::Raw {
    Speed = 1,
    ConstantFour = 2,
    ConstantZero = 3,
    Throttle = 4,
    Gear = 5,
    NoPreview = 6,
};

const LapIdentifier hiddenLap{overlayLog, 9};

Bars line(double from, double to)
{
    return plottest::barPerPoint({{0, from}, {50e6, (from + to) / 2}, {100e6, to}});
}

Bars constant(double value)
{
    return plottest::barPerPoint({{0, value}, {50e6, value}, {100e6, value}});
}

bool same(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

// Every signal of an object, each in a spy of its own.
class AllSignals
{
public:
    explicit AllSignals(QObject *object)
    {
        const QMetaObject *meta = object->metaObject();
        for (int i = 0; i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() == QMetaMethod::Signal)
                m_spies.push_back(std::make_unique<QSignalSpy>(object, method));
        }
    }

    // The signals emitted so far, by name.
    QStringList emitted() const
    {
        QStringList names;
        for (const auto &spy : m_spies) {
            if (!spy->isEmpty())
                names.append(QString::fromLatin1(spy->signal()));
        }
        return names;
    }

private:
    std::vector<std::unique_ptr<QSignalSpy>> m_spies;
};

} // namespace

class TestPreviewPlot : public QObject
{
    Q_OBJECT

    std::unique_ptr<PresenterFixture> fixture;
    std::unique_ptr<PreviewPlot> plot;

    void openLog()
    {
        Q_EMIT fixture->model->logOpenChanged(true);
        deliverQueuedCalls();
    }

    void givePreviews()
    {
        fixture->setPreviews({{TorvakId(Speed),
                               {{referenceLap, line(10, 50)},
                                {firstOverlayLap, line(0, 100)},
                                {hiddenLap, line(-1000, 1000)}}},
                              {TorvakId(ConstantFour), {{referenceLap, constant(4)}}},
                              {TorvakId(ConstantZero), {{referenceLap, constant(0)}}},
                              {TorvakId(Throttle), {{firstOverlayLap, line(0, 100)}}},
                              {TorvakId(Gear), {{referenceLap, line(1, 6)}}}});
    }

    static QRect plotArea(const PreviewPlot &item)
    {
        return item.plotDrawingInformation().plotArea;
    }

    // Pixels of the image close to `colour`, in a column band of the plot area.
    static int pixelsOf(const QImage &image, QColor colour, int fromX, int toX)
    {
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = fromX; x < toX; ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() > 200 && std::abs(c.red() - colour.red()) < 40 &&
                    std::abs(c.green() - colour.green()) < 40 &&
                    std::abs(c.blue() - colour.blue()) < 40)
                    ++count;
            }
        }
        return count;
    }

    QList<RecordedDrawing> recorded()
    {
        RecordingPaintDevice device(QSize(int(plot->width()), int(plot->height())));
        QPainter painter(&device);
        plot->paint(&painter);
        painter.end();
        return device.drawings;
    }

private Q_SLOTS:
    void init()
    {
        registerPlotDrawingTypes();
        fixture = std::make_unique<PresenterFixture>();
        fixture->showLaps(1);
        fixture->setChannelProperties(
            {{TorvakId(Speed), properties(QStringLiteral("Speed"), QStringLiteral("km/h"))},
             {TorvakId(Gear),
              properties(QStringLiteral("Gear %1"), QStringLiteral("#"), QColor(), false)}});
        openLog();
        givePreviews();
        plot = std::make_unique<PreviewPlot>();
        plot->setSize(QSizeF(1000, 80));
        plot->set_backgroundColor(QColor(10, 10, 10));
        plot->set_foregroundColor(QColor(200, 200, 200));
        plot->set_cursorColor(QColor(255, 255, 0));
        plot->set_overlayPreviewColors({QColor(0, 255, 0), QColor(255, 0, 255)});
        plot->set_channelId(Speed);
        plot->set_dataSource(fixture->presenter.get());
    }

    void cleanup()
    {
        plot.reset();
        fixture.reset();
    }

    // Without a presenter, an open log or a single channel's preview the strip stays
    // transparent: not even its background.
    void drawsNothingWithoutData_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("no presenter") << QStringLiteral("presenter");
        QTest::newRow("a data source of another type") << QStringLiteral("other");
        QTest::newRow("no log open") << QStringLiteral("closed");
        QTest::newRow("no preview bars") << QStringLiteral("previews");
    }

    void drawsNothingWithoutData()
    {
        QFETCH(QString, what);
        QObject other;
        if (what == QLatin1String("presenter"))
            plot->set_dataSource(nullptr);
        else if (what == QLatin1String("other"))
            plot->set_dataSource(&other);
        else if (what == QLatin1String("closed")) {
            Q_EMIT fixture->model->logOpenChanged(false);
            deliverQueuedCalls();
            fixture->showWindow(0, 100e6);
        } else {
            fixture->setPreviews({});
        }
        const QImage image = paintedImage(*plot);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                QCOMPARE(qAlpha(image.pixel(x, y)), 0);
        }
    }

    // The y range covers the points of the displayed laps only; a constant channel is widened
    // about its value instead of having no height; no point at all leaves no range.
    void yRange_data()
    {
        QTest::addColumn<TorvakId::Raw>("channel");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::newRow("reference and overlay, not the lap on no section")
            << TorvakId::Raw(Speed) << 0.0 << 100.0;
        QTest::newRow("only the overlay has bars") << TorvakId::Raw(Throttle) << 0.0 << 100.0;
        QTest::newRow("constant 4") << TorvakId::Raw(ConstantFour) << 0.0 << 8.0;
        QTest::newRow("constant 0") << TorvakId::Raw(ConstantZero) << -1.0 << 1.0;
        QTest::newRow("no preview") << TorvakId::Raw(NoPreview) << qQNaN() << qQNaN();
    }

    void yRange()
    {
        QFETCH(TorvakId::Raw, channel);
        QFETCH(double, min);
        QFETCH(double, max);
        plot->set_channelId(channel);
        QVERIFY2(same(plot->yMin(), min) && same(plot->yMax(), max),
                 qPrintable(QStringLiteral("(%1, %2)").arg(plot->yMin()).arg(plot->yMax())));
    }

    // A constant channel is a line across the middle of the plot area, in the reference colour.
    void constantChannelIsDrawn()
    {
        plot->set_channelId(ConstantFour);
        const QImage image = paintedImage(*plot);
        const QRect area = plotArea(*plot);
        const int middle = area.top() + area.height() / 2;
        int onLine = 0;
        for (int x = area.left() + 10; x < area.right() - 10; ++x) {
            for (int y = middle - 2; y <= middle + 2; ++y) {
                if (QColor(image.pixel(x, y)).green() > 200 && QColor(image.pixel(x, y)).red() < 60)
                    ++onLine;
            }
        }
        QVERIFY2(onLine >= area.width() - 30, qPrintable(QString::number(onLine)));
    }

    // Each displayed section in its colour, the reference on top; a section without a colour
    // of its own is grey.
    void sectionColours()
    {
        const QImage both = paintedImage(*plot);
        QVERIFY(pixelsOf(both, QColor(0, 255, 0), 0, 1000) > 100);
        QVERIFY(pixelsOf(both, QColor(255, 0, 255), 0, 1000) > 100);

        // A colour list shows at the next refresh.
        plot->set_overlayPreviewColors({QColor(0, 255, 0)});
        givePreviews();
        const QList<RecordedDrawing> drawings = recorded();
        QSet<QRgb> colours;
        for (const RecordedDrawing &d : drawings)
            colours.insert(d.penColour().rgb());
        QVERIFY(colours.contains(QColor(0, 255, 0).rgb()));
        QVERIFY(colours.contains(QColor(QStringLiteral("#999999")).rgb()));
        QVERIFY(!colours.contains(QColor(255, 0, 255).rgb()));
    }

    // The label names the channel and its units in one pass, in the bottom right of the plot
    // area at half the foreground's alpha; fonts below 1 pixel are 12 pixels.
    void label_data()
    {
        QTest::addColumn<TorvakId::Raw>("channel");
        QTest::addColumn<int>("fontSize");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pixelSize");
        QTest::newRow("name and units") << TorvakId::Raw(Speed) << 0 << "Speed (km/h)" << 12;
        QTest::newRow("a %1 in the name stays") << TorvakId::Raw(Gear) << -4 << "Gear %1 (#)" << 12;
        QTest::newRow("not in the catalogue") << TorvakId::Raw(Throttle) << 9 << " ()" << 9;
    }

    void label()
    {
        QFETCH(TorvakId::Raw, channel);
        QFETCH(int, fontSize);
        QFETCH(QString, text);
        QFETCH(int, pixelSize);
        plot->set_channelNameFontSizePx(fontSize);
        plot->set_channelId(channel);
        RecordingPaintDevice device(QSize(1000, 80));
        QPainter painter(&device);
        plot->paint(&painter);
        painter.end();
        const QList<RecordedDrawing> labels = device.textsEqualTo(text);
        QCOMPARE(labels.size(), 1);
        const RecordedDrawing &label = labels.first();
        QCOMPARE(label.font.pixelSize(), pixelSize);
        QVERIFY(std::abs(label.penAlpha() - 128) <= 1);
        const QRect area = plotArea(*plot);
        QVERIFY(label.rect.right() <= area.right() && label.rect.right() > area.right() - 10);
        QVERIFY(label.rect.bottom() <= area.bottom() && label.rect.bottom() > area.bottom() - 10);
    }

    // The x axis labels follow the axis font size, 12 pixels below 1.
    void axisFont_data()
    {
        QTest::addColumn<int>("fontSize");
        QTest::addColumn<int>("pixelSize");
        QTest::newRow("0") << 0 << 12;
        QTest::newRow("negative") << -1 << 12;
        QTest::newRow("10") << 10 << 10;
    }

    void axisFont()
    {
        QFETCH(int, fontSize);
        QFETCH(int, pixelSize);
        plot->set_axisLabelFontSizePx(fontSize);
        plot->set_channelNameFontSizePx(20);
        plot->set_channelId(Speed); // unchanged: the font shows at the next refresh
        fixture->showWindow(0, 50e6);
        int axisTexts = 0;
        const QList<RecordedDrawing> drawings = recorded();
        for (const RecordedDrawing &d : drawings) {
            if (d.kind != RecordedDrawing::Text || d.text == QLatin1String("Speed (km/h)"))
                continue;
            QCOMPARE(d.font.pixelSize(), pixelSize);
            ++axisTexts;
        }
        QVERIFY(axisTexts > 2);
    }

    // The bar follows the visible window; while the user drags it neither the window's signals
    // nor a repaint move it, and it returns to the window when the drag ends.
    void selectionBarFollowsTheWindow()
    {
        const QRect area = plotArea(*plot);
        fixture->presenter->setVisibleWindowLeftAndRight(25e6, 75e6);
        QCOMPARE(plot->selectionBarX(), area.left() + area.width() * 0.25);
        QCOMPARE(plot->selectionBarWidth(), area.width() * 0.5);

        plot->set_selectionBeingAdjusted(true);
        plot->set_selectionBarX(123);
        plot->set_selectionBarWidth(45);
        fixture->presenter->setVisibleWindowLeftAndRight(10e6, 30e6);
        fixture->showWindow(10e6, 30e6);
        (void)paintedImage(*plot);
        QCOMPARE(plot->selectionBarX(), 123.0);
        QCOMPARE(plot->selectionBarWidth(), 45.0);

        plot->set_selectionBeingAdjusted(false);
        QCOMPARE(plot->selectionBarX(), area.left() + area.width() * 0.1);
        QCOMPARE(plot->selectionBarWidth(), area.width() * 0.2);
    }

    // paint only draws: it emits nothing, and the item's properties are as they were.
    void paintEmitsNothing()
    {
        plot->set_showLaps(true);
        fixture->setMilestones({lapMilestone(1, 0, 50e6), lapMilestone(2, 50e6, 100e6)});
        plot->set_selectionBeingAdjusted(true);
        fixture->presenter->setVisibleWindowLeftAndRight(40e6, 60e6);
        const double barX = plot->selectionBarX();
        const QRect strip = plot->raceMilestoneDrawArea();
        plot->setSize(QSizeF(600, 90));
        plot->set_selectionBarX(barX);
        AllSignals itemSignals(plot.get());
        AllSignals presenterSignals(fixture->presenter.get());
        (void)paintedImage(*plot);
        (void)recorded();
        QCOMPARE(itemSignals.emitted(), QStringList());
        QCOMPARE(presenterSignals.emitted(), QStringList());
        QCOMPARE(plot->selectionBarX(), barX);
        QVERIFY(plot->raceMilestoneDrawArea() != strip); // laid out for the new size already
    }

    // Before any layout the conversions have nothing to work on; after it they map the data's
    // x range onto the plot area.
    void conversions()
    {
        PreviewPlot fresh;
        QVERIFY(std::isnan(fresh.dataXToMouseX(1)));
        QVERIFY(std::isnan(fresh.dataDistanceToMouseDistance(1)));
        QVERIFY(std::isnan(fresh.mouseXToDataX(1)));
        QVERIFY(std::isnan(fresh.mouseDistanceToDataDistance(1)));

        const QRect area = plotArea(*plot);
        QCOMPARE(area, QRect(5, 5, 990, 45));
        QCOMPARE(plot->dataXToMouseX(-5e6), 5.0);
        QCOMPARE(plot->dataXToMouseX(200e6), 995.0);
        QCOMPARE(plot->dataXToMouseX(50e6), 500.0);
        QVERIFY(plot->dataDistanceToMouseDistance(-10e6) < 0);
        QCOMPARE(plot->mouseXToDataX(500), 50e6);
        QCOMPARE(plot->mouseXToDataX(0), 0.0);
        QCOMPARE(plot->mouseDistanceToDataDistance(99), 10e6);
    }

    // The cursor line stands where the cursor is, also outside the plot area; with no width
    // to the data's x range there is no place for it and no line.
    void cursorLine_data()
    {
        QTest::addColumn<double>("rightBoundary");
        QTest::addColumn<double>("cursor");
        QTest::addColumn<int>("expectedX"); // -1: no line
        QTest::newRow("inside") << 100e6 << 25e6 << 305;
        QTest::newRow("right of the data") << 100e6 << 110e6 << 1325;
        QTest::newRow("equal data ends") << 0.0 << 0.0 << -1;
        QTest::newRow("unknown cursor") << 100e6 << qQNaN() << -1;
    }

    void cursorLine()
    {
        QFETCH(double, rightBoundary);
        QFETCH(double, cursor);
        QFETCH(int, expectedX);
        plot->setSize(QSizeF(1210, 80)); // a plot area 1200 wide
        Q_EMIT fixture->model->coordinateSystemChanged(0, rightBoundary, 0, rightBoundary, {cursor},
                                                       1e6, QStringLiteral("Time (s)"),
                                                       SettingsPresenter::Time, 0);
        deliverQueuedCalls();
        fixture->presenter->moveCursor(cursor);
        QList<int> cursorXs;
        const QList<RecordedDrawing> drawings = recorded();
        for (const RecordedDrawing &d : drawings) {
            if (d.kind == RecordedDrawing::Line && d.penColour() == QColor(255, 255, 0))
                cursorXs.append(qRound(d.line.x1()));
        }
        if (expectedX < 0)
            QCOMPARE(cursorXs, QList<int>());
        else
            QCOMPARE(cursorXs, QList<int>{expectedX});
    }

    // A press on a lap box shows that lap; other boxes, and the space between, do nothing; of
    // overlapping laps the first in the list wins.
    void raceMilestoneSelect_data()
    {
        QTest::addColumn<QList<RaceMilestoneInformation>>("milestones");
        QTest::addColumn<double>("atX");
        QTest::addColumn<double>("left");
        QTest::addColumn<double>("right");
        RaceMilestoneInformation finish = lapMilestone(0, 0, 100e6);
        finish.type = RaceMilestoneType::trackFinish;
        const double nan = qQNaN();
        QTest::newRow("second lap") << QList<RaceMilestoneInformation>{lapMilestone(1, 0, 40e6),
                                                                       lapMilestone(2, 40e6, 70e6),
                                                                       lapMilestone(3, 70e6, 100e6)}
                                    << 55e6 << 40e6 << 70e6;
        QTest::newRow("not a lap") << QList<RaceMilestoneInformation>{finish} << 50e6 << nan << nan;
        QTest::newRow("overlapping, the first wins")
            << QList<RaceMilestoneInformation>{lapMilestone(1, 0, 60e6),
                                               lapMilestone(2, 40e6, 100e6)}
            << 50e6 << 0.0 << 60e6;
    }

    void raceMilestoneSelect()
    {
        QFETCH(QList<RaceMilestoneInformation>, milestones);
        QFETCH(double, atX);
        QFETCH(double, left);
        QFETCH(double, right);
        fixture->presenter->setVisibleWindowLeftAndRight(80e6, 90e6);
        fixture->setMilestones(milestones);
        plot->set_showLaps(true);
        const QRect strip = plot->raceMilestoneDrawArea();
        QVERIFY(strip.height() > 0);
        plot->raceMilestoneSelect(int(plot->dataXToMouseX(atX)), strip.center().y());
        if (std::isnan(left))
            left = 80e6, right = 90e6;
        QCOMPARE(fixture->presenter->navigationLeftX(), left);
        QCOMPARE(fixture->presenter->navigationRightX(), right);

        // Below the strip nothing is hit.
        fixture->presenter->setVisibleWindowLeftAndRight(80e6, 90e6);
        plot->raceMilestoneSelect(int(plot->dataXToMouseX(atX)), strip.bottom() + 5);
        QCOMPARE(fixture->presenter->navigationLeftX(), 80e6);
    }
};

QTEST_MAIN(TestPreviewPlot)
#include "tst_previewplot.moc"
