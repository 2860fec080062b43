/*
 * Fills Qt's process-wide type registries in one straight pass that keeps no state of its own and
 * returns nothing. The first half is about classes offered to QML, partly registered directly and
 * partly through helpers that other parts of the program supply; the second half ties value types
 * to names. runQuintrel calls it before it constructs the Application.
 */
#include "service/qmltypes.h"

#include "channels/channelproperty.h"
#include "gauges/floatinggaugespresenter.h"
#include "lapmatrix/lapmatrixpresenter.h"
#include "laps/sectorgroup.h"
#include "laps/splittimestablemodel.h"
#include "laps/tablemodelpartitioningfilter.h"
#include "layouts/filesystemmodel.h"
#include "lineplot/lineplot.h"
#include "logdata/carpathcoordinate.h"
#include "logdata/cursormeasurements.h"
#include "logdata/logfilesummary.h"
#include "logdata/racemilestoneinformation.h"
#include "logs/logsdatapresenter.h"
#include "mathchannels/mathchannelsmodel.h"
#include "openlogs/lapmatrixtypes.h"
#include "openlogs/openlogstypes.h"
#include "plot/plotdrawingtypes.h"
#include "plot/plotpresenter.h"
#include "presenter/colorvalue.h"
#include "preview/previewplot.h"
#include "qtutil/bossmodelfilter.h"
#include "scatterplot/scatterplot.h"
#include "track3d/car3dpath.h"
#include "trackmap/trackmap.h"
#include "tracks/tracklibrary.h"
#include "tracktriangulation/tracktriangulation.h"
#include "workspaces/workspacetypes.h"

#include <QMetaType>
#include <QQmlEngine>

void registerQmlTypes()
{
    // The helpers called below receive no uri, so changing it here moves only the three types
    // registered directly.
    constexpr const char *uri = "Torvak";
    // qmlRegisterType lets QML create the object itself, so the class must keep a default
    // constructor.
    qmlRegisterType<BossModelFilter>(uri, 1, 0, "BossModelFilter");
    qmlRegisterType<ColorValue>(uri, 1, 0, "ColorValue");
    registerSplitTimesTableModel();
    registerTableModelPartitioningFilter();
    qmlRegisterType<ChannelProperty>(uri, 1, 0, "ChannelProperty");

    registerLapMatrixPresenter();
    registerFileSystemModel();
    registerFloatingGaugesPresenter();
    registerPlotPresenter();
    registerLogsDataPresenter();
    registerTrack3DTypes();
    registerTrackMapTypes();
    registerLinePlotTypes();
    registerScatterPlotTypes();
    registerWorkspaceTypes();
    registerPreviewPlotTypes();

    // The value types under the names the signals, slots and properties spell; each group
    // registers the types of one part of the program.
    registerOpenLogsMetaTypes();
    registerMathChannelsMetaTypes();
    registerLapMatrixMetaTypes();
    registerPlotDrawingTypes();
    TrackTriangulation::registerTrackTriangulationMetaTypes();
    // The string is not checked against the template argument: after a rename in C++ a stale name
    // still compiles, and lookups by the new name can fail at run time.
    qRegisterMetaType<CarPathTemporalCoordinates>("CarPathTemporalCoordinates");
    qRegisterMetaType<CarPathSpatialCoordinates>("CarPathSpatialCoordinates");
    qRegisterMetaType<ChannelIDToLogYValue>("ChannelIDToLogYValue");
    qRegisterMetaType<RaceMilestoneInformation>("RaceMilestoneInformation");
    // QVector is an alias of QList in Qt 6, so argument and string mean the same type.
    qRegisterMetaType<QList<RaceMilestoneInformation>>("QVector<RaceMilestoneInformation>");
    qRegisterMetaType<QList<SectorGroup>>("QVector<SectorGroup>");
    qRegisterMetaType<QList<CursorInformation>>("QVector<CursorInformation>");
    qRegisterMetaType<LogFileSummary>("LogFileSummary");
}
