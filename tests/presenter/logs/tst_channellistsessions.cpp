#include "layouts/channellistmodelold.h"
#include "layouts/channelvaluelistmodel.h"
#include "logs/logsdatapresenter.h"
#include "lvchannelmanager/lvchannelmanager.h"
#include "openlogs/logsdatamodel.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionwriter.h"

#include "support/modelthreadsession.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

using Ids = QList<TorvakId::Raw>;

constexpr int extraChannels = 3;

// The channel ids a list shows, in its order.
Ids shownIds(const QAbstractItemModel &model, int role)
{
    Ids ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids.append(model.index(row, 0).data(role).toUInt());
    return ids;
}

int rowOf(const QAbstractItemModel &model, int idRole, TorvakId::Raw id)
{
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.index(row, 0).data(idRole).toUInt() == id)
            return row;
    }
    return -1;
}

} // namespace

// The channel pickers' lists and the measurements panel's list as a user sees them over the real
// open-logs model on a worker thread: two generated sessions, the second logging channels the
// first does not. Every list is watched by a model tester throughout, so a row read after it
// is gone or a change reported outside the rows fails the test where it happens.
class TestChannelListSessions : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_paths[2];
    ModelThreadSession m_session;
    std::unique_ptr<QAbstractItemModelTester> m_testers[3];

    QAbstractItemModel &channels() { return *m_session.presenter->channelListModel(); }
    QAbstractItemModel &events() { return *m_session.presenter->eventListModel(); }
    QAbstractItemModel &values() { return *m_session.presenter->channelValueListModel(); }

    static Ids extraIds()
    {
        Ids ids;
        for (int i = 0; i < extraChannels; ++i)
            ids.append(SessionChannels::FirstExtra + TorvakId::Raw(i));
        return ids;
    }

    // The ids of the channel picker shown first, as many as `count`.
    Ids leadingChannels(int count)
    {
        return shownIds(channels(), ChannelListModelOLD::ChannelIdRole).mid(0, count);
    }

    QVariantList formattedValuesOf(TorvakId::Raw id)
    {
        const int row = rowOf(values(), ChannelValueListModel::ChannelIdRole, id);
        if (row < 0)
            return {};
        return values().index(row, 0).data(ChannelValueListModel::FormattedValuesRole).toList();
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("TORVAK_ONLY_FILE_CHANNELS", "1");
        registerOpenLogsMetaTypes();
        for (int i = 0; i < 2; ++i) {
            SessionOptions options;
            options.seed = quint32(31 + i);
            options.durationSeconds = 600;
            options.baseRateHz = 20;
            options.extraChannels = i == 0 ? 0 : extraChannels;
            m_paths[i] = QDir(m_dir.path()).filePath(QStringLiteral("session%1.qlo").arg(i));
            SessionSummary summary;
            QString error;
            QVERIFY2(writeSessionLog(m_paths[i], options, &summary, &error), qPrintable(error));
            QVERIFY(summary.laps >= 2);
        }
        m_session.start();
        using Mode = QAbstractItemModelTester::FailureReportingMode;
        m_testers[0] = std::make_unique<QAbstractItemModelTester>(&channels(), Mode::QtTest);
        m_testers[1] = std::make_unique<QAbstractItemModelTester>(&events(), Mode::QtTest);
        m_testers[2] = std::make_unique<QAbstractItemModelTester>(&values(), Mode::QtTest);
        m_session.presenter->set_normalFidelityIds({TorvakId(SessionChannels::DriveSpeed)});
    }

    void cleanupTestCase()
    {
        for (auto &tester : m_testers)
            tester.reset();
        m_session.stop();
    }

    // The first log: its channels in the pickers, those it logged first, its events apart; its
    // channels in the measurements panel with the value at the cursor.
    void firstLog()
    {
        m_session.presenter->openFile(m_paths[0]);
        m_session.exchange();
        QVERIFY(m_session.presenter->logOpen());
        const Ids shown = shownIds(channels(), ChannelListModelOLD::ChannelIdRole);
        QVERIFY(shown.contains(SessionChannels::DriveSpeed));
        QVERIFY(!shown.contains(SessionChannels::LapBeacon));
        const Ids shownEvents = shownIds(events(), ChannelListModelOLD::ChannelIdRole);
        QVERIFY(shownEvents.contains(SessionChannels::LapBeacon));
        QVERIFY(!shownEvents.contains(SessionChannels::DriveSpeed));
        const QModelIndex first = channels().index(0, 0);
        QVERIFY(first.data(ChannelListModelOLD::PresentInLogRole).toBool());

        const Ids inPanel = shownIds(values(), ChannelValueListModel::ChannelIdRole);
        QVERIFY(inPanel.contains(SessionChannels::DriveSpeed));
        for (TorvakId::Raw extra : extraIds())
            QVERIFY(!inPanel.contains(extra));

        const double left = m_session.presenter->leftXBoundary();
        const double right = m_session.presenter->rightXBoundary();
        m_session.presenter->moveCursor(left + (right - left) * 0.4);
        m_session.exchange();
        const QVariantList speed = formattedValuesOf(SessionChannels::DriveSpeed);
        QCOMPARE(speed.size(), 1);
        bool number = false;
        QVERIFY2(speed.first().toString().toDouble(&number) > 0 && number,
                 qPrintable(speed.first().toString()));
    }

    // The second log adds its own channels to the panel and the pickers; they have no data in
    // the selected log (the first's) and so come after the channels that do.
    void secondLog()
    {
        m_session.presenter->openFile(m_paths[1]);
        m_session.exchange();
        const Ids inPanel = shownIds(values(), ChannelValueListModel::ChannelIdRole);
        const Ids picker = shownIds(channels(), ChannelListModelOLD::ChannelIdRole);
        for (TorvakId::Raw extra : extraIds()) {
            QVERIFY(inPanel.contains(extra));
            const int row = rowOf(channels(), ChannelListModelOLD::ChannelIdRole, extra);
            QVERIFY(row >= 0);
            QVERIFY(!channels().index(row, 0).data(ChannelListModelOLD::PresentInLogRole).toBool());
            QVERIFY(rowOf(channels(), ChannelListModelOLD::ChannelIdRole,
                          SessionChannels::DriveSpeed) < row);
        }
        QVERIFY(!picker.isEmpty());
    }

    // A lap of the second log overlaid and its section selected: the second log's own channels
    // now lead the picker, and the panel shows a value for the overlay at the cursor as it
    // stands, without the cursor having to move first.
    void overlayFromTheSecondLog()
    {
        const LapIdentifier overlay{m_paths[1], 1};
        m_session.callModel("changeLapSelection", Q_ARG(LapIdentifier, overlay), Q_ARG(int, 1));
        QCOMPARE(m_session.presenter->lapIdOfSection(1), overlay);
        const QVariantList speed = formattedValuesOf(SessionChannels::DriveSpeed);
        QCOMPARE(speed.size(), 2);
        bool number = false;
        QVERIFY2(speed.at(1).toString().toDouble(&number) > 0 && number,
                 qPrintable(speed.at(1).toString()));

        m_session.presenter->selectSection(1);
        m_session.exchange();
        QCOMPARE(m_session.presenter->selectedSection(), 1);
        Ids leading =
            leadingChannels(int(shownIds(channels(), ChannelListModelOLD::ChannelIdRole).size()));
        // Every channel the second log logged precedes every one it did not.
        bool seenAbsent = false;
        for (int row = 0; row < channels().rowCount(); ++row) {
            const bool present =
                channels().index(row, 0).data(ChannelListModelOLD::PresentInLogRole).toBool();
            QVERIFY2(!(present && seenAbsent), qPrintable(QString::number(leading.at(row))));
            seenAbsent = seenAbsent || !present;
        }
        for (TorvakId::Raw extra : extraIds()) {
            const int row = rowOf(channels(), ChannelListModelOLD::ChannelIdRole, extra);
            QVERIFY(channels().index(row, 0).data(ChannelListModelOLD::PresentInLogRole).toBool());
        }
    }

    // Dual cursors: the change between them in the panel, as a number.
    void dualCursor()
    {
        const double left = m_session.presenter->leftXBoundary();
        const double right = m_session.presenter->rightXBoundary();
        m_session.presenter->toggleDualCursorMode();
        m_session.exchange();
        m_session.presenter->moveCursor(left + (right - left) * 0.6);
        m_session.exchange();
        const int row =
            rowOf(values(), ChannelValueListModel::ChannelIdRole, SessionChannels::DriveSpeed);
        const QModelIndex index = values().index(row, 0);
        const double delta = index.data(ChannelValueListModel::DeltaRole).toDouble();
        QVERIFY(std::isfinite(delta) && delta != 0);
        QCOMPARE(index.data(ChannelValueListModel::FormattedDeltaRole).toString(),
                 QString::number(delta, 'f',
                                 m_session.presenter->getDecimalPlacesForChannelID(
                                     SessionChannels::DriveSpeed)));
        m_session.presenter->toggleDualCursorMode();
        m_session.exchange();
    }

    // The second log closed: its own channels leave the panel and the pickers, and what is left
    // reads as the first log's.
    void closeTheSecondLog()
    {
        m_session.callModel("closeFile", Q_ARG(QString, m_paths[1]));
        QVERIFY(m_session.presenter->logOpen());
        const Ids inPanel = shownIds(values(), ChannelValueListModel::ChannelIdRole);
        const Ids picker = shownIds(channels(), ChannelListModelOLD::ChannelIdRole);
        for (TorvakId::Raw extra : extraIds()) {
            QVERIFY(!inPanel.contains(extra));
            QVERIFY(!picker.contains(extra));
        }
        QVERIFY(channels().index(0, 0).data(ChannelListModelOLD::PresentInLogRole).toBool());
        const QVariantList speed = formattedValuesOf(SessionChannels::DriveSpeed);
        QVERIFY(!speed.isEmpty());
    }

    void closeAll()
    {
        m_session.presenter->closeFile();
        m_session.exchange();
        QVERIFY(!m_session.presenter->logOpen());
        QVERIFY(!shownIds(values(), ChannelValueListModel::ChannelIdRole)
                     .contains(SessionChannels::DriveSpeed));
    }

    // The selected section (the reference's) comes to show a lap of the other log without a
    // change of section: the reference moved there and back, then its log closed. The picker
    // marks the channels of the log the section shows.
    void selectedSectionChangesLog()
    {
        for (const QString &path : m_paths) {
            m_session.presenter->openFile(path);
            m_session.exchange();
        }
        QCOMPARE(m_session.presenter->selectedSection(), 0);
        const auto extrasPresent = [this](bool present) {
            for (TorvakId::Raw id : extraIds()) {
                const int row = rowOf(channels(), ChannelListModelOLD::ChannelIdRole, id);
                QVERIFY(row >= 0);
                QCOMPARE(
                    channels().index(row, 0).data(ChannelListModelOLD::PresentInLogRole).toBool(),
                    present);
            }
            const int speed =
                rowOf(channels(), ChannelListModelOLD::ChannelIdRole, SessionChannels::DriveSpeed);
            QVERIFY(
                channels().index(speed, 0).data(ChannelListModelOLD::PresentInLogRole).toBool());
        };
        extrasPresent(false);

        m_session.callModel("changeLapReference",
                            Q_ARG(LapIdentifier, (LapIdentifier{m_paths[1], 1})));
        QCOMPARE(m_session.presenter->lapIdOfSection(0).path, m_paths[1]);
        extrasPresent(true);
        m_session.callModel("changeLapReference",
                            Q_ARG(LapIdentifier, (LapIdentifier{m_paths[0], 1})));
        QCOMPARE(m_session.presenter->lapIdOfSection(0).path, m_paths[0]);
        extrasPresent(false);

        m_session.callModel("closeFile", Q_ARG(QString, m_paths[0]));
        QVERIFY(m_session.presenter->logOpen());
        QCOMPARE(m_session.presenter->lapIdOfSection(0).path, m_paths[1]);
        QCOMPARE(m_session.presenter->selectedSection(), 0);
        extrasPresent(true);
        m_session.presenter->closeFile();
        m_session.exchange();
    }
};

QTEST_GUILESS_MAIN(TestChannelListSessions)
#include "tst_channellistsessions.moc"
