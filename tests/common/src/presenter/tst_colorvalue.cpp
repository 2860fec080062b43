/*
 * Checks a holder of one colour that reports a change only when the new value differs from the
 * held one. The setter's return value, the signal count, the signal's argument and the value read
 * back must agree. The last test takes the property route instead of the setter.
 */
#include "presenter/colorvalue.h"

#include <QSignalSpy>
#include <QTest>

class TestColorValue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startsInvalid()
    {
        ColorValue holder;
        QVERIFY(!holder.value().isValid());
        QSignalSpy spy(&holder, &ColorValue::valueChanged);
        // Invalid replaced by invalid is no change, so even the first call can return false.
        QVERIFY(!holder.set_value(QColor()));
        QCOMPARE(spy.count(), 0);
    }

    void setValue_data()
    {
        QTest::addColumn<QColor>("first");
        QTest::addColumn<QColor>("second");
        QTest::addColumn<bool>("changes");
        QTest::newRow("same colour") << QColor(Qt::red) << QColor(Qt::red) << false;
        QTest::newRow("same colour from a name") << QColor(Qt::red) << QColor("#ff0000") << false;
        QTest::newRow("other colour") << QColor(Qt::red) << QColor(Qt::blue) << true;
        // The first colour has the default alpha of 255, so 128 differs although red, green and
        // blue match.
        QTest::newRow("alpha differs") << QColor(255, 0, 0) << QColor(255, 0, 0, 128) << true;
        QTest::newRow("back to invalid") << QColor(Qt::green) << QColor() << true;
    }

    void setValue()
    {
        QFETCH(QColor, first);
        QFETCH(QColor, second);
        QFETCH(bool, changes);
        ColorValue holder;
        // Returns true because each first colour is valid and the holder starts invalid. The spy
        // is created afterwards so that it does not count this change.
        QVERIFY(holder.set_value(first));
        QSignalSpy spy(&holder, &ColorValue::valueChanged);
        QCOMPARE(holder.set_value(second), changes);
        QCOMPARE(spy.count(), changes ? 1 : 0);
        if (changes)
            QCOMPARE(spy.at(0).at(0).value<QColor>(), second);
        // A refused second colour equals the first, so the holder must still give the first.
        QCOMPARE(holder.value(), changes ? second : first);
    }

    // QML writes the property through the meta-object, converting colour names.
    void writableAsAProperty()
    {
        ColorValue holder;
        QSignalSpy spy(&holder, &ColorValue::valueChanged);
        QVERIFY(holder.setProperty("value", QStringLiteral("#336699")));
        QCOMPARE(holder.value(), QColor(0x33, 0x66, 0x99));
        QCOMPARE(spy.count(), 1);
    }
};

QTEST_MAIN(TestColorValue)
#include "tst_colorvalue.moc"
