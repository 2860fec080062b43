#include "laps/splittimestablemodel.h"
#include "laps/tablemodelpartitioningfilter.h"
#include "layouts/filesystemmodel.h"
#include "layouts/filesystemmodelfilter.h"
#include "logdata/racemilestoneinformation.h"
#include "qtutil/property.h"
#include "support/quietfileiconprovider.h"
#include "support/testfiles.h"

#include <QDateTime>
#include <QDir>
#include <QPersistentModelIndex>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtQuickTest>

namespace {

// The logs presenter as the split-times table reads it.
class MilestoneSource : public QObject
{
    Q_OBJECT
    TV_PROPERTY(RaceMilestoneList, raceMilestones)
};

// A lap start followed by its sector starts, times in ms from `startMs`.
void appendLap(RaceMilestoneList &milestones, double startMs, const QList<double> &sectorMs)
{
    double lengthMs = 0;
    for (double s : sectorMs)
        lengthMs += s;
    RaceMilestoneInformation lap;
    lap.type = RaceMilestoneType::lapStart;
    lap.groupType = MilestoneGroupType::trackExtremeties;
    lap.startTime = startMs * 1000;
    lap.endTime = (startMs + lengthMs) * 1000;
    lap.duration = lengthMs * 1000;
    milestones.append(lap);
    for (qsizetype i = 0; i < sectorMs.size(); ++i) {
        RaceMilestoneInformation sector;
        sector.type = RaceMilestoneType::sectorStart;
        sector.groupType = MilestoneGroupType::sectors;
        sector.groupIndex = int(i);
        sector.duration = sectorMs[i] * 1000;
        milestones.append(sector);
    }
}

} // namespace

// What the views read from the application's C++ side and a QML stand-in cannot give: the log
// browser over a real folder, and the split-times table of a session.
class ViewFixtures : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QAbstractItemModel *fileSystemModel READ fileSystemModel CONSTANT)
    Q_PROPERTY(QPersistentModelIndex fileSystemRootIndex READ fileSystemRootIndex CONSTANT)
    Q_PROPERTY(QString folder READ folder CONSTANT)
    Q_PROPERTY(QAbstractItemModel *splitTimesTableModel READ splitTimesTableModel CONSTANT)

public:
    // A folder with a sub-folder and two logs whose names and modification times sort in
    // opposite orders, listed and sorted by name as the logs presenter lists it. Three laps
    // between an out lap and an in lap: the third is the fastest, by 300 ms, and the fastest
    // sectors are those of the second and third laps.
    bool prepare()
    {
        if (!m_dir.isValid() || !QDir(m_dir.path()).mkdir(QStringLiteral("sessions")))
            return false;
        const QDateTime noon(QDate(2020, 1, 2), QTime(12, 0), Qt::UTC);
        const QString alpha = m_dir.filePath(QStringLiteral("alpha.qlo"));
        const QString beta = m_dir.filePath(QStringLiteral("beta.qlo"));
        if (!TestFiles::writeFile(alpha, "x") || !TestFiles::setModificationTime(alpha, noon) ||
            !TestFiles::writeFile(beta, "x") ||
            !TestFiles::setModificationTime(beta, noon.addDays(-400)))
            return false;

        m_files.setIconProvider(&m_icons);
        m_sortedFiles.setSourceModel(&m_files);
        QSignalSpy loaded(&m_files, &QFileSystemModel::directoryLoaded);
        m_files.setRootPath(m_dir.path());
        if (!loaded.wait(10000))
            return false;
        m_sortedFiles.sort(0, Qt::AscendingOrder);
        m_root = m_sortedFiles.mapFromSource(m_files.index(m_dir.path()));
        if (m_sortedFiles.rowCount(m_root) != 3)
            return false;

        m_splitTimes = splitTimes(
            {QVariantList{30000, 31000}, QVariantList{29500, 31500}, QVariantList{30500, 30200}});
        return m_splitTimes->property("lapCount").toInt() == 3;
    }

    // The split-times table of a session of the complete laps given, each a list of its sector
    // times in ms, between an out lap and an in lap. It lives as long as the fixtures.
    Q_INVOKABLE QAbstractItemModel *splitTimes(const QVariantList &laps)
    {
        auto *source = new MilestoneSource;
        source->setParent(this);
        auto *model = new SplitTimesTableModel(source, source);
        source->set_raceMilestones(session(laps));
        QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
        return model;
    }

    // Gives a table made by splitTimes the session of the laps given instead, as a log whose
    // laps are found again does: the same table, rebuilt in place.
    Q_INVOKABLE void changeSplitTimes(QAbstractItemModel *model, const QVariantList &laps)
    {
        qobject_cast<MilestoneSource *>(model->parent())->set_raceMilestones(session(laps));
    }

    QAbstractItemModel *fileSystemModel() { return &m_sortedFiles; }
    QPersistentModelIndex fileSystemRootIndex() const { return m_root; }
    QString folder() const { return m_dir.path(); }
    QAbstractItemModel *splitTimesTableModel() const { return m_splitTimes; }

private:
    // The milestones of the laps given, each a list of its sector times in ms, between an out
    // lap and an in lap.
    static RaceMilestoneList session(const QVariantList &laps)
    {
        QList<QList<double>> lapSectors{{5000}};
        for (const QVariant &lap : laps) {
            QList<double> sectors;
            for (const QVariant &sector : lap.toList())
                sectors.append(sector.toDouble());
            lapSectors.append(sectors);
        }
        lapSectors.append(QList<double>{5000});
        RaceMilestoneList milestones;
        double startMs = 0;
        for (const QList<double> &lap : lapSectors) {
            appendLap(milestones, startMs, lap);
            for (double s : lap)
                startMs += s;
        }
        return milestones;
    }

    QTemporaryDir m_dir;
    QuietFileIconProvider m_icons;
    FileSystemModel m_files;
    FileSystemModelFilter m_sortedFiles;
    QPersistentModelIndex m_root;
    QAbstractItemModel *m_splitTimes = nullptr;
};

class WindowViewsSetup : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable()
    {
        QStandardPaths::setTestModeEnabled(true);
        registerTableModelPartitioningFilter();
        if (!m_fixtures.prepare())
            qFatal("The folder or the session of the view fixtures could not be made");
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->rootContext()->setContextProperty(QStringLiteral("fixtures"), &m_fixtures);
        engine->addImportPath(QStringLiteral("qrc:/modules"));
    }

private:
    ViewFixtures m_fixtures;
};

QUICK_TEST_MAIN_WITH_SETUP(tst_windowviews, WindowViewsSetup)
#include "tst_windowviews.moc"
