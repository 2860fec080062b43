#include "qtutil/listmodelconcatenator.h"

#include <QAbstractItemModelTester>
#include <QStandardItemModel>
#include <QTest>

namespace {

std::unique_ptr<QStandardItemModel> makeList(const QStringList &names,
                                             const QHash<int, QByteArray> &roles)
{
    auto model = std::make_unique<QStandardItemModel>();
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
        auto channels = makeList({QStringLiteral("Speed")}, channelRoles);
        auto events = makeList({QStringLiteral("Lap")}, otherRoles);

        ListModelConcatenator model;
        QVERIFY(model.roleNames().isEmpty());
        model.addSourceModel(channels.get());
        model.addSourceModel(events.get());
        QCOMPARE(model.roleNames(), channelRoles);
        model.removeSourceModel(channels.get());
        QCOMPARE(model.roleNames(), otherRoles);
    }

    void rowsFollowTheSources()
    {
        const QHash<int, QByteArray> roles{{Qt::DisplayRole, "name"}};
        auto channels = makeList({QStringLiteral("Speed"), QStringLiteral("Throttle")}, roles);
        auto events = makeList({QStringLiteral("Lap")}, roles);

        ListModelConcatenator model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.addSourceModel(channels.get());
        model.addSourceModel(events.get());
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.index(2, 0).data().toString(), QStringLiteral("Lap"));

        channels->appendRow(new QStandardItem(QStringLiteral("Brake")));
        events->removeRow(0);
        events->appendRow(new QStandardItem(QStringLiteral("Pit")));
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(model.index(2, 0).data().toString(), QStringLiteral("Brake"));
        QCOMPARE(model.index(3, 0).data().toString(), QStringLiteral("Pit"));
        channels->clear();
        QCOMPARE(model.rowCount(), 1);
    }
};

QTEST_MAIN(TestListModelConcatenator)
#include "tst_listmodelconcatenator.moc"
