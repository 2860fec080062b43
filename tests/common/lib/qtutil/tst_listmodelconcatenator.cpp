/*
 * Joins several standard item models into one list and checks what a view sees of it. Role names
 * come from the first source, and rows follow in the order in which the sources were added.
 * Changes are made on the sources alone; the tests then read the joined list and compare the row
 * numbers in its signals, which must be shifted by the rows of the sources before.
 */
#include "qtutil/listmodelconcatenator.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

namespace {

// The caller owns the returned model and must keep it alive while it is a source. The model in
// turn owns the items appended to it.
std::unique_ptr<QStandardItemModel> makeList(const QStringList &names,
                                             const QHash<int, QByteArray> &roles)
{
    auto model = std::make_unique<QStandardItemModel>();
    // Replaces Qt's default role names, so that roleNames() returns exactly this table.
    model->setItemRoleNames(roles);
    for (const QString &name : names)
        model->appendRow(new QStandardItem(name));
    return model;
}

} // namespace

class TestListModelConcatenator : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roleNamesOfTheFirstSource()
    {
        const QHash<int, QByteArray> channelRoles{{Qt::DisplayRole, "name"},
                                                  {Qt::UserRole + 1, "channelId"}};
        const QHash<int, QByteArray> otherRoles{{Qt::DisplayRole, "title"}};
        // The sources are declared before the joined model and are therefore destroyed after it.
        auto channels = makeList({QStringLiteral("Speed")}, channelRoles);
        auto events = makeList({QStringLiteral("Lap")}, otherRoles);

        ListModelConcatenator model;
        // Without a source there is nothing to take names from.
        QVERIFY(model.roleNames().isEmpty());
        model.addSourceModel(channels.get());
        model.addSourceModel(events.get());
        QCOMPARE(model.roleNames(), channelRoles);
        // The second source is now the first, so its names take over.
        model.removeSourceModel(channels.get());
        QCOMPARE(model.roleNames(), otherRoles);
    }

    void rowsFollowTheSources()
    {
        const QHash<int, QByteArray> roles{{Qt::DisplayRole, "name"}};
        auto channels = makeList({QStringLiteral("Speed"), QStringLiteral("Throttle")}, roles);
        auto events = makeList({QStringLiteral("Lap")}, roles);

        ListModelConcatenator model;
        // Attached while the model is still empty, so adding the sources is checked too.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.addSourceModel(channels.get());
        model.addSourceModel(events.get());
        QCOMPARE(model.rowCount(), 3);
        // Two channel rows come first, so row 0 of the second source is joined row 2.
        QCOMPARE(model.index(2, 0).data().toString(), QStringLiteral("Lap"));

        channels->appendRow(new QStandardItem(QStringLiteral("Brake")));
        events->removeRow(0);
        events->appendRow(new QStandardItem(QStringLiteral("Pit")));
        // The steps give Speed, Throttle, Brake, Lap, then the same without Lap, then with Pit at
        // the end: four rows. Brake goes between the sources, not at the end of the joined list.
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(model.index(2, 0).data().toString(), QStringLiteral("Brake"));
        QCOMPARE(model.index(3, 0).data().toString(), QStringLiteral("Pit"));
        // clear() resets the source and sends no row removal, so this covers the reset path. Only
        // Pit is left.
        channels->clear();
        QCOMPARE(model.rowCount(), 1);
    }

    // A view over the joined list hears of a change in a later source at the rows where that
    // source's rows sit in the joined list, after the rows of the sources before it.
    void changesOfALaterSourceArriveShifted()
    {
        const QHash<int, QByteArray> roles{{Qt::DisplayRole, "name"}};
        auto channels = makeList({QStringLiteral("Speed"), QStringLiteral("Throttle")}, roles);
        auto events = makeList({QStringLiteral("Lap"), QStringLiteral("Pit")}, roles);
        ListModelConcatenator model;
        model.addSourceModel(channels.get());
        model.addSourceModel(events.get());
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        events->insertRow(1, new QStandardItem(QStringLiteral("Flag")));
        QCOMPARE(inserted.count(), 1);
        // Source row 1 plus the two channel rows before it gives joined row 3.
        QCOMPARE(inserted.at(0).at(1).toInt(), 3);
        QCOMPARE(inserted.at(0).at(2).toInt(), 3);
        QCOMPARE(model.index(3, 0).data().toString(), QStringLiteral("Flag"));

        events->removeRows(0, 2);
        // Both rows go in one signal: source rows 0 to 1 become joined rows 2 to 3.
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.at(0).at(1).toInt(), 2);
        QCOMPARE(removed.at(0).at(2).toInt(), 3);

        // After the removal, item 0 of the source is Pit, which is joined row 2.
        events->item(0)->setText(QStringLiteral("Pit in"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 2);
        QCOMPARE(model.index(2, 0).data().toString(), QStringLiteral("Pit in"));

        // The first source emptied: the later source's row moves up.
        channels->removeRows(0, 2);
        // The offset has dropped from 2 to 0, so the later source's row 0 is joined row 0 as well.
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("Pit in"));
    }
};

QTEST_MAIN(TestListModelConcatenator)
#include "tst_listmodelconcatenator.moc"
