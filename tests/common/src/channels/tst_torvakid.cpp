/*
 * Checks how a TorvakId packs its parts into one unsigned number and gets them back, and that
 * order, equality and hash follow that number. A smaller part does the same for TorvakEnum. Qt
 * calls a _data slot first and then runs the slot of the same name once per row, where QFETCH
 * reads the columns by name and type. The slots share no state, so their order does not matter.
 */
#include "channels/torvakid.h"

#include <QDebug>
#include <QSet>
#include <QTest>

#include <algorithm>

namespace {

// QDebug puts a space after each item it writes, so trimmed() drops the one left behind the
// closing bracket.
template <typename T> QString debugText(T value)
{
    // The brackets show that the stream's own spacing is back after the value.
    QString text;
    QDebug(&text) << "[" << value << "]";
    return text.trimmed();
}

} // namespace

class TestTorvakId : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The rows fix the bit layout: base id in bits 0 to 15, index in 16 to 23, version in 24,
    // device in 25 to 27, then user, event and string in 28, 29 and 30. For "throttle 2", 0x6A +
    // (2 << 16) + (1 << 24) gives 0x0102006A.
    void composeAndDecompose_data()
    {
        QTest::addColumn<uint>("baseId");
        QTest::addColumn<uint>("index");
        QTest::addColumn<bool>("event");
        QTest::addColumn<bool>("user");
        QTest::addColumn<bool>("string");
        QTest::addColumn<int>("device");
        QTest::addColumn<int>("version");
        QTest::addColumn<uint>("raw");
        QTest::addColumn<int>("readDevice");
        QTest::addColumn<int>("readVersion");

        QTest::newRow("throttle 2")
            << 0x006Au << 2u << false << false << false << 0 << 1 << 0x0102006Au << 0 << 1;
        QTest::newRow("event None")
            << 2u << 0u << true << false << false << 0 << 1 << 0x21000002u << 0 << 1;
        QTest::newRow("date text")
            << 0x05A6u << 0u << false << false << true << 0 << 1 << 0x410005A6u << 0 << 1;
        QTest::newRow("user") << 1u << 0u << false << true << false << 0 << 1 << 0x11000001u << 0
                              << 1;
        QTest::newRow("legacy") << 5u << 0u << false << false << false << 0 << 0 << 0x00000005u << 0
                                << 0;
        // Three bits hold the device, so 9 (binary 1001) is cut to 1 and must not spill into the
        // user bit.
        QTest::newRow("device 9 keeps 1")
            << 1u << 0u << false << false << false << 9 << 1 << 0x03000001u << 1 << 1;
        // Just the low bit of the version survives, so 2 reads back as 0. Cut values like this are
        // why the read columns are separate from the inputs.
        QTest::newRow("version 2 is 0")
            << 1u << 0u << false << false << false << 0 << 2 << 0x00000001u << 0 << 0;
        QTest::newRow("display device")
            << 0xFFFFu << 255u << true << true << true << 3 << 1 << 0x77FFFFFFu << 3 << 1;
    }

    void composeAndDecompose()
    {
        QFETCH(uint, baseId);
        QFETCH(uint, index);
        QFETCH(bool, event);
        QFETCH(bool, user);
        QFETCH(bool, string);
        QFETCH(int, device);
        QFETCH(int, version);
        QFETCH(uint, raw);
        QFETCH(int, readDevice);
        QFETCH(int, readVersion);

        const TorvakId id(quint16(baseId), quint8(index), event, user, string, device, version);
        QCOMPARE(id.raw(), raw);
        const TorvakId back(raw);
        QCOMPARE(uint(back.baseId()), baseId);
        QCOMPARE(uint(back.index()), index);
        QCOMPARE(back.isEvent(), event);
        QCOMPARE(back.isUser(), user);
        QCOMPARE(back.isString(), string);
        QCOMPARE(back.device(), readDevice);
        QCOMPARE(back.version(), readVersion);
    }

    void defaultIsZero()
    {
        const TorvakId id;
        QCOMPARE(id.raw(), 0u);
        QVERIFY(!id.isEvent() && !id.isUser() && !id.isString());
        // The leading :: is needed because the slot debugText() hides the helper inside this
        // class.
        QCOMPARE(::debugText(id), QStringLiteral("[ (baseID=0, index=0, user=false, version=0) ]"));
    }

    void debugText_data()
    {
        QTest::addColumn<uint>("raw");
        QTest::addColumn<QString>("text");
        QTest::newRow("throttle 2")
            << 0x0102006Au << "[ (baseID=106, index=2, user=false, version=1) ]";
        // The event bit is not shown: two different keys, one text.
        QTest::newRow("event") << 0x21000002u << "[ (baseID=2, index=0, user=false, version=1) ]";
        QTest::newRow("same without event")
            << 0x01000002u << "[ (baseID=2, index=0, user=false, version=1) ]";
        QTest::newRow("user") << 0x11000007u << "[ (baseID=7, index=0, user=true, version=1) ]";
    }

    void debugText()
    {
        QFETCH(uint, raw);
        QFETCH(QString, text);
        QCOMPARE(::debugText(TorvakId(raw)), text);
    }

    void orderAndHash()
    {
        QList<TorvakId> ids = {0x410005A6, 0x21000002, 0x11000001,
                               0x0102006A, 0x01000064, 0x00000005};
        std::sort(ids.begin(), ids.end());
        // The outer parentheses keep the commas of the braced list from splitting the macro's
        // arguments.
        QCOMPARE(ids, (QList<TorvakId>{0x00000005, 0x01000064, 0x0102006A, 0x11000001, 0x21000002,
                                       0x410005A6}));
        QVERIFY(TorvakId(0x21000002) != TorvakId(0x01000002));
        // Two of the three entries are equal, and the others differ in the event bit alone, so two
        // remain.
        const QSet<TorvakId> set = {0x21000002, 0x01000002, 0x21000002};
        QCOMPARE(set.size(), 2);
        QCOMPARE(qHash(TorvakId(0x0102006A), 7), qHash(0x0102006Au, 7));
    }

    void reflection()
    {
        const QMetaObject &mo = TorvakId::staticMetaObject;
        const QMetaProperty raw = mo.property(mo.indexOfProperty("raw"));
        QVERIFY(raw.isReadable() && !raw.isWritable() && raw.isConstant());
        const TorvakId id(0x0102006A);
        QCOMPARE(raw.readOnGadget(&id).toUInt(), 0x0102006Au);
        QCOMPARE(QMetaType::fromType<TorvakId>().name(), "TorvakId");
    }

    void enumeration()
    {
        QVERIFY(!TorvakEnum().isValid());
        const TorvakEnum e(0x100005);
        QCOMPARE(e.enumId(), 5u);
        QVERIFY(e.isUser());
        QCOMPARE(::debugText(e), QStringLiteral("[ TorvakEnum(id=5, user=true) ]"));
        // The low 20 bits are larger on the left (0xFFFFF against 1), so this holds because the
        // user bit, 0x100000, outranks them in the order.
        QVERIFY(TorvakEnum(0x0FFFFF) < TorvakEnum(0x100001));
        QCOMPARE(QMetaType::fromType<TorvakEnum>().name(), "TorvakEnum");
    }
};

QTEST_APPLESS_MAIN(TestTorvakId)
#include "tst_torvakid.moc"
