/*
 * Tests the tool from its parts to its result. Data tables drive the SQL splitter and the name
 * conversion, a small database made in memory drives the generator's refusal of clashing names,
 * and the last test loads the generated singleton through a QML engine and compares it with the
 * built database in both directions. That last test derives its expected names with the conversion
 * tested earlier, so it also checks fixed names and numbers.
 */
#include "channeldb/sqlscript.h"
#include "channeldb/torvakidsqml.h"
#include "channels/channeldatabase.h"

#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>

#include <memory>

// The build's channel-database tool: how it reads the SQL source, and the QML id constants it
// generates, checked against the database it builds.
class tst_ChannelDbTool : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a slot with the one of the same name ending in _data and runs it once for each
    // row that one adds.
    void splitSqlScript_data();
    void splitSqlScript();
    void qmlNamePart_data();
    void qmlNamePart();
    void duplicateConstantNamesFail();
    void generatedConstantsMatchDatabase();
};

void tst_ChannelDbTool::splitSqlScript_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("statements");
    // The line on which each statement's own text begins, counted from 1, with leading blank lines
    // and comments skipped.
    QTest::addColumn<QList<int>>("lines");

    QTest::newRow("two statements")
        << "CREATE TABLE a (x);\nINSERT INTO a VALUES (1);"
        << QStringList{"CREATE TABLE a (x)", "INSERT INTO a VALUES (1)"} << QList<int>{1, 2};
    QTest::newRow("semicolons in texts")
        << "INSERT INTO t VALUES ('0=Off;1=On', \"a;b\");"
        << QStringList{"INSERT INTO t VALUES ('0=Off;1=On', \"a;b\")"} << QList<int>{1};
    // A doubled quote stays inside the text, so the semicolon after it does not split; the one
    // after the closing quote does.
    QTest::newRow("doubled quote")
        << "SELECT 'it''s; fine'; SELECT 2" << QStringList{"SELECT 'it''s; fine'", "SELECT 2"}
        << QList<int>{1, 1};
    QTest::newRow("comments") << "-- a; comment\nSELECT 1; /* more;\n here */ SELECT 2 -- end;"
                              << QStringList{"SELECT 1", "SELECT 2"} << QList<int>{2, 3};
    QTest::newRow("blank statements") << " ; ;\n\n;" << QStringList{} << QList<int>{};
    QTest::newRow("no final semicolon")
        << "\n\nSELECT 1" << QStringList{"SELECT 1"} << QList<int>{3};
    // The open text swallows the semicolon and runs to the end of the script, and what was read is
    // still returned as one statement.
    QTest::newRow("unterminated text")
        << "SELECT 'open; still" << QStringList{"SELECT 'open; still"} << QList<int>{1};
}

void tst_ChannelDbTool::splitSqlScript()
{
    QFETCH(QString, script);
    QFETCH(QStringList, statements);
    QFETCH(QList<int>, lines);

    // The leading :: is needed: inside the class the plain name means this test slot, which hides
    // the function under test.
    const QList<SqlStatement> split = ::splitSqlScript(script);
    QStringList texts;
    QList<int> starts;
    for (const SqlStatement &s : split) {
        // Runs of white space are collapsed and the ends trimmed, so the rows do not depend on the
        // spacing the splitter leaves.
        texts << s.text.simplified();
        starts << s.line;
    }
    QCOMPARE(texts, statements);
    QCOMPARE(starts, lines);
}

void tst_ChannelDbTool::qmlNamePart_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("part");
    QTest::newRow("words") << "Engine Speed"
                           << "EngineSpeed";
    QTest::newRow("capitals kept") << "GPS Latitude"
                                   << "GPSLatitude";
    // A word's first letter is raised ("ft" gives "Ft") while capitals further on stay, as in the
    // GPS row.
    QTest::newRow("digits and lower case") << "Drag 60 ft"
                                           << "Drag60Ft";
    QTest::newRow("punctuation") << "A/F-ratio (bank 1)"
                                 << "AFRatioBank1";
    // The dropped "Ö" leaves "l" as the first letter of its word, so it is raised to "L"; "°C"
    // leaves "C".
    QTest::newRow("non-ASCII dropped") << "Öl °C"
                                       << "LC";
    QTest::newRow("nothing usable") << " -- "
                                    << "";
}

void tst_ChannelDbTool::qmlNamePart()
{
    QFETCH(QString, text);
    QFETCH(QString, part);
    QCOMPARE(::qmlNamePart(text), part);
}

// "Oil Temp" and "Oil-Temp" both convert to OilTemp, so two different ids would claim the constant
// idOilTemp.
void tst_ChannelDbTool::duplicateConstantNamesFail()
{
    ChannelDatabaseContents database;
    ChannelProperties a;
    a.set_name(QStringLiteral("Oil Temp"));
    ChannelProperties b;
    b.set_name(QStringLiteral("Oil-Temp"));
    database.channels.insert(0x01000081, a);
    database.channels.insert(0x01000091, b);
    QString qml, error;
    QVERIFY(!torvakIdsQml(database, qml, error));
    QVERIFY2(error.contains(QStringLiteral("idOilTemp")), qPrintable(error));

    // Legacy ids get no constants, so they cannot collide.
    database.channels.remove(0x01000091);
    // The same name comes back under an id that differs from the removed one only in its top byte,
    // so the success below is due to the id's numbering and not to the name.
    database.channels.insert(0x00000091, b);
    QVERIFY2(torvakIdsQml(database, qml, error), qPrintable(error));
    QVERIFY(qml.contains(QStringLiteral("idOilTemp: 0x01000081")));
}

void tst_ChannelDbTool::generatedConstantsMatchDatabase()
{
    const std::optional<ChannelDatabaseContents> database =
        readChannelDatabase(QStringLiteral(QUINTREL_CHANNELS_DB));
    QVERIFY(database.has_value());

    // The singleton as QML gets it from the module.
    QQmlEngine engine;
    // The import path must be set before the component is compiled, or the import of the module in
    // its text is not found there.
    engine.addImportPath(QStringLiteral("qrc:/modules"));
    QQmlComponent component(&engine);
    // A singleton cannot be created as a component of its own, so a small object holds it in a
    // property from which C++ can read it.
    component.setData("import QtQml\nimport Torvak.UIComponents\n"
                      "QtObject { readonly property QtObject ids: TorvakIds }",
                      QUrl());
    std::unique_ptr<QObject> holder(component.create());
    QVERIFY2(holder, qPrintable(component.errorString()));
    QObject *ids = holder->property("ids").value<QObject *>();
    QVERIFY(ids);

    QMap<QString, qint64> constants;
    const QMetaObject *mo = ids->metaObject();
    // Starting at the offset skips inherited properties such as objectName, which is writable and
    // is no constant.
    for (int i = mo->propertyOffset(); i < mo->propertyCount(); ++i) {
        const QMetaProperty p = mo->property(i);
        QVERIFY2(!p.isWritable(), p.name());
        // A signed 64-bit value holds both the unsigned 32-bit ids and negative enum values such
        // as -1.
        constants.insert(QString::fromLatin1(p.name()), p.read(ids).toLongLong());
    }

    // One "id" constant for each channel and event of the current numbering, and no other.
    QSet<quint32> expectedIds, idValues;
    for (auto it = database->channels.cbegin(); it != database->channels.cend(); ++it) {
        if (it.key().version() == 1)
            expectedIds.insert(it.key().raw());
    }
    int idCount = 0, indexCount = 0, deviceCount = 0, enumCount = 0;
    for (auto it = constants.cbegin(); it != constants.cend(); ++it) {
        // The order of these branches does not matter, since "index" does not start with "id" and
        // no other prefix begins another.
        if (it.key().startsWith(QLatin1String("id"))) {
            ++idCount;
            idValues.insert(quint32(it.value()));
            const QString expectedName =
                QStringLiteral("id") +
                ::qmlNamePart(database->channels.value(quint32(it.value())).name());
            QCOMPARE(it.key(), expectedName);
        } else if (it.key().startsWith(QLatin1String("index"))) {
            ++indexCount;
        } else if (it.key().startsWith(QLatin1String("device"))) {
            ++deviceCount;
        } else if (it.key().startsWith(QLatin1String("enum"))) {
            ++enumCount;
        } else {
            QFAIL(qPrintable(QStringLiteral("unexpected constant ") + it.key()));
        }
    }
    QCOMPARE(idValues, expectedIds);
    // The set comparison alone would miss two constants with the same id, as the set merges them;
    // the count would then be one too high.
    QCOMPARE(idCount, int(expectedIds.size()));

    // These numbers are written out by hand, so they also catch a mistake that the generator and
    // the expectations above would share.
    QCOMPARE(constants.value(QStringLiteral("idEngineSpeed")), qint64(0x01000064));
    QCOMPARE(constants.value(QStringLiteral("idGPSLatitude")), qint64(0x01000788));
    QCOMPARE(constants.value(QStringLiteral("idNone")), qint64(0x21000002));
    QCOMPARE(constants.value(QStringLiteral("idZero")), qint64(0x01000001));
    QCOMPARE(constants.value(QStringLiteral("idDateAndTime")), qint64(0x410005A6));
    QCOMPARE(constants.value(QStringLiteral("idTimeDelta2")), qint64(0x01020A91));

    // The index table: 64 instance numbers, 55 qualifiers, 8 positions and the wildcard.
    QCOMPARE(indexCount, 128);
    QCOMPARE(constants.value(QStringLiteral("index0")), qint64(0));
    QCOMPARE(constants.value(QStringLiteral("index63")), qint64(63));
    QCOMPARE(constants.value(QStringLiteral("indexActual")), qint64(100));
    QCOMPARE(constants.value(QStringLiteral("indexFront")), qint64(109));
    QCOMPARE(constants.value(QStringLiteral("indexRear")), qint64(132));
    QCOMPARE(constants.value(QStringLiteral("indexX")), qint64(150));
    QCOMPARE(constants.value(QStringLiteral("indexLength")), qint64(154));
    QCOMPARE(constants.value(QStringLiteral("indexN")), qint64(156));
    QCOMPARE(constants.value(QStringLiteral("indexCenter")), qint64(163));
    QCOMPARE(constants.value(QStringLiteral("indexWildcard")), qint64(255));
    // The number between indexLength (154) and indexN (156) does not get a constant named after
    // its number.
    QVERIFY(!constants.contains(QStringLiteral("index155")));
    // The database's own ids use the same qualifiers.
    QCOMPARE(qint64(TorvakId(constants.value(QStringLiteral("idBrakePressureFront"))).index()),
             constants.value(QStringLiteral("indexFront")));
    QCOMPARE(qint64(TorvakId(constants.value(QStringLiteral("idWorldPositionZ"))).index()),
             constants.value(QStringLiteral("indexZ")));

    QCOMPARE(deviceCount, 6);
    QCOMPARE(constants.value(QStringLiteral("deviceNone")), qint64(0));
    QCOMPARE(constants.value(QStringLiteral("deviceECU")), qint64(1));
    QCOMPARE(constants.value(QStringLiteral("deviceExpander")), qint64(5));

    // Every value text of every enumerated channel of the current numbering.
    int expectedEnums = 0;
    // The outer key is the channel id and the inner map goes from value to text: the text Reverse
    // of channel Gear with value -1 must appear as enumGearReverse.
    for (auto it = database->enumIntToText.cbegin(); it != database->enumIntToText.cend(); ++it) {
        if (it.key().version() != 1)
            continue;
        const QString channel = ::qmlNamePart(database->channels.value(it.key()).name());
        for (auto v = it.value().cbegin(); v != it.value().cend(); ++v) {
            ++expectedEnums;
            const QString name = QStringLiteral("enum") + channel + ::qmlNamePart(v.value());
            QVERIFY2(constants.contains(name), qPrintable(name));
            QCOMPARE(constants.value(name), qint64(v.key()));
        }
    }
    // With each expected name found above, equal counts rule out extra constants. Two texts of a
    // channel that convert to the same name would also show, being counted twice here but held
    // once in the map.
    QCOMPARE(enumCount, expectedEnums);
    QCOMPARE(constants.value(QStringLiteral("enumGearReverse")), qint64(-1));
    QCOMPARE(constants.value(QStringLiteral("enumGearNeutral")), qint64(0));
}

QTEST_MAIN(tst_ChannelDbTool)
#include "tst_channeldbtool.moc"
