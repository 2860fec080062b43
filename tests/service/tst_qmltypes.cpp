/*
 * Checks what registerQmlTypes() leaves in two process-wide registries: the types a QML document
 * can name and the names QMetaType can look up. The registration runs once, ahead of the tests,
 * which then only read, so they can run in any order. creation() builds a one-object document per
 * row and compares the result and its error text; the other tests look names up and compare the
 * types found.
 */
#include "logdata/logxvalue.h"
#include "service/qmltypes.h"

#include <QGuiApplication>
#include <QMetaType>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSet>
#include <QTest>

#include <memory>

// What the views and the queued connections rely on of the registration: the names QML and
// signatures spell, and the types QML may not make itself.
class TestQmlTypes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { registerQmlTypes(); }

    // The reason column counts for types that cannot be created. A text there must occur in the
    // error; an empty one means that the error must not say "created by", so no other type is
    // named as the maker.
    void creation_data()
    {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<bool>("creatable");
        QTest::addColumn<QString>("reason");
        QTest::newRow("split times") << QByteArray("SplitTimesTableModel") << true << QString();
        QTest::newRow("search filter") << QByteArray("BossModelFilter") << true << QString();
        QTest::newRow("colour value") << QByteArray("ColorValue") << true << QString();
        QTest::newRow("lap matrix presenter")
            << QByteArray("LapMatrixPresenter") << false
            << QStringLiteral("LapMatrixPresenter is created by PlotPresenter");
        QTest::newRow("file system model") << QByteArray("FileSystemModel") << false << QString();
        QTest::newRow("logs presenter") << QByteArray("LogsDataPresenter") << false << QString();
    }

    void creation()
    {
        QFETCH(QByteArray, type);
        QFETCH(bool, creatable);
        QFETCH(QString, reason);
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // For the first row the document ends in "SplitTimesTableModel {}". It comes from memory,
        // so the component is ready or in error when setData() returns, and create() can follow at
        // once.
        component.setData("import QtQml\nimport Torvak 1.0\n" + type + " {}\n", QUrl());
        // create() gives null when the document has errors, and otherwise an object the caller
        // owns. Being declared after the engine, the object is deleted before it.
        std::unique_ptr<QObject> object(component.create());
        QCOMPARE(object != nullptr, creatable);
        if (!creatable) {
            // Exactly one error is expected, so that the text compared below is the whole
            // complaint.
            QCOMPARE(component.errors().size(), 1);
            const QString description = component.errors().constFirst().description();
            if (reason.isEmpty())
                QVERIFY2(!description.contains(QLatin1String("created by")),
                         qPrintable(description));
            else
                QVERIFY2(description.contains(reason), qPrintable(description));
        }
    }

    // Names that queued signals and calls by name spell; aliases name one type.
    void metaTypeNames_data()
    {
        // An empty sameAs asks just that the name is known; otherwise both names must lead to the
        // same type.
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("sameAs");
        QTest::newRow("file identifier") << QByteArray("FileIdentifier") << QByteArray();
        QTest::newRow("lap identifier") << QByteArray("LapIdentifier") << QByteArray();
        QTest::newRow("raw id") << QByteArray("TorvakId::Raw") << QByteArray("quint32");
        QTest::newRow("x value") << QByteArray("LogXValue") << QByteArray("double");
        QTest::newRow("milestone list") << QByteArray("QVector<RaceMilestoneInformation>")
                                        << QByteArray("QList<RaceMilestoneInformation>");
        QTest::newRow("temporal car path")
            << QByteArray("CarPathTemporalCoordinates") << QByteArray("QList<double>");
        QTest::newRow("property map") << QByteArray("QMap<TorvakId, ChannelProperties>")
                                      << QByteArray("ChannelIdToProperties");
        QTest::newRow("x axis mode") << QByteArray("SettingsPresenter::XAxisMode") << QByteArray();
        QTest::newRow("analysis mode")
            << QByteArray("LogsDataModel::CircuitOrDragMode") << QByteArray();
        QTest::newRow("formulas") << QByteArray("QList<MathChannelsFormulaProperties>")
                                  << QByteArray();
        QTest::newRow("summaries")
            << QByteArray("QVector<LogFileSummary>") << QByteArray("QList<LogFileSummary>");
        QTest::newRow("cursors") << QByteArray("QVector<CursorInformation>")
                                 << QByteArray("QList<CursorInformation>");
        QTest::newRow("events") << QByteArray("QVector<EventPoint>") << QByteArray();
        QTest::newRow("lap ids to ints") << QByteArray("LapIDToInt") << QByteArray();
    }

    void metaTypeNames()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, sameAs);
        const QMetaType type = QMetaType::fromName(name);
        // Checked before the comparison, because two unknown names would both give an invalid type
        // and compare equal.
        QVERIFY2(type.isValid(), name.constData());
        if (!sameAs.isEmpty())
            QCOMPARE(type, QMetaType::fromName(sameAs));
    }

    // A set of texts and a set of laps are two types, so a set of texts sent through a queued
    // connection arrives as texts.
    void setsStayApart()
    {
        const QMetaType texts = QMetaType::fromName("QSet<QString>");
        const QMetaType laps = QMetaType::fromName("QSet<LapIdentifier>");
        // Without this, one missing registration would still pass the inequality below, as an
        // invalid type differs from a valid one.
        QVERIFY(texts.isValid() && laps.isValid());
        QVERIFY(texts != laps);
        // Being different is not enough, as swapped names would differ too, so each name is tied
        // to its C++ type.
        QCOMPARE(texts, QMetaType::fromType<QSet<QString>>());
        QCOMPARE(laps, QMetaType::fromType<QSet<LapIdentifier>>());
    }
};

QTEST_MAIN(TestQmlTypes)
#include "tst_qmltypes.moc"
