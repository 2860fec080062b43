/*
 * Feeds hand-built log messages through an EventLoader and checks which become events, where they
 * lie on the time and distance axes, and how added or removed events change the list. Before each
 * test a converter is filled, tied to a new loader and used in one sweep, so tests start from the
 * same four events. A sweep runs in a fixed order: reset, inspect for each message, then finish,
 * which is where events get their distance and x. Times are in microseconds and distances in
 * metres, so at the constant speed 1e6 corresponds to 10.
 */
#include "logdata/eventloader.h"
#include "logdata/logdatatypes.h"
#include "logdata/timetodistanceconverter.h"

#include <QMetaType>
#include <QTest>
#include <QVariant>

#include <cmath>

namespace {

// LapWithoutFlag differs from Lap in the bit 0x20000000 alone. That bit makes a message an event,
// so the pair shows that the base id does not matter.
constexpr quint32 Lap = 0x21010A82, Split = 0x21010A83, LapWithoutFlag = 0x01010A82;
// No swept message has this id or the one after it, so a point found with either was put there by
// the test itself.
constexpr quint32 Marker = 0x21000B0B;

LogMessage message(double time, quint32 id, double value = 1)
{
    return LogMessage(time, id, value);
}

// Takes a pointer to member so that one helper can pull out any column of the events. List order
// is kept, so comparing a column also checks the order of the events.
QList<double> field(const QList<EventPoint> &events, double EventPoint::*member)
{
    QList<double> values;
    for (const EventPoint &e : events)
        values.append(e.*member);
    return values;
}

QList<quint32> ids(const QList<EventPoint> &events)
{
    QList<quint32> list;
    for (const EventPoint &e : events)
        list.append(e.id);
    return list;
}

} // namespace

// A converter at a constant 36 km/h (10 m/s) from time 0 to 100 s, and a loader swept over
// events at 10 s, 20 s (two, a lap and a split) and 30 s.
class TestEventLoader : public QObject
{
    Q_OBJECT

    TimeToDistanceConverter m_converter;
    EventLoader m_loader;

    // The list must not be empty, because its last message is handed to finish(). Calling this
    // again replaces the events of the sweep before, but the loader still knows their ids, which
    // properties() relies on.
    void sweep(const QList<LogMessage> &messages)
    {
        m_loader.reset();
        for (const LogMessage &m : messages)
            m_loader.inspect(m, nullptr);
        m_loader.finish(messages.constLast(), nullptr);
    }

private Q_SLOTS:
    // Qt Test runs this before every test function and every data row, so no change of mode,
    // offset or events carries over to the next.
    void init()
    {
        m_converter.reset();
        for (int s = 1; s <= 100; ++s)
            m_converter.addSample(s * 1e6, 36);
        m_converter.closeTable(100e6);
        // A new loader, not just a reset one, is needed here: reset() would keep the ids known
        // from the previous test.
        m_loader = EventLoader();
        // The loader is given a pointer, so the converter has to outlive its use; it does, being
        // declared before the loader. It is set before the sweep because finish() needs it to
        // place the events.
        m_loader.setConverter(&m_converter);
        // The messages at 0, 15 and 40 s have no event flag and must not show up, which leaves
        // four events out of seven messages.
        sweep({message(0, 0x01000064), message(10e6, Lap, 1), message(15e6, LapWithoutFlag),
               message(20e6, Lap, 2), message(20e6, Split, 1), message(30e6, 0x21000001, 5),
               message(40e6, 0x01000064)});
    }

    // Event-flag messages of any base id, in sweep order, placed on the distance axis.
    void sweepCollectsEvents()
    {
        const QList<EventPoint> events = m_loader.events();
        QCOMPARE(ids(events), (QList<quint32>{Lap, Lap, Split, 0x21000001}));
        QCOMPARE(field(events, &EventPoint::rawTime), (QList<double>{10e6, 20e6, 20e6, 30e6}));
        QCOMPARE(field(events, &EventPoint::value), (QList<double>{1, 2, 1, 5}));
        // At 10 m/s the event at 10 s lies at 100 m and the one at 30 s at 300 m. x equals the
        // distance because a new loader starts in distance mode without an offset.
        QCOMPARE(field(events, &EventPoint::distance), (QList<double>{100, 200, 200, 300}));
        QCOMPARE(field(events, &EventPoint::x), field(events, &EventPoint::distance));
        QCOMPARE(m_loader.xMode(), XAxis::Distance);
        QVERIFY(m_loader.hasEventId(Split));
        QVERIFY(!m_loader.hasEventId(LapWithoutFlag));
    }

    void axisModesAndOffsets()
    {
        m_loader.setXMode(XAxis::Time, 5e6);
        const QList<EventPoint> once = m_loader.events();
        QCOMPARE(field(once, &EventPoint::x), (QList<double>{15e6, 25e6, 25e6, 35e6}));
        // Setting the same offset again must not add it twice: the first event stays at 10e6 + 5e6
        // = 15e6.
        m_loader.setXMode(XAxis::Time, 5e6);
        QCOMPARE(m_loader.events(), once);

        // Each axis has its own offset: here 100 - 50 = 50.
        m_loader.setXMode(XAxis::Distance, -50);
        QCOMPARE(field(m_loader.events(), &EventPoint::x), (QList<double>{50, 150, 150, 250}));
        m_loader.setXMode(XAxis::Time, 5e6);
        QCOMPARE(field(m_loader.events(), &EventPoint::x), field(once, &EventPoint::time));
        QCOMPARE(field(m_loader.events(), &EventPoint::rawTime),
                 (QList<double>{10e6, 20e6, 20e6, 30e6}));

        // The count of modes is no mode: only stored.
        const QList<EventPoint> before = m_loader.events();
        // An offset as large as 1e9 would be plain to see in x if it were applied.
        m_loader.setXMode(2, 1e9);
        QCOMPARE(m_loader.events(), before);
        QCOMPARE(m_loader.xMode(), 2);
    }

    void addedEvents_data()
    {
        // x is the position handed to the loader on the axis of the mode, offset included; rawTime
        // and distance are the results expected from it.
        QTest::addColumn<int>("mode");
        QTest::addColumn<double>("timeOffset");
        QTest::addColumn<double>("distanceOffset");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("rawTime");
        QTest::addColumn<double>("distance");

        QTest::newRow("time") << XAxis::Time << 0.0 << 0.0 << 25e6 << 25e6 << 250.0;
        // The time offset is taken off first: 25e6 - 5e6 = 20e6, which is 200 m, and the distance
        // offset then makes it 207.
        QTest::newRow("time, offsets") << XAxis::Time << 5e6 << 7.0 << 25e6 << 20e6 << 207.0;
        // Before the origin the converter mirrors: a negative time has a negative distance.
        QTest::newRow("time, before the origin")
            << XAxis::Time << 0.0 << 0.0 << -2e6 << -2e6 << -20.0;
        QTest::newRow("distance") << XAxis::Distance << 0.0 << 0.0 << 250.0 << 25e6 << 250.0;
        // Position 200 with offset -50 means 250 m on the converter's axis, hence 25 s, while the
        // stored distance keeps the offset.
        QTest::newRow("distance, offsets")
            << XAxis::Distance << 5e6 << -50.0 << 200.0 << 25e6 << 200.0;
    }

    void addedEvents()
    {
        QFETCH(int, mode);
        QFETCH(double, timeOffset);
        QFETCH(double, distanceOffset);
        QFETCH(double, x);
        QFETCH(double, rawTime);
        QFETCH(double, distance);
        // Both offsets are set before the mode under test is chosen, since each call sets the
        // offset of the mode it names. The last call repeats the offset already in place.
        m_loader.setXMode(XAxis::Time, timeOffset);
        m_loader.setXMode(XAxis::Distance, distanceOffset);
        m_loader.setXMode(mode, mode == XAxis::Time ? timeOffset : distanceOffset);
        m_loader.addEventPoint(Marker, x);
        const QList<EventPoint> events = m_loader.events();
        const auto added =
            std::find_if(events.cbegin(), events.cend(), [](auto &e) { return e.id == Marker; });
        QVERIFY(added != events.cend());
        QCOMPARE(added->rawTime, rawTime);
        QCOMPARE(added->time, rawTime + timeOffset);
        QCOMPARE(added->distance, distance);
        QCOMPARE(added->x, x);
        // An added event has no message behind it, so its value is NaN and not 0.
        QVERIFY(std::isnan(added->value));
        QVERIFY(std::is_sorted(events.cbegin(), events.cend(),
                               [](auto &a, auto &b) { return a.rawTime < b.rawTime; }));
        QVERIFY(m_loader.hasEventId(Marker));
    }

    void addedEventGoesBeforeEqualTimes()
    {
        // The marker lands before both events at 20 s, so insertion finds the first event that is
        // not earlier.
        m_loader.setXMode(XAxis::Time, 0);
        m_loader.addEventPoint(Marker, 20e6);
        QCOMPARE(ids(m_loader.events()), (QList<quint32>{Lap, Marker, Lap, Split, 0x21000001}));
    }

    void eventsAtADistanceFurther()
    {
        m_loader.setXMode(XAxis::Time, 1e6);
        m_loader.addEventPointAtOffset(Marker, 11e6, 18.288); // 10 s raw: 100 m, then 118.288 m
        m_loader.setXMode(XAxis::Distance, 0);
        // In distance mode the start is 100 m, so the event lies at 502.336 m, about 50.2 s, after
        // the last swept event.
        m_loader.addEventPointAtOffset(Marker + 1, 100, 402.336);
        const QList<EventPoint> events = m_loader.events();
        QCOMPARE(ids(events).indexOf(Marker), 1);
        QVERIFY(qAbs(events[1].rawTime - 11'828'800) < 1e-3);
        QCOMPARE(events.constLast().id, Marker + 1);
        QVERIFY(qAbs(events.constLast().distance - 502.336) < 1e-9);
    }

    // Without a distance axis, an event placed on it has no time: it goes after every timed
    // event, so later insertions still find their place.
    void untimedEventsGoLast()
    {
        // This converter has no samples, so 50 m cannot be turned into a time. The loader must be
        // given the other converter again before this local one goes out of scope.
        TimeToDistanceConverter empty;
        m_loader.setConverter(&empty);
        m_loader.setXMode(XAxis::Distance, 0);
        m_loader.addEventPoint(Marker, 50);
        m_loader.setConverter(&m_converter);
        m_loader.setXMode(XAxis::Time, 0);
        m_loader.addEventPoint(Marker + 1, 25e6);
        // Restoring the converter does not place the first marker anew: 50 m would be 5 s, yet it
        // stays last. The marker at 25 s still goes between 20 and 30 s.
        QCOMPARE(ids(m_loader.events()),
                 (QList<quint32>{Lap, Lap, Split, Marker + 1, 0x21000001, Marker}));
    }

    void removal()
    {
        // Removing an id that has no events must leave the list as it was.
        const QList<EventPoint> before = m_loader.events();
        m_loader.removeEventsWithId(Marker);
        QCOMPARE(m_loader.events(), before);

        m_loader.removeEventsWithId(Lap);
        QCOMPARE(ids(m_loader.events()), (QList<quint32>{Split, 0x21000001}));
        QVERIFY(!m_loader.hasEventId(Lap));
    }

    // Properties are those of the ids known, from the map given when they are asked for; ids of
    // an earlier sweep stay known, ids removed do not.
    void properties()
    {
        const QMap<TorvakId, QString> names{{Lap, QStringLiteral("Lap Beacon")},
                                            {0x01000064, QStringLiteral("Engine Speed")}};
        // Only the split is an event here. Lap and 0x21000001 are known from the sweep in init(),
        // while 0x01000064 has a name in the map but no event flag, so it gets no property.
        sweep({message(5e6, Split), message(6e6, 0x01000064)});
        QCOMPARE(ids(m_loader.events()), QList<quint32>{Split});
        QCOMPARE(m_loader.eventProperties(names),
                 (QMap<TorvakId, QString>{{Lap, QStringLiteral("Lap Beacon")},
                                          {Split, QString()},
                                          {0x21000001, QString()}}));
        m_loader.removeEventsWithId(0x21000001);
        m_loader.addEventPoint(Marker, 1);
        // Adding an event makes its id known as well. The keys come in ascending numeric order,
        // not in the order they were met.
        QCOMPARE(m_loader.eventProperties(names).keys(), (QList<TorvakId>{Marker, Lap, Split}));
    }

    // Queued signals carry the list under the name receivers connect with.
    void metaTypeName()
    {
        // The name has to be registered because a lookup by string does not see that QVector is an
        // alias of QList in Qt 6.
        registerLogDataMetaTypes();
        const QMetaType type = QMetaType::fromName("QVector<EventPoint>");
        QCOMPARE(type, QMetaType::fromType<QList<EventPoint>>());
        const QList<EventPoint> events = m_loader.events();
        const QVariant v(type, &events);
        QCOMPARE(v.value<QList<EventPoint>>(), events);
    }

    // A sweep that stops early never finishes: the events read so far are there, unplaced.
    void sweepWithoutFinish()
    {
        // Clears the four events from init(), so the single event counted below comes from the
        // inspect() call alone.
        m_loader.reset();
        m_loader.inspect(message(1e6, Lap), nullptr);
        QCOMPARE(m_loader.events().size(), 1);
        QVERIFY(std::isnan(m_loader.events()[0].distance));
        QVERIFY(std::isnan(m_loader.events()[0].x));
    }
};

QTEST_GUILESS_MAIN(TestEventLoader)
#include "tst_eventloader.moc"
