/*
 * Checks the property macros on a small QObject: what they register with the meta-object, and when
 * their setters report a change. A setter returns true and emits its signal if the value differs
 * from the stored one.
 */
#include "qtutil/property.h"

#include <QMetaProperty>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

class Holder : public QObject
{
    Q_OBJECT
    TV_PROPERTY(double, gain)
    TV_PROPERTY(QList<double>, levels)
    TV_READONLY_PROPERTY(QString, title)
};

class TestProperty : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void metaObjectSeesTheProperties()
    {
        const QMetaObject &mo = Holder::staticMetaObject;
        const QMetaProperty gain = mo.property(mo.indexOfProperty("gain"));
        QVERIFY(gain.isWritable());
        QCOMPARE(gain.notifySignal().name(), QByteArray("gainChanged"));
        // indexOfSlot gives -1 for an unknown signature.
        QVERIFY(mo.indexOfSlot("set_gain(double)") >= 0);
        const QMetaProperty title = mo.property(mo.indexOfProperty("title"));
        QVERIFY(!title.isWritable());
        QVERIFY(mo.indexOfSlot("set_title(QString)") < 0); // a plain setter, not a slot
    }

    void setterEmitsOnlyOnChange()
    {
        Holder h;
        QSignalSpy spy(&h, &Holder::gainChanged);
        QVERIFY(h.set_gain(2.5));
        // The value is already 2.5, so the setter returns false and emits nothing.
        QVERIFY(!h.set_gain(2.5));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toDouble(), 2.5);
        QVERIFY(h.setProperty("gain", 3.0)); // through the meta-object, as QML writes it
        QCOMPARE(spy.count(), 2);

        QSignalSpy titleSpy(&h, &Holder::titleChanged);
        QVERIFY(h.set_title(QStringLiteral("x")));
        QVERIFY(!h.set_title(QStringLiteral("x")));
        QCOMPARE(titleSpy.count(), 1);
    }

    // NaN is unequal even to itself, so setting it again counts as a change.
    void nanAlwaysCountsAsChange()
    {
        Holder h;
        QSignalSpy spy(&h, &Holder::gainChanged);
        QVERIFY(h.set_gain(std::nan("")));
        QVERIFY(h.set_gain(std::nan("")));
        QCOMPARE(spy.count(), 2);

        QSignalSpy listSpy(&h, &Holder::levelsChanged);
        QVERIFY(h.set_levels({1.0, 2.0}));
        QVERIFY(!h.set_levels({1.0, 2.0})); // element by element
        QVERIFY(h.set_levels({1.0, std::nan("")}));
        QVERIFY(h.set_levels({1.0, std::nan("")}));
        // Three calls out of four changed the list; repeating {1.0, 2.0} did not. A single NaN
        // makes a list differ from its equal.
        QCOMPARE(listSpy.count(), 3);
    }
};

// No application object is created; direct signals and the meta-object work without one.
QTEST_APPLESS_MAIN(TestProperty)
#include "tst_property.moc"
