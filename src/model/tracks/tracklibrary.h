#pragma once

#include "tracks/geographichelpers.h"

#include <QList>
#include <QMetaType>
#include <QString>

// The track library: the track files in the user tracks folder, seeded from the default tracks
// that come with the program. Its summaries are cached for the whole process behind one mutex,
// so the data models of all open logs, on the model thread, share one list; the other functions
// keep no state.

// One entry of the track library.
struct TrackFileSummaryInformation
{
    QString name;     // the track's own name, or its file's base name
    QString filePath; // canonical
    GeoPoint position;
    bool isDefault = false; // the file's header "default"

    friend bool operator==(const TrackFileSummaryInformation &,
                           const TrackFileSummaryInformation &) = default;
};

// "tracks" in the application-data folder, without a trailing separator; not created here.
QString userTracksFolder();

// "tracks" beside the program unless a test or packaging has named another folder.
QString defaultTracksFolder();
// An empty folder restores the one beside the program.
void setDefaultTracksFolder(const QString &folder);

// The cached summaries of every track in the user tracks folder; the first call, and the first
// after an invalidation, creates the folders, installs the default tracks and reads every file
// while other callers wait.
QList<TrackFileSummaryInformation> availableTrackFiles();
void invalidateAvailableTrackFiles();

// Installs the default tracks, then reads the summary of every "*.geojson" file of `folder`
// (the suffix after the last dot exactly "geojson", so "my.track.geojson" is one and
// "Oval.GEOJSON" is not), sorted by name ignoring case; files that are not valid tracks are left
// out.
QList<TrackFileSummaryInformation> loadTrackFileSummaries(const QString &folder);

// Copies the "*.geojson" files of the default tracks folder and of its immediate subfolders into
// the user tracks folder. A file already there is replaced only by a newer default, and only
// through a complete copy renamed over it: a failed copy leaves the user's file as it was.
void installDefaultTrackFiles();

// Creates the application-data folder and the user tracks folder where they are missing.
void ensureTrackFolders();

// The tracks, in list order, within one degree (longitude and latitude taken as a plane) and
// within 5 km of `position`. Nothing is near a NaN position.
QList<TrackFileSummaryInformation>
tracksNearPosition(const QList<TrackFileSummaryInformation> &tracks, const GeoPoint &position);

// The index of the first track marked default; otherwise of the track nearest `position` (the
// first of equals); -1 for an empty list or when no track's distance is a number.
int nearestTrackIndex(const QList<TrackFileSummaryInformation> &tracks, const GeoPoint &position);

// Registers the track value types under the names queued signals and QML look them up by.
// Safe to call more than once.
void registerTrackMetaTypes();

Q_DECLARE_METATYPE(TrackFileSummaryInformation)
