#include "layouts/filesystemmodel.h"
#include "layouts/filesystemmodelfilter.h"
#include "logs/logsdatapresenter.h"
#include "recordingopenlogsmodel.h"
#include "support/quietfileiconprovider.h"
#include "support/testfiles.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QDateTime>
#include <QSettings>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

const QString pathA = QStringLiteral("/logs/a.qlo");
const QString pathB = QStringLiteral("/logs/b.qlo");
constexpr TorvakId::Raw speedId = TorvakId::versionBit | 101;
constexpr TorvakId::Raw rpmId = TorvakId::versionBit | 102;
// The event ids differ from the channel ids above by eventBit, which is what channelPickers relies
// on to find them in the event list and not in the channel list.
constexpr TorvakId::Raw beaconId = TorvakId::versionBit | TorvakId::eventBit | 5;
constexpr TorvakId::Raw markerId = TorvakId::versionBit | TorvakId::eventBit | 6;

// The null receiver means every object living in this thread, and the MetaCall filter runs only
// queued signal and slot calls, so other kinds of posted event stay in the queue.
void deliverQueuedCalls()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

ChannelProperties properties(const QString &name, const QString &units,
                             const QString &variableName = QString())
{
    ChannelProperties p;
    p.set_name(name);
    p.set_units(units);
    p.set_variableName(variableName);
    return p;
}

// Reads column 0 of each row directly under parent; with the default invalid parent these are the
// top-level rows. An empty model gives an empty list.
QList<QVariant> column(const QAbstractItemModel &model, int role,
                       const QModelIndex &parent = QModelIndex())
{
    QList<QVariant> values;
    for (int row = 0; row < model.rowCount(parent); ++row)
        values.append(model.index(row, 0, parent).data(role));
    return values;
}

QStringList names(const QAbstractItemModel &model, const QModelIndex &parent = QModelIndex())
{
    QStringList texts;
    for (const QVariant &value : column(model, Qt::DisplayRole, parent))
        texts.append(value.toString());
    return texts;
}

// The time is set after the write because writing would itself renew it. A failed write skips the
// second step and gives false.
bool writeFile(const QString &path, const QDateTime &modified)
{
    return TestFiles::writeFile(path, "x") && TestFiles::setModificationTime(path, modified);
}

} // namespace

// The list models and the log-file browser that the logs presenter makes and keeps in step with
// the open-logs model and the settings.
class tst_LogsDataPresenterChildren : public QObject
{
    Q_OBJECT

private:
    // The browser gets only a pointer to this provider, so it is a member that lives as long as
    // the test object, longer than any presenter made by a test.
    QuietFileIconProvider m_icons;
    std::unique_ptr<SettingsPresenter> m_settings;
    std::unique_ptr<RecordingOpenLogsModel> m_model;
    // Built on raw pointers to m_settings and m_model, so it has to go before either of them, as
    // cleanup does.
    std::unique_ptr<LogsDataPresenter> m_presenter;
    std::unique_ptr<QTemporaryDir> m_logs;

    // Leaves the queue undelivered, so that a caller can still attach a spy before anything queued
    // during construction runs. Settings that matter at start must be set before this call.
    void construct()
    {
        m_model = std::make_unique<RecordingOpenLogsModel>();
        m_presenter = std::make_unique<LogsDataPresenter>(m_settings.get(), m_model.get(), nullptr);
        fileBrowser()->setIconProvider(&m_icons);
    }

    void makePresenter()
    {
        construct();
        deliverQueuedCalls();
    }

    // Looks through the sorting proxy to the file model beneath it. Gives null if either layer has
    // another type, which childModelsAfterConstruction checks.
    FileSystemModel *fileBrowser() const
    {
        auto *sorted = qobject_cast<QSortFilterProxyModel *>(m_presenter->fileSystemModel());
        return sorted ? qobject_cast<FileSystemModel *>(sorted->sourceModel()) : nullptr;
    }

    // The presenter over the log folder, once the browser has read it. No event is delivered
    // before the spy exists: the browser reports the folder read through the event queue.
    void openBrowserOnLogs()
    {
        // Set before construct(), because the presenter takes its starting folder from the
        // settings when it is made.
        m_settings->set_rootPath(m_logs->path());
        construct();
        QSignalSpy loaded(fileBrowser(), &QFileSystemModel::directoryLoaded);
        // QVERIFY returns only from this helper, not from the test that called it, so callers
        // check QTest::currentTestFailed() before going on.
        QVERIFY(loaded.wait());
    }

    // Both lists are emitted before the one delivery, so queued calls for the full list run ahead
    // of those for the selected log. Signals a test emitted just before are delivered here too.
    void emitChannels(const QList<TorvakId> &all, const QList<TorvakId> &inSelectedLog)
    {
        Q_EMIT m_model->allIdsChanged(all);
        Q_EMIT m_model->channelsWithAvailableDataInSelectedLogChanged(inSelectedLog);
        deliverQueuedCalls();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // QSettings() finds its store by these names, so they must be set before init first clears
        // it; the clearing then stays within this test's own settings.
        QCoreApplication::setOrganizationName(QStringLiteral("Torvak"));
        QCoreApplication::setApplicationName(QStringLiteral("tst_logsdatapresenterchildren"));
    }

    // Log files of both kinds in either case, a file of another kind, and modification times
    // that sort differently from the names.
    void init()
    {
        // Done before the SettingsPresenter is made, so that values saved by an earlier test or
        // data row cannot become its starting values.
        QSettings().clear();
        m_settings = std::make_unique<SettingsPresenter>();
        m_logs = std::make_unique<QTemporaryDir>();
        QVERIFY(m_logs->isValid());
        QVERIFY(writeFile(m_logs->filePath("b.qlo"), QDateTime::fromSecsSinceEpoch(1000000)));
        QVERIFY(writeFile(m_logs->filePath("C.QLO"), QDateTime::fromSecsSinceEpoch(4000000)));
        QVERIFY(writeFile(m_logs->filePath("d.qlf"), QDateTime::fromSecsSinceEpoch(2000000)));
        QVERIFY(writeFile(m_logs->filePath("E.QLF"), QDateTime::fromSecsSinceEpoch(3000000)));
        QVERIFY(writeFile(m_logs->filePath("notes.txt"), QDateTime::fromSecsSinceEpoch(5000000)));
    }
    void cleanup()
    {
        // The presenter goes first because it was given pointers to the other two. The folder goes
        // after the browser that was reading it, and the store is cleared last, so nothing written
        // during the teardown outlasts the test.
        m_presenter.reset();
        m_model.reset();
        m_settings.reset();
        m_logs.reset();
        QSettings().clear();
    }

    void childModelsAfterConstruction()
    {
        m_settings->set_rootPath(m_logs->path());
        makePresenter();
        auto *channels = qobject_cast<QSortFilterProxyModel *>(m_presenter->channelListModel());
        auto *events = qobject_cast<QSortFilterProxyModel *>(m_presenter->eventListModel());
        QVERIFY(channels && events);
        QVERIFY(channels->sourceModel());
        // One shared source means that ids and properties are held once and the two proxies differ
        // only in what they let through and how they order it.
        QCOMPARE(events->sourceModel(), channels->sourceModel());
        QVERIFY(m_presenter->channelValueListModel());
        QVERIFY(qobject_cast<FileSystemModelFilter *>(m_presenter->fileSystemModel()));
        QVERIFY(fileBrowser());
        const QList<QObject *> children{channels,
                                        events,
                                        channels->sourceModel(),
                                        m_presenter->channelValueListModel(),
                                        m_presenter->fileSystemModel(),
                                        fileBrowser()};
        // Being children of the presenter, these objects are deleted with it, so none of them may
        // be used after m_presenter is reset.
        for (QObject *child : children)
            QCOMPARE(child->parent(), m_presenter.get());
        // The browser starts in the saved folder.
        QCOMPARE(m_presenter->rootPath(), m_logs->path());
        QCOMPARE(fileBrowser()->rootPath(), m_logs->path());
        // The index belongs to the sorted proxy, so this also shows that the FilePath role passes
        // through the proxy unchanged.
        QCOMPARE(m_presenter->fileSystemRootIndex().data(FileSystemModel::FilePath).toString(),
                 m_logs->path());
    }

    // One source for both pickers: events only in the event list, ordinary channels only in the
    // other, and in each the channels with data in the selected log first.
    void channelPickers()
    {
        makePresenter();
        QAbstractItemModel *channels = m_presenter->channelListModel();
        QAbstractItemModel *events = m_presenter->eventListModel();
        // The testers are made before any rows arrive, so that they check the signals of each
        // later change and fail the test if a model announces it inconsistently.
        QAbstractItemModelTester channelsTester(
            channels, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester eventsTester(
            events, QAbstractItemModelTester::FailureReportingMode::QtTest);
        Q_EMIT m_model->channelPropertiesChanged({{TorvakId(speedId), properties("Speed", "km/h")},
                                                  {TorvakId(rpmId), properties("RPM", "rpm")},
                                                  {TorvakId(beaconId), properties("Beacon", "")},
                                                  {TorvakId(markerId), properties("Marker", "")}});
        // The full list splits into channels speed, rpm and events beacon, marker. With rpm and
        // marker in the selected log, each moves to the front of its own list: rpm, speed and
        // marker, beacon.
        emitChannels({speedId, beaconId, rpmId, markerId}, {rpmId, markerId});
        const int idRole = Qt::UserRole + 2;
        QCOMPARE(column(*channels, idRole), (QList<QVariant>{uint(rpmId), uint(speedId)}));
        QCOMPARE(column(*events, idRole), (QList<QVariant>{uint(markerId), uint(beaconId)}));
        QCOMPARE(names(*channels), (QStringList{"RPM", "Speed"}));

        // Another selected log moves its channels up without rebuilding the source.
        auto *source = static_cast<QSortFilterProxyModel *>(channels)->sourceModel();
        // A reset would make attached views drop their selection and scroll position, so the new
        // order has to come from the proxies sorting again.
        QSignalSpy sourceResets(source, &QAbstractItemModel::modelReset);
        Q_EMIT m_model->channelsWithAvailableDataInSelectedLogChanged({speedId, beaconId});
        deliverQueuedCalls();
        QCOMPARE(sourceResets.size(), 0);
        QCOMPARE(column(*channels, idRole), (QList<QVariant>{uint(speedId), uint(rpmId)}));
        QCOMPARE(column(*events, idRole), (QList<QVariant>{uint(beaconId), uint(markerId)}));
    }

    // Each name serves twice: as the presenter property to read and, with "Changed" added, as the
    // signal of both the model and the presenter.
    void idLists_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("all") << QByteArray("allIds");
        QTest::newRow("selected log") << QByteArray("channelsWithAvailableDataInSelectedLog");
        QTest::newRow("any log") << QByteArray("channelsWithAvailableDataInAtLeastOneLog");
        QTest::newRow("user") << QByteArray("userIds");
    }
    // Each list arrives as ids and is published as raw values in the model's order; an equal
    // list notifies nothing.
    void idLists()
    {
        QFETCH(QByteArray, name);
        makePresenter();
        const QByteArray notify = name + "Changed";
        // The leading "2" is the code that Qt's SIGNAL() macro puts before a signature, and
        // QSignalSpy expects it in a string. For the first row the text is
        // "2allIdsChanged(QList<TorvakId::Raw>)".
        QSignalSpy changes(m_presenter.get(), QByteArray("2" + notify + "(QList<TorvakId::Raw>)"));
        QVERIFY(changes.isValid());
        // Deliberately unsorted, with 102 before 101 and an event between them, so a presenter
        // that sorted or filtered the ids would not match.
        const QList<TorvakId> ids{TorvakId(rpmId), TorvakId(beaconId), TorvakId(speedId)};
        for (int delivery = 0; delivery < 2; ++delivery) {
            // A signal can be invoked by name like a slot, which emits it; the call gives false if
            // the model has no signal with this name and argument.
            QVERIFY(QMetaObject::invokeMethod(m_model.get(), notify.constData(),
                                              Q_ARG(QList<TorvakId>, ids)));
            deliverQueuedCalls();
        }
        const QList<TorvakId::Raw> raw{rpmId, beaconId, speedId};
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.first().first().value<QList<TorvakId::Raw>>(), raw);
        QCOMPARE(m_presenter->property(name.constData()).value<QList<TorvakId::Raw>>(), raw);
    }

    void channelProps()
    {
        makePresenter();
        QSignalSpy propertiesChanged(m_presenter.get(),
                                     &LogsDataPresenter::channelPropertiesChanged);
        QSignalSpy propsChanged(m_presenter.get(), &LogsDataPresenter::channelPropsChanged);
        const ChannelIdToProperties channels{
            {TorvakId(70000), properties("Oil temperature", "°C", "oilTemp")},
            {TorvakId(speedId), properties("Speed", "km/h", "speed")}};
        // The second, equal delivery must be silent, so both spies below expect one notification
        // and not two.
        for (int delivery = 0; delivery < 2; ++delivery) {
            Q_EMIT m_model->channelPropertiesChanged(channels);
            deliverQueuedCalls();
        }
        QCOMPARE(propertiesChanged.size(), 1);
        QCOMPARE(propsChanged.size(), 1);
        const QVariantMap props = m_presenter->channelProps();
        QCOMPARE(props.size(), 2);
        // The map is keyed by the raw id in decimal text, since QVariantMap takes only string
        // keys: id 70000 is found under "70000".
        const QVariantMap oil = props.value(QStringLiteral("70000")).toMap();
        QCOMPARE(oil.value("name").toString(), QStringLiteral("Oil temperature"));
        QCOMPARE(oil.value("units").toString(), QStringLiteral("°C"));
        QCOMPARE(oil.value("variableName").toString(), QStringLiteral("oilTemp"));
        QVERIFY(props.contains(QString::number(speedId)));
    }

    // The measurements panel's rows follow the channels with data and refresh their values
    // with every delivery of cursor measurements.
    void cursorValueRows()
    {
        makePresenter();
        QAbstractItemModel *values = m_presenter->channelValueListModel();
        QAbstractItemModelTester tester(values,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        Q_EMIT m_model->channelPropertiesChanged(
            {{TorvakId(speedId), properties("Speed", "km/h")}});
        Q_EMIT m_model->channelsWithAvailableDataInAtLeastOneLogChanged({speedId, rpmId});
        // The number given to each lap is its place in every row's value list: the lap of pathA
        // comes at 0 and the lap of pathB at 1.
        const LapIDToInt markers{{LapIdentifier{pathA, 1}, 0}, {LapIdentifier{pathB, 2}, 1}};
        Q_EMIT m_model->fileSummariesChanged({}, markers, {});
        deliverQueuedCalls();
        QCOMPARE(values->rowCount(), 2);
        QVERIFY(values->index(0, 0).data(Qt::UserRole + 1).toList().isEmpty());

        QSignalSpy changes(values, &QAbstractItemModel::dataChanged);
        ChannelIDToLapIDToMultipleCursorsLogYValues measurements;
        // Only the lap at place 1 is measured, and only for speed. The speed row therefore becomes
        // NaN, 88.25, keeping a place for the lap without a value so that later laps do not shift.
        measurements[TorvakId(speedId)][LapIdentifier{pathB, 2}] = {88.25};
        CursorInformation primary;
        primary.position = 10;
        Q_EMIT m_model->cursorMeasurementsUpdate({primary}, measurements);
        deliverQueuedCalls();
        QCOMPARE(changes.size(), 1);
        // Argument 1 of dataChanged is the bottom right index. Row 1 is the last of two, so the
        // single signal reaches the rpm row as well, though it got no measurement.
        QCOMPARE(changes.first().at(1).toModelIndex().row(), 1);
        const QVariantList shown = values->index(0, 0).data(Qt::UserRole + 1).toList();
        QCOMPARE(shown.size(), 2);
        QVERIFY(std::isnan(shown.at(0).toDouble()));
        QCOMPARE(shown.at(1).toDouble(), 88.25);
        // The text form has the same places as the numbers: empty where the value is NaN, and
        // three decimals otherwise, so 88.25 reads "88.250".
        QCOMPARE(values->index(0, 0).data(Qt::UserRole + 5).toList(),
                 (QVariantList{QString(), QStringLiteral("88.250")}));
        QCOMPARE(values->index(0, 0).data(Qt::UserRole + 6).toString(), QStringLiteral("0.000"));
        QCOMPARE(values->index(1, 0).data(Qt::UserRole).toString(), QString::number(rpmId));
    }

    // Log files show whatever the case of their extension; other files do not.
    void browserShowsLogFilesOnly()
    {
        openBrowserOnLogs();
        if (QTest::currentTestFailed())
            return;
        QAbstractItemModel *sorted = m_presenter->fileSystemModel();
        QAbstractItemModelTester tester(sorted,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Held as a persistent index: the browser's rows move while other folders are read.
        const QPersistentModelIndex root = m_presenter->fileSystemRootIndex();
        QVERIFY(root.isValid());
        QCOMPARE(root.model(), sorted);
        QCOMPARE(root.data(FileSystemModel::FilePath).toString(), m_logs->path());
        // Retried, since rows can still arrive after the folder is reported as loaded. Of the five
        // files init writes, notes.txt is the one left out.
        QTRY_COMPARE(sorted->rowCount(root), 4);
        QStringList shown = names(*sorted, root);
        // Sorted here so that this test does not depend on the browser's order, which
        // browserSortsAsSaved covers. QStringList sorts by character code, which puts capitals
        // first.
        shown.sort();
        QCOMPARE(shown, (QStringList{"C.QLO", "E.QLF", "b.qlo", "d.qlf"}));
    }

    void browserSortsAsSaved_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QStringList>("order");
        // Names compare by character code, so C (67) and E (69) come before b (98) and d (100).
        QTest::newRow("name") << 0 << true << QStringList{"C.QLO", "E.QLF", "b.qlo", "d.qlf"};
        QTest::newRow("name, descending")
            << 0 << false << QStringList{"d.qlf", "b.qlo", "E.QLF", "C.QLO"};
        // Column 3 is the file model's modification date. The times from init, in millions of
        // seconds, are b 1, d 2, E 3 and C 4.
        QTest::newRow("date, oldest first")
            << 3 << true << QStringList{"b.qlo", "d.qlf", "E.QLF", "C.QLO"};
        QTest::newRow("date, newest first")
            << 3 << false << QStringList{"C.QLO", "E.QLF", "d.qlf", "b.qlo"};
    }
    // After the folder is read, the browser is sorted by the column and order in the settings.
    void browserSortsAsSaved()
    {
        QFETCH(int, column);
        QFETCH(bool, ascending);
        QFETCH(QStringList, order);
        m_settings->set_fileSortColumn(column);
        m_settings->set_fileSortAscending(ascending);
        openBrowserOnLogs();
        if (QTest::currentTestFailed())
            return;
        QAbstractItemModel *sorted = m_presenter->fileSystemModel();
        QCOMPARE(static_cast<QSortFilterProxyModel *>(sorted)->sortColumn(), column);
        // The root index is asked for again at every retry, because a plain QModelIndex may not
        // stay valid while the event loop runs and rows move.
        QTRY_COMPARE(names(*sorted, m_presenter->fileSystemRootIndex()), order);
    }

    // The saved log folder is not there at start: never made yet (the default one on a first
    // start) or on a drive since removed. The browser, which cannot list it, opens in the
    // nearest folder above it that is there, and names that folder; the saved folder stays
    // the user's choice for the next start.
    void missingSavedFolder_data()
    {
        QTest::addColumn<QString>("saved");
        // In both rows the nearest folder that exists is the temporary one: one step up from
        // "gone", and three steps up from "gone/Torvak/Logs".
        QTest::newRow("folder gone") << QStringLiteral("gone");
        QTest::newRow("folders gone") << QStringLiteral("gone/Torvak/Logs");
    }
    void missingSavedFolder()
    {
        QFETCH(QString, saved);
        const QString savedPath = m_logs->filePath(saved);
        m_settings->set_rootPath(savedPath);
        // openBrowserOnLogs cannot be used here, as it would replace the saved path with a folder
        // that exists. The spy still has to be in place before the first event is delivered.
        construct();
        QSignalSpy loaded(fileBrowser(), &QFileSystemModel::directoryLoaded);
        QVERIFY(loaded.wait());
        QCOMPARE(m_presenter->rootPath(), m_logs->path());
        QCOMPARE(fileBrowser()->rootPath(), m_logs->path());
        const QPersistentModelIndex root = m_presenter->fileSystemRootIndex();
        QCOMPARE(root.data(FileSystemModel::FilePath).toString(), m_logs->path());
        QTRY_COMPARE(m_presenter->fileSystemModel()->rowCount(root), 4);
        // The fallback must not be written back, or a drive that is missing for one start would
        // lose the user's choice for good.
        QCOMPARE(m_settings->rootPath(), savedPath);
    }

    void rootUrl_data()
    {
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<bool>("movesToOther");
        // The target folder is made inside the test, after this table is built, so the rows carry
        // a marker that rootUrl replaces with the real path.
        const QString other = QStringLiteral("%OTHER%");
        QTest::newRow("local folder") << QStringList{other} << true;
        QTest::newRow("local folder with a trailing slash") << QStringList{other + "/"} << true;
        QTest::newRow("remote URL") << QStringList{"https://example.com/logs"} << false;
        QTest::newRow("empty after a remote URL")
            << QStringList{"https://example.com/logs", QString()} << false;
        QTest::newRow("remote after a local folder")
            << QStringList{other, "https://example.com/logs"} << true;
        // A mistyped folder, or one on a drive since removed: the browser cannot list it.
        QTest::newRow("missing folder") << QStringList{other + "/no such folder"} << false;
    }
    // A local folder roots the browser there and is saved; anything else keeps the folder the
    // user had.
    void rootUrl()
    {
        QFETCH(QStringList, urls);
        QFETCH(bool, movesToOther);
        QTemporaryDir other;
        QVERIFY(other.isValid());
        openBrowserOnLogs();
        if (QTest::currentTestFailed())
            return;
        for (const QString &text : urls) {
            // The marker is 7 characters long, so mid(7) keeps what follows it: "%OTHER%/" becomes
            // the folder's path with a slash at the end.
            const QUrl url = text.startsWith("%OTHER%")
                                 ? QUrl::fromLocalFile(other.path() + text.mid(7))
                                 : QUrl(text);
            m_presenter->set_rootUrl(url);
            // The property keeps the URL it was given even when the browser does not follow it, so
            // rootUrl and rootPath may name different places.
            QCOMPARE(m_presenter->rootUrl(), url);
        }
        // The result depends on the last usable folder, not on the last URL: a remote URL after a
        // local folder leaves the browser in that folder.
        const QString expected = movesToOther ? other.path() : m_logs->path();
        QCOMPARE(m_presenter->rootPath(), expected);
        QCOMPARE(m_settings->rootPath(), expected);
        QCOMPARE(fileBrowser()->rootPath(), expected);
        const QModelIndex root = m_presenter->fileSystemRootIndex();
        QCOMPARE(root.model(), m_presenter->fileSystemModel());
        QCOMPARE(root.data(FileSystemModel::FilePath).toString(), expected);
    }
};

// The macro creates the application object before any test runs, which queued calls and
// QSignalSpy::wait need. The moc output has to follow the class, because the class is defined in
// this source file and not in a header.
QTEST_MAIN(tst_LogsDataPresenterChildren)
#include "tst_logsdatapresenterchildren.moc"
