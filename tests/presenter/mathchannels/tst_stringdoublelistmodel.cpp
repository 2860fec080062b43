/*
 * Checks an editable list model of text and number pairs through three routes: direct calls,
 * methods invoked by name, and writes from QML delegates. The table-driven tests run once for each
 * row added by the function of the same name ending in _data, and each run builds its own model or
 * item, so no state carries over. Where signals matter, the model is filled first, the spies are
 * attached next, and a single operation follows, so the spies record that operation alone. The
 * last test leaves the model out and takes one row through JSON and back.
 */
#include "mathchannels/stringdoublelistmodel.h"

#include <QAbstractItemModelTester>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

// Builds rows from a comma-separated list, giving each row its own position as its number: "a,b"
// becomes {a, 0} and {b, 1}, because the size is read before the append.
QList<StringDoubleItem> rowsOf(const QString &names)
{
    QList<StringDoubleItem> items;
    // Splitting an empty string would otherwise yield one empty part, so skipping empty parts is
    // what makes "" stand for a model with no rows.
    for (const QString &name : names.split(u',', Qt::SkipEmptyParts))
        items.append(StringDoubleItem{name, double(items.size())});
    return items;
}

// The inverse of rowsOf for the texts only. The numbers are dropped, so a comparison made through
// it shows which rows exist and in what order, not what their numbers are.
QString namesOf(const StringDoubleListModel &model)
{
    QStringList names;
    for (const StringDoubleItem &item : model.items())
        names.append(item.stringValue);
    return names.join(u',');
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data is not a test itself; it fills
// the table for the slot it is named after.
class tst_StringDoubleListModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void construction()
    {
        StringDoubleListModel model;
        QCOMPARE(model.debugString(), QStringLiteral("Debugging StringDoubleListModel"));
        QCOMPARE(model.count(), 0);
        // Reads the count through the property system, the way QML does, so it also proves that
        // the property is declared under this name.
        QCOMPARE(model.property("count").toInt(), 0);
        // The display role reads the text but is not offered to views by name.
        QCOMPARE(model.roleNames(), (QHash<int, QByteArray>{{Qt::UserRole, "stringValue"},
                                                            {Qt::UserRole + 1, "doubleValue"}}));
    }

    // Each operation on rows "a,b,c,..." as the setup dialog calls it: the rows after it, the
    // count, how often the count was announced, and the rows announced as changed.
    void operations_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("countSignals");
        QTest::addColumn<QPoint>("changedRows"); // first and last row; (-1, -1) for none

        // No real row is -1, so this point cannot be mistaken for a changed range.
        const QPoint none(-1, -1);
        QTest::newRow("add to empty") << ""
                                      << "add" << 0 << 0 << "new" << 1 << QPoint(0, 0);
        QTest::newRow("add") << "a,b"
                             << "add" << 0 << 0 << "a,b,new" << 1 << QPoint(2, 2);
        QTest::newRow("remove the only row") << "a"
                                             << "remove" << 0 << 0 << "" << 1 << none;
        // Every row from the removed position to the new end now shows different content, so with
        // "b,c" left the range is 0 to 1.
        QTest::newRow("remove the first") << "a,b,c"
                                          << "remove" << 0 << 0 << "b,c" << 1 << QPoint(0, 1);
        // Row 2 no longer exists after the removal, so the announced range falls back to the row
        // that is now last, row 1.
        QTest::newRow("remove the last") << "a,b,c"
                                         << "remove" << 2 << 0 << "a,b" << 1 << QPoint(1, 1);
        QTest::newRow("remove before the list") << "a,b"
                                                << "remove" << -1 << 0 << "a,b" << 0 << none;
        QTest::newRow("remove past the list") << "a,b"
                                              << "remove" << 2 << 0 << "a,b" << 0 << none;
        // A move shifts every row between its two ends, so the range runs from the lower position
        // to the higher one, whichever way the row travels. Here 2 to 0 gives rows 0 to 2.
        QTest::newRow("move last to first") << "a,b,c"
                                            << "move" << 2 << 0 << "c,a,b" << 0 << QPoint(0, 2);
        QTest::newRow("move first to last") << "a,b,c"
                                            << "move" << 0 << 2 << "b,c,a" << 0 << QPoint(0, 2);
        // Nothing changes place, yet the move is still accepted and announced for that single row,
        // unlike the out-of-range moves below, which announce nothing.
        QTest::newRow("move onto itself") << "a,b,c"
                                          << "move" << 1 << 1 << "a,b,c" << 0 << QPoint(1, 1);
        QTest::newRow("move from past the list") << "a,b,c"
                                                 << "move" << 3 << 0 << "a,b,c" << 0 << none;
        // With three rows the valid targets are 0 to 2. The row count itself is refused as a
        // target; it does not mean "append".
        QTest::newRow("move to past the list") << "a,b,c"
                                               << "move" << 0 << 3 << "a,b,c" << 0 << none;
        QTest::newRow("move from before the list") << "a,b,c"
                                                   << "move" << -1 << 0 << "a,b,c" << 0 << none;
        QTest::newRow("clear") << "a,b,c"
                               << "clear" << 0 << 0 << "" << 1 << none;
        QTest::newRow("clear empty") << ""
                                     << "clear" << 0 << 0 << "" << 0 << none;
        QTest::newRow("set three rows") << "a"
                                        << "setItems" << 0 << 0 << "x,y,z" << 1 << none;
        // The contents are replaced but the count stays at 2, so no count signal is expected. The
        // count is announced when it differs, not on each call.
        QTest::newRow("set as many rows") << "a,b"
                                          << "setItems" << 0 << 0 << "x,y" << 0 << none;
    }
    void operations()
    {
        QFETCH(QString, before);
        QFETCH(QString, operation);
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(QString, after);
        QFETCH(int, countSignals);
        QFETCH(QPoint, changedRows);

        StringDoubleListModel model;
        // Must come before the spies are created, otherwise the signals from this initial fill
        // would be counted with those of the operation under test.
        model.setItems(rowsOf(before));
        // Watches the model's signals during the operation and reports a breach of the item model
        // rules, such as inconsistent row insertion or removal, as a failure of this test.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy counts(&model, &StringDoubleListModel::countChanged);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy moves(&model, &QAbstractItemModel::rowsMoved);

        // The methods invoked by name are reached through the meta-object, as QML reaches them, so
        // they have to stay invokable with these argument types. Model and caller share a thread,
        // so each call has finished before the checks below.
        if (operation == QLatin1String("add"))
            QMetaObject::invokeMethod(&model, "add", Q_ARG(QString, QStringLiteral("new")),
                                      Q_ARG(double, 1.5));
        else if (operation == QLatin1String("remove"))
            QMetaObject::invokeMethod(&model, "remove", Q_ARG(int, first));
        else if (operation == QLatin1String("move"))
            QMetaObject::invokeMethod(&model, "move", Q_ARG(int, first), Q_ARG(int, second));
        else if (operation == QLatin1String("clear"))
            model.clear();
        else
            model.setItems(rowsOf(after));

        QCOMPARE(namesOf(model), after);
        QCOMPARE(model.count(), model.rowCount());
        QCOMPARE(counts.size(), countSignals);
        // The signal carries the new count as its first argument, which has to agree with the
        // model at the time of the check.
        if (countSignals > 0)
            QCOMPARE(counts.last().at(0).toInt(), model.rowCount());
        // Moves are expected to show up as changed data over a range, so no operation may emit
        // rowsMoved.
        QCOMPARE(moves.size(), 0);
        if (changedRows == QPoint(-1, -1)) {
            QCOMPARE(changes.size(), 0);
        } else {
            QCOMPARE(changes.size(), 1);
            // The point is used as a pair of rows: x holds the first changed row and y the last.
            QCOMPARE(changes.first().at(0).toModelIndex().row(), changedRows.x());
            QCOMPARE(changes.first().at(1).toModelIndex().row(), changedRows.y());
        }
    }

    // What the dialog's fields write: the text as text, the number as a number (0 when the field
    // holds no number), always written and announced; no other role is taken.
    void setData_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("number");

        const int text = StringDoubleListModel::StringValueRole;
        const int number = StringDoubleListModel::DoubleValueRole;
        QTest::newRow("text") << text << QVariant(QStringLiteral("gain")) << true << "gain" << 1.0;
        QTest::newRow("number as text") << text << QVariant(2.5) << true << "2.5" << 1.0;
        // Writing the value a row already holds still counts as accepted and still emits
        // dataChanged.
        QTest::newRow("same text") << text << QVariant(QStringLiteral("a")) << true << "a" << 1.0;
        QTest::newRow("number") << number << QVariant(-0.25) << true << "a" << -0.25;
        QTest::newRow("numeric text")
            << number << QVariant(QStringLiteral("3.5")) << true << "a" << 3.5;
        // Text that cannot be converted replaces the old 1.0 with 0; the write is not refused.
        QTest::newRow("text that is no number")
            << number << QVariant(QStringLiteral("fast")) << true << "a" << 0.0;
        QTest::newRow("same number") << number << QVariant(1.0) << true << "a" << 1.0;
        QTest::newRow("display") << int(Qt::DisplayRole) << QVariant(QStringLiteral("x")) << false
                                 << "a" << 1.0;
        QTest::newRow("edit") << int(Qt::EditRole) << QVariant(QStringLiteral("x")) << false << "a"
                              << 1.0;
        QTest::newRow("past the roles") << number + 1 << QVariant(9.0) << false << "a" << 1.0;
    }
    void setData()
    {
        QFETCH(int, role);
        QFETCH(QVariant, value);
        QFETCH(bool, accepted);
        QFETCH(QString, text);
        QFETCH(double, number);

        StringDoubleListModel model;
        // The row under test is the second one, so a write or read that ignored the index and used
        // row 0 would show up as "z" or 0.
        model.setItems({{QStringLiteral("z"), 0}, {QStringLiteral("a"), 1.0}});
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        QCOMPARE(model.setData(model.index(1), value, role), accepted);
        QCOMPARE(model.data(model.index(1), StringDoubleListModel::StringValueRole).toString(),
                 text);
        // The display role has to follow the stored text even though it cannot be written itself.
        QCOMPARE(model.data(model.index(1), Qt::DisplayRole).toString(), text);
        QCOMPARE(model.data(model.index(1), StringDoubleListModel::DoubleValueRole).toDouble(),
                 number);
        QCOMPARE(changes.size(), accepted ? 1 : 0);
        if (accepted)
            QCOMPARE(changes.first().at(2).value<QList<int>>(), QList<int>{role});
        // Rows that are not there are neither read nor written.
        QVERIFY(!model.setData(model.index(2), value, StringDoubleListModel::StringValueRole));
        QVERIFY(!model.data(model.index(2), StringDoubleListModel::StringValueRole).isValid());
        QVERIFY(!model.setData(QModelIndex(), value, StringDoubleListModel::StringValueRole));
    }

    // The dialog's number field writes through the QML model object; a field left with text
    // that is no number stores 0, not NaN.
    void writesFromQml()
    {
        // Declared before the engine so that it is destroyed after it: the context property only
        // points to the model, and the delegates use it while they live.
        StringDoubleListModel model;
        model.setItems({{QStringLiteral("x"), 4.0}, {QStringLiteral("y"), 5.0}});
        QQmlEngine engine;
        engine.rootContext()->setContextProperty(QStringLiteral("rows"), &model);
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQml
            import QtQml.Models
            Instantiator {
                model: rows
                delegate: QtObject {
                    required property var model
                    required property int index
                    Component.onCompleted: {
                        model.doubleValue = index === 0 ? "not a number" : "6.5"
                        model.stringValue = model.stringValue + "!"
                    }
                }
            }
        )",
                          QUrl());
        // The Instantiator creates its delegates synchronously by default, so both onCompleted
        // handlers have already written to the model when create() returns and no event loop is
        // needed.
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        // The row started at 4.0, so 0.0 proves that the unusable text was written as zero and not
        // ignored.
        QCOMPARE(model.items().at(0), (StringDoubleItem{QStringLiteral("x!"), 0.0}));
        QCOMPARE(model.items().at(1), (StringDoubleItem{QStringLiteral("y!"), 6.5}));
    }

    // The JSON form of a row in the math-channel files.
    void rowJson_data()
    {
        QTest::addColumn<QJsonObject>("object");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("number");

        const double nan = std::nan("");
        QTest::newRow("both") << QJsonObject{{"string", "k"}, {"double", 2.5}} << "k" << 2.5;
        QTest::newRow("no number") << QJsonObject{{"string", "k"}} << "k" << nan;
        // JSON is read more strictly than a field: the text "2.5" gives NaN here, while setData
        // turns numeric text into a number.
        QTest::newRow("number as text")
            << QJsonObject{{"string", "k"}, {"double", "2.5"}} << "k" << nan;
        QTest::newRow("no text") << QJsonObject{{"double", 1.0}} << "" << 1.0;
        QTest::newRow("text not a string") << QJsonObject{{"string", 3}} << "" << nan;
    }
    void rowJson()
    {
        QFETCH(QJsonObject, object);
        QFETCH(QString, text);
        QFETCH(double, number);
        // Starts with values that no table row expects, so a field that fromJson left untouched
        // would be noticed.
        StringDoubleItem item{QStringLiteral("old"), 7};
        QVERIFY(item.fromJson(object));
        QCOMPARE(item.stringValue, text);
        // NaN never equals itself, so the rows that expect it need the separate isnan test.
        QVERIFY(item.doubleValue == number || (std::isnan(number) && std::isnan(item.doubleValue)));
        // Written back, both keys are always there.
        const QJsonObject written = item.toJson();
        QVERIFY(written.contains(QStringLiteral("string")));
        QVERIFY(written.contains(QStringLiteral("double")));
        StringDoubleItem back;
        back.fromJson(written);
        // For the rows without a number this compares NaN with NaN, so equality of two items has
        // to treat two NaN values as equal.
        QCOMPARE(back, item);
    }
};

// Starts the tests with a QCoreApplication and no GUI, which is enough because the QML above
// creates plain objects and no visual items. The moc include after it is required because the
// Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(tst_StringDoubleListModel)
#include "tst_stringdoublelistmodel.moc"
