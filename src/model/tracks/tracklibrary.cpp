#include "tracks/tracklibrary.h"

#include "tracks/trackfile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>
#include <QStandardPaths>

#include <cmath>

namespace {

// The cache of summaries: the only state of the library that threads share.
QBasicMutex cacheMutex;
bool cacheValid = false;
QList<TrackFileSummaryInformation> &cachedSummaries()
{
    static QList<TrackFileSummaryInformation> summaries;
    return summaries;
}

// Apart from the cache's mutex: a rebuild, which holds that one, reads the folder.
QBasicMutex defaultFolderMutex;
QString &defaultFolderOverride()
{
    static QString folder;
    return folder;
}

QString appDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

// Copies `source` over `destination` by way of a temporary file in the destination's folder
// that is renamed over it only once the whole copy is written, so a failed copy leaves the
// destination as it was.
bool copyFileOver(const QString &source, const QString &destination, QString &error)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        error = in.errorString();
        return false;
    }
    QSaveFile out(destination);
    if (!out.open(QIODevice::WriteOnly)) {
        error = out.errorString();
        return false;
    }
    char buffer[64 * 1024];
    while (true) {
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0) {
            error = in.errorString();
            out.cancelWriting();
            return false;
        }
        if (n == 0)
            break;
        if (out.write(buffer, n) != n) {
            error = out.errorString();
            out.cancelWriting();
            return false;
        }
    }
    if (!out.commit()) {
        error = out.errorString();
        return false;
    }
    return true;
}

// A default track goes into the user folder when it is missing there, or when the default is
// newer than the user's copy; equal, older or unknown times keep the user's copy.
void installTrackFile(const QFileInfo &source, const QString &userFolder)
{
    const QString destination = userFolder + QLatin1Char('/') + source.fileName();
    const QFileInfo existing(destination);
    if (existing.exists()) {
        const QDateTime sourceTime = source.lastModified();
        const QDateTime destinationTime = existing.lastModified();
        if (!sourceTime.isValid() || !destinationTime.isValid() || !(sourceTime > destinationTime))
            return;
    }
    QString error;
    if (!copyFileOver(source.filePath(), destination, error))
        qWarning().noquote() << "Could not install the default track" << source.filePath() << "as"
                             << destination << ":" << error;
}

void installTrackFilesOf(const QDir &folder, const QString &userFolder)
{
    const QFileInfoList files =
        folder.entryInfoList({QStringLiteral("*.geojson")}, QDir::Files, QDir::Name);
    for (const QFileInfo &file : files)
        installTrackFile(file, userFolder);
}

} // namespace

QString userTracksFolder()
{
    const QString appData = appDataFolder();
    // Without an application-data folder there is no user folder; "/tracks" is not one.
    if (appData.isEmpty())
        return {};
    return appData + QStringLiteral("/tracks");
}

QString defaultTracksFolder()
{
    {
        const QMutexLocker lock(&defaultFolderMutex);
        if (!defaultFolderOverride().isEmpty())
            return defaultFolderOverride();
    }
    if (!QCoreApplication::instance())
        return {};
    return QCoreApplication::applicationDirPath() + QStringLiteral("/tracks");
}

void setDefaultTracksFolder(const QString &folder)
{
    const QMutexLocker lock(&defaultFolderMutex);
    defaultFolderOverride() = folder;
}

QList<TrackFileSummaryInformation> availableTrackFiles()
{
    const QMutexLocker lock(&cacheMutex);
    if (!cacheValid) {
        cachedSummaries() = loadTrackFileSummaries(userTracksFolder());
        cacheValid = true;
    }
    return cachedSummaries();
}

void invalidateAvailableTrackFiles()
{
    const QMutexLocker lock(&cacheMutex);
    cacheValid = false;
}

QList<TrackFileSummaryInformation> loadTrackFileSummaries(const QString &folder)
{
    ensureTrackFolders();
    installDefaultTrackFiles();

    QList<TrackFileSummaryInformation> summaries;
    if (folder.isEmpty())
        return summaries;
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &entry : entries) {
        // The last suffix only: a dot elsewhere in the name is part of the name.
        if (entry.suffix() != QLatin1String("geojson"))
            continue;
        const QString path = entry.canonicalFilePath();
        const TrackFileContents contents = readTrackFile(path);
        if (!contents.valid)
            continue;
        summaries.append({contents.trackMapInformation.name, path, contents.referencePosition(),
                          contents.isDefault});
    }
    return summaries;
}

void installDefaultTrackFiles()
{
    const QString source = defaultTracksFolder();
    const QString destination = userTracksFolder();
    if (source.isEmpty() || destination.isEmpty())
        return;
    const QDir sourceDir(source);
    if (!sourceDir.exists())
        return;
    installTrackFilesOf(sourceDir, destination);
    const QFileInfoList subfolders =
        sourceDir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &subfolder : subfolders)
        installTrackFilesOf(QDir(subfolder.filePath()), destination);
}

void ensureTrackFolders()
{
    const QString appData = appDataFolder();
    if (appData.isEmpty())
        return;
    QDir().mkpath(appData);
    QDir().mkpath(userTracksFolder());
}

QList<TrackFileSummaryInformation>
tracksNearPosition(const QList<TrackFileSummaryInformation> &tracks, const GeoPoint &position)
{
    // Within 5 km, the altitude difference included.
    constexpr float maxDistanceSquared = 25'000'000.0f;
    QList<TrackFileSummaryInformation> near;
    for (const TrackFileSummaryInformation &track : tracks) {
        // The shorter way round: a track just across the date line is a neighbour, as it is
        // to the projection that measures the distance.
        const double dx = std::remainder(position.x() - track.position.x(), 360.0);
        const double dz = position.z() - track.position.z();
        // The cheap test first; written so that NaN fails both.
        if (!(dx * dx + dz * dz <= 1.0))
            continue;
        if (!(toLocalCoordinates(position, track.position).lengthSquared() <= maxDistanceSquared))
            continue;
        near.append(track);
    }
    return near;
}

int nearestTrackIndex(const QList<TrackFileSummaryInformation> &tracks, const GeoPoint &position)
{
    int nearest = -1;
    float nearestDistance = 0;
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        if (tracks[i].isDefault)
            return int(i);
        const float distance = toLocalCoordinates(position, tracks[i].position).lengthSquared();
        if (std::isnan(distance))
            continue;
        if (nearest < 0 || distance < nearestDistance) {
            nearest = int(i);
            nearestDistance = distance;
        }
    }
    return nearest;
}

void registerTrackMetaTypes()
{
    qRegisterMetaType<GeoPoint>("GeoPoint");
    qRegisterMetaType<TrackSector>("TrackSector");
    qRegisterMetaType<QList<TrackSector>>("QList<TrackSector>");
    qRegisterMetaType<QList<TrackSector>>("QVector<TrackSector>");
    qRegisterMetaType<TrackMapInformation>("TrackMapInformation");
    qRegisterMetaType<TrackFileSummaryInformation>("TrackFileSummaryInformation");
    qRegisterMetaType<QList<TrackFileSummaryInformation>>("QList<TrackFileSummaryInformation>");
    qRegisterMetaType<QList<TrackFileSummaryInformation>>("QVector<TrackFileSummaryInformation>");
}
