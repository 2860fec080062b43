/*
 * Checks the list model that shows a pane's channel settings as rows and lets a few of them be
 * edited. The settings live in the pane: tests store them through PlotPresenter, then check that
 * reads, edits and moves made through the model agree with the pane's own list. Changes to that
 * list are expected to reach views as a full model reset rather than as dataChanged.
 */
#include "plot/channelsetupmodel.h"
#include "plot/plotpresenter.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

PlotChannelSettings ch(TorvakId::Raw id, int lapStatMode = 0)
{
    PlotChannelSettings settings;
    settings.channelID = TorvakId(id);
    settings.lapStatMode = lapStatMode;
    // The colour is made from the id, as in "#7" for channel 7, so it tells which channel a row
    // belongs to without being a real colour.
    settings.plotColor = QStringLiteral("#%1").arg(id);
    return settings;
}

// Reads the ids through the model, so it shows the order a view would see rather than the pane's
// own list.
QList<int> channelColumn(const QAbstractItemModel &model)
{
    QList<int> ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids.append(model.index(row, 0).data(ChannelSetupModel::ChannelIDRole).toInt());
    return ids;
}

} // namespace

class TestChannelSetupModel : public QObject
{
    Q_OBJECT

    std::unique_ptr<PlotPresenter> pane;
    // Borrowed from the pane and not deleted here; init fetches it again for each new pane.
    ChannelSetupModel *model = nullptr;
    std::unique_ptr<QAbstractItemModelTester> tester;

private Q_SLOTS:
    void init()
    {
        pane = std::make_unique<PlotPresenter>();
        model = pane->channelSetupModel();
        // Checks the model's consistency whenever it signals a change and reports a violation as a
        // test failure.
        tester = std::make_unique<QAbstractItemModelTester>(
            model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    }
    void cleanup()
    {
        // The tester holds on to the model, so it goes before the pane that supplied it.
        tester.reset();
        pane.reset();
    }

    void emptyPane()
    {
        QCOMPARE(model->rowCount(), 0);
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        model->moveRow(0, 0);
        QCOMPARE(resets.size(), 0);
        // With no rows, index(0, 0) is invalid, and setData must refuse it.
        QVERIFY(!model->setData(model->index(0, 0), 1, ChannelSetupModel::LapStatModeRole));
    }

    void rolesReadTheSettings()
    {
        PlotChannelSettings speed = ch(7, 3);
        speed.minMaxOverride = true;
        speed.minOverride = -1;
        speed.maxOverride = 4;
        speed.colorPoints = {{2, QStringLiteral("#ff0000")}};
        pane->storeChannelSettings({speed});
        const QModelIndex index = model->index(0, 0);
        QCOMPARE(index.data(ChannelSetupModel::ChannelIDRole), QVariant(7));
        QCOMPARE(index.data(ChannelSetupModel::PlotColorRole), QVariant(QStringLiteral("#7")));
        QCOMPARE(index.data(ChannelSetupModel::LapStatModeRole), QVariant(3));
        QCOMPARE(index.data(ChannelSetupModel::MinMaxOverrideRole), QVariant(true));
        QCOMPARE(index.data(ChannelSetupModel::MinOverrideRole), QVariant(-1.0));
        QCOMPARE(index.data(ChannelSetupModel::MaxOverrideRole), QVariant(4.0));
        QCOMPARE(index.data(ChannelSetupModel::ColorPointsRole).value<PlotColorPointList>(),
                 speed.colorPoints);
        QVERIFY(!index.data(Qt::DisplayRole).isValid());
        QCOMPARE(model->roleNames().value(ChannelSetupModel::LapStatModeRole),
                 QByteArray("lapStatMode"));
        // Pins the number itself: Qt::UserRole is 256, so this role is 256 + 6.
        QCOMPARE(int(ChannelSetupModel::ColorPointsRole), 262);

        const Qt::ItemFlags flags = model->flags(index);
        QVERIFY(flags.testFlag(Qt::ItemIsEditable) && flags.testFlag(Qt::ItemIsEnabled));
        QVERIFY(!flags.testFlag(Qt::ItemIsSelectable));
    }

    void setData_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("resets");
        QTest::addColumn<QString>("field");

        QTest::newRow("statistic")
            << int(ChannelSetupModel::LapStatModeRole) << QVariant(2) << true << 1 << "lapStatMode";
        // ch() leaves the mode at 0, so writing 0 is accepted as stored but changes nothing and
        // must not reset the model.
        QTest::newRow("statistic as it is")
            << int(ChannelSetupModel::LapStatModeRole) << QVariant(0) << true << 0 << "lapStatMode";
        QTest::newRow("override on") << int(ChannelSetupModel::MinMaxOverrideRole) << QVariant(true)
                                     << true << 1 << "minMaxOverride";
        QTest::newRow("upper end") << int(ChannelSetupModel::MaxOverrideRole) << QVariant(8.5)
                                   << true << 1 << "maxOverride";
        // A value that does not convert is not reported as stored.
        QTest::newRow("upper end as text")
            << int(ChannelSetupModel::MaxOverrideRole) << QVariant(QStringLiteral("high")) << false
            << 0 << "maxOverride";
        QTest::newRow("channel is read-only")
            << int(ChannelSetupModel::ChannelIDRole) << QVariant(9) << false << 0 << "channelID";
        QTest::newRow("colour is read-only")
            << int(ChannelSetupModel::PlotColorRole) << QVariant(QStringLiteral("#000000")) << false
            << 0 << "plotColor";
        QTest::newRow("colour points are read-only")
            << int(ChannelSetupModel::ColorPointsRole) << QVariant::fromValue(PlotColorPointList{})
            << false << 0 << "colorPoints";
        // The field named here is only watched to see that it stays unchanged.
        QTest::newRow("role outside the table")
            << int(Qt::EditRole) << QVariant(1) << false << 0 << "lapStatMode";
    }

    void setData()
    {
        QFETCH(int, role);
        QFETCH(QVariant, value);
        QFETCH(bool, accepted);
        QFETCH(int, resets);
        QFETCH(QString, field);
        // Row 1 is edited, and row 0 is there to show at the end that no other row was touched.
        pane->storeChannelSettings({ch(1), ch(2)});
        const QVariant before = pane->getChannelSetting(1, field);
        QSignalSpy resetSpy(model, &QAbstractItemModel::modelReset);
        QSignalSpy changedSpy(model, &QAbstractItemModel::dataChanged);
        QCOMPARE(model->setData(model->index(1, 0), value, role), accepted);
        QCOMPARE(resetSpy.size(), resets);
        QCOMPARE(changedSpy.size(), 0);
        QVariant after = pane->getChannelSetting(1, field);
        if (accepted) {
            // The pane may return the value as another type than the one written, so it is
            // converted before the comparison.
            QVERIFY(after.convert(value.metaType()));
            QCOMPARE(after, value);
        } else {
            QCOMPARE(after, before);
        }
        QVERIFY(pane->channelSettings().at(0) == ch(1));
    }

    void moveRowReordersThePane()
    {
        pane->storeChannelSettings({ch(10), ch(11), ch(12)});
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        model->moveRow(2, 0);
        QCOMPARE(channelColumn(*model), (QList<int>{12, 10, 11}));
        QCOMPARE(resets.size(), 1);
        // A move onto itself, a negative row, and row 3, one past the end of three rows, are all
        // ignored without a reset.
        for (auto [from, to] : {std::pair{1, 1}, {-1, 0}, {0, 3}, {3, 0}})
            model->moveRow(from, to);
        QCOMPARE(resets.size(), 1);
    }

    // Rows follow the pane's list, however it changes: no stale values past its end.
    void followsThePane()
    {
        pane->storeChannelSettings({ch(1), ch(2), ch(3)});
        // The persistent index is tracked by the model and must turn invalid when its row goes.
        // The plain one below keeps pointing at row 2, which the model has to recognise as past
        // its end.
        const QPersistentModelIndex last = model->index(2, 0);
        const QModelIndex stale = model->index(2, 0);
        // The first call removes by position and takes channel 1, the second by channel id and
        // takes channel 2, so only channel 3 is left.
        pane->removeChannelSettings(0);
        pane->removeChannel(2);
        QCOMPARE(model->rowCount(), 1);
        QVERIFY(!last.isValid());
        QVERIFY(!model->data(stale, ChannelSetupModel::ChannelIDRole).isValid());
        QCOMPARE(model->flags(stale), Qt::NoItemFlags);
        QVERIFY(!model->setData(stale, 1, ChannelSetupModel::LapStatModeRole));
        pane->addChannel(4);
        QCOMPARE(channelColumn(*model), (QList<int>{3, 4}));
        // A row has no children of its own, as the model is a flat list.
        QCOMPARE(model->rowCount(model->index(0, 0)), 0);
    }
};

QTEST_GUILESS_MAIN(TestChannelSetupModel)
#include "tst_channelsetupmodel.moc"
