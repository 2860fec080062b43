#include "logs/logsdatapresenter.h"
#include "plot/plot.h"
#include "plottestsupport.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>

using plottest::barsOf;

namespace {

const double nanValue = qQNaN();

// The smallest plot: it paints nothing and lets the test reach what subclasses reach.
class TestItem : public Plot
{
public:
    void paint(QPainter *) override {}
    void usePresenter(LogsDataPresenter *p) { presenter = p; }
    void wantRange(TorvakId id) { channelRanges.insert(id, {}); }
    ChannelIDToStatistics ranges() const { return channelRanges; }
    QFont axis() const { return axisFont; }
    QFont legend() const { return legendFont; }
};

bool noRange(const LinePlotDrawing::ChannelStatistics &range)
{
    return std::isnan(range.min) && std::isnan(range.max);
}

} // namespace

class TestPlot : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaults()
    {
        TestItem item;
        QCOMPARE(item.backgroundColor(), QColor(QStringLiteral("#1e1e1e")));
        QCOMPARE(item.foregroundColor(), QColor(Qt::white));
        QVERIFY(!item.cursorColor().isValid());
        QVERIFY(!item.borderColor().isValid());
        QCOMPARE(item.legendFontSizePx(), 0);
        QCOMPARE(item.axisLabelFontSizePx(), 0);
        QCOMPARE(item.dataSource(), nullptr);
        QVERIFY(item.channelSettings().isEmpty());
        QCOMPARE(item.axis().family(), QStringLiteral("B612"));
        QCOMPARE(item.legend().family(), QStringLiteral("B612"));
        QCOMPARE(item.renderTarget(), QQuickPaintedItem::FramebufferObject);
        QVERIFY(item.antialiasing());
    }

    // A value equal to the one held neither notifies nor counts as a change.
    void notifications()
    {
        TestItem item;
        QSignalSpy cursor(&item, &Plot::cursorColorChanged);
        QVERIFY(!item.set_cursorColor(QColor()));
        QVERIFY(item.set_cursorColor(Qt::red));
        QVERIFY(!item.set_cursorColor(Qt::red));
        QCOMPARE(cursor.count(), 1);

        QSignalSpy source(&item, &Plot::dataSourceChanged);
        QObject other;
        QVERIFY(item.set_dataSource(&other));
        QVERIFY(!item.set_dataSource(&other));
        QCOMPARE(source.count(), 1);

        // Settings compare element by element, so a NaN among them is always new.
        QSignalSpy settings(&item, &Plot::channelSettingsChanged);
        PlotChannelSettings one;
        one.channelID = TorvakId(5);
        QVERIFY(item.set_channelSettings({one}));
        QVERIFY(!item.set_channelSettings({one}));
        one.minOverride = nanValue;
        QVERIFY(item.set_channelSettings({one}));
        QVERIFY(item.set_channelSettings(item.channelSettings()));
        QCOMPARE(settings.count(), 3);
    }

    // Ranges over the preview bars of every lap; a channel without a point has NaN ends, not
    // the inverted start range that would draw a line along the bottom edge.
    void channelRanges()
    {
        LogsDataPresenter presenter(nullptr, nullptr, nullptr);
        const LapIdentifier lapA{QStringLiteral("/a.qlo"), 1};
        const LapIdentifier lapB{QStringLiteral("/b.qlo"), 3};
        ChannelIDToLapIDBars previews;
        previews[TorvakId(1)][lapA] = barsOf({{{0, 1}, {1, 5}}, {{2, nanValue}}});
        previews[TorvakId(1)][lapB] = barsOf({{{0, -2}, {1, 3}}});
        previews[TorvakId(2)][lapA] = barsOf({{}, {{0, 4}}, {}, {{1, 6}}}); // first bar empty
        previews[TorvakId(3)][lapA] = barsOf({{}, {}});                     // no points
        previews[TorvakId(4)][lapA] = barsOf({{{0, nanValue}}});            // no numbers
        previews[TorvakId(5)][lapA] = barsOf({{{0, qInf()}, {1, 2}}, {{2, -qInf()}, {3, 8}}});
        presenter.previewsUpdated(previews);

        TestItem item;
        for (TorvakId::Raw id : {1u, 2u, 3u, 4u, 5u, 9u})
            item.wantRange(TorvakId(id));

        // Without a presenter nothing is known.
        item.computeChannelRanges();
        for (const auto &range : item.ranges())
            QVERIFY(noRange(range));

        item.usePresenter(&presenter);
        item.computeChannelRanges();
        const ChannelIDToStatistics ranges = item.ranges();
        QCOMPARE(ranges.size(), 6);
        QCOMPARE(ranges.value(TorvakId(1)).min, -2.0);
        QCOMPARE(ranges.value(TorvakId(1)).max, 5.0);
        QCOMPARE(ranges.value(TorvakId(2)).min, 4.0);
        QCOMPARE(ranges.value(TorvakId(2)).max, 6.0);
        QVERIFY(noRange(ranges.value(TorvakId(3))));
        QVERIFY(noRange(ranges.value(TorvakId(4))));
        // Infinite samples (a division by zero) would leave an axis with no tick to label.
        QCOMPARE(ranges.value(TorvakId(5)).min, 2.0);
        QCOMPARE(ranges.value(TorvakId(5)).max, 8.0);
        QVERIFY(noRange(ranges.value(TorvakId(9)))); // no preview bars at all
    }
};

QTEST_MAIN(TestPlot)
#include "tst_plot.moc"
