#pragma once

#include "channels/channeldatabase.h"
#include "channels/channelproperties.h"
#include "channels/torvakid.h"
#include "logdata/cursormeasurements.h"
#include "logdata/logfilesummary.h"
#include "logdata/logxvalue.h"
#include "openlogs/openlogstypes.h"
#include "qtutil/property.h"
#include "settings/settingspresenter.h"

#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

#include <QStringListModel>
class QTimer;

// The GUI-thread face of every open log. The open-logs model lives on the model worker thread;
// this presenter keeps the copy of its state that the views draw (cursors and their read-outs,
// the visible window, channel lists) and turns user actions into queued calls to the model by
// slot name. Every call by name is checked: a name or signature the model does not have is
// reported, never dropped silently.
class LogsDataPresenter : public QObject
{
    Q_OBJECT

public:
    enum LapType {
        ReferenceLap = 0,
        OverlayLap1 = 1,
        OverlayLap2 = 2,
    };
    Q_ENUM(LapType)

    using LogXValueList = QList<LogXValue>;
    using TorvakIdList = QList<TorvakId>;
    using TorvakIdSet = QSet<TorvakId>;

private:
    TV_READONLY_PROPERTY(float, loadingProgress)
    TV_READONLY_PROPERTY(bool, noDistanceData)
    TV_READONLY_PROPERTY(LogXValue, cursorPosition)
    TV_READONLY_PROPERTY(LogXValueList, cursorPositions)
    TV_READONLY_PROPERTY(bool, dualCursorMode)
    TV_READONLY_PROPERTY(LapIDToInt, selectedLapMarkers)
    TV_READONLY_PROPERTY(bool, logOpen)
    TV_READONLY_PROPERTY(QString, referenceFileName)
    TV_READONLY_PROPERTY(QString, firstOverlayFileName)
    TV_READONLY_PROPERTY(QString, secondOverlayFileName)
    TV_READONLY_PROPERTY(QString, referenceSectorName)
    TV_READONLY_PROPERTY(QString, firstOverlaySectorName)
    TV_READONLY_PROPERTY(QString, secondOverlaySectorName)
    TV_READONLY_PROPERTY(int, sectionCount)
    TV_PROPERTY(int, selectedSection)
    TV_READONLY_PROPERTY(bool, loadingOrClosing)

    Q_PROPERTY(double navigationLeftX READ navigationLeftX WRITE set_navigationLeftX NOTIFY
                   navigationLeftXChanged)
    Q_PROPERTY(double navigationRightX READ navigationRightX WRITE set_navigationRightX NOTIFY
                   navigationRightXChanged)
    Q_PROPERTY(double navigationWidthX READ navigationWidthX WRITE set_navigationWidthX NOTIFY
                   navigationWidthXChanged)

    TV_READONLY_PROPERTY(double, singlePixelXChangeApproximation)
    TV_READONLY_PROPERTY(TorvakIdSet, enumChannels)
    TV_READONLY_PROPERTY(EnumIntToText, enumIntToText)
    TV_READONLY_PROPERTY(ChannelIdToProperties, channelProperties)
    TV_READONLY_PROPERTY(QStringListModel *, units)
    TV_READONLY_PROPERTY(double, xAxisScaleFactor)
    TV_READONLY_PROPERTY(QString, xAxisTitle)
    TV_READONLY_PROPERTY(SettingsPresenter::XAxisMode, xAxisMode)
    TV_READONLY_PROPERTY(bool, isDistanceMode)
    TV_READONLY_PROPERTY(LogXValue, cursorPositionSessionTime)
    TV_READONLY_PROPERTY(LogXValue, cursorPositionSessionDistance)
    TV_READONLY_PROPERTY(QString, cursorPositionLapName)
    TV_READONLY_PROPERTY(LogXValue, cursorPositionLapTime)
    TV_READONLY_PROPERTY(LogXValue, cursorPositionLapDistance)
    TV_READONLY_PROPERTY(QString, cursorPositionSectorName)
    TV_READONLY_PROPERTY(LogXValue, cursorPositionSectorTime)
    TV_READONLY_PROPERTY(LogXValue, cursorPositionSectorDistance)
    TV_PROPERTY(TorvakIdList, normalFidelityIds)
    TV_PROPERTY(TorvakIdList, fullFidelityIds)
    TV_PROPERTY(TorvakIdList, eventIds)
    TV_PROPERTY(bool, playingLog)
    TV_READONLY_PROPERTY(bool, busy)
    TV_READONLY_PROPERTY(QObject *, mathChannelsPresenter)

public:
    // A call the presenter makes on the model by slot name, with the normalised type names of
    // its arguments.
    struct ModelCall
    {
        const char *slot;
        QList<QByteArray> argumentTypes;
    };
    // Every call by name the presenter makes, so that a test can hold them against the model.
    static QList<ModelCall> modelCalls();

    // The settings presenter and the model are borrowed; the model may live on another thread.
    LogsDataPresenter(SettingsPresenter *settingsPresenter, QObject *logsDataModel,
                      QObject *mathChannelsPresenter);
    ~LogsDataPresenter() override;

    double navigationLeftX() const { return m_navigationLeftX.value; }
    double navigationRightX() const { return m_navigationRightX.value; }
    double navigationWidthX() const { return m_navigationWidthX.value; }
    MonotonicDouble navigationLeftXStamped() const { return m_navigationLeftX; }

    LogXValue leftXBoundary() const { return m_leftXBoundary; }
    LogXValue rightXBoundary() const { return m_rightXBoundary; }
    QList<CursorInformation> cursorInformation() const { return m_cursorInformation; }
    ChannelIDToLogYValue cursorDeltas() const { return m_cursorDeltas; }
    // The section each displayed lap shows, by section index.
    QMap<int, LapIdentifier> sectionLaps() const { return m_sectionLaps; }

    // Plot data as the model last delivered it. Every result is an implicitly shared copy, so a
    // plot may keep it across the next delivery.
    QList<TorvakId> previewChannelIds() const { return m_previewBarsMap.keys(); }
    QMap<LapIdentifier, Bars> previewBars(TorvakId channel) const
    {
        return m_previewBarsMap.value(channel);
    }
    QList<TorvakId> lapsBarsChannelIds() const { return m_lapBarsChannelIdSet.values(); }
    Bars lapBarsForSection(TorvakId channel, int section) const;
    Bars lapBars(TorvakId channel, const LapIdentifier &lapId) const;
    QMap<LapIdentifier, Bars> normalFidelityBarsForChannel(TorvakId channel) const
    {
        return m_wholeLogNormalFidelityBars.value(channel);
    }
    QMap<LapIdentifier, Bars> fullFidelityBarsForChannel(TorvakId channel) const
    {
        return m_wholeLogFullFidelityBars.value(channel);
    }

    // The channel's value at the primary cursor for each displayed section, NaN where the
    // section's lap has none.
    QList<QVariant> cursorChannelValues(TorvakId channel) const;
    double cursorDeltaValue(TorvakId channel) const;

    Q_INVOKABLE QString formattedCursorChannelValue(TorvakId::Raw channelID,
                                                    LogsDataPresenter::LapType lapType) const;
    Q_INVOKABLE QString formattedCursorDeltaValue(TorvakId::Raw channelID) const;
    Q_INVOKABLE double cursorChannelValueForRef(int channelId) const;
    Q_INVOKABLE int getDecimalPlacesForChannelID(TorvakId::Raw channelID) const;
    Q_INVOKABLE bool isEnumChannel(TorvakId::Raw channelID) const;
    Q_INVOKABLE QString enumChannelValue(TorvakId::Raw channelID, int value) const;

    // The handlers of the two timers, public so that tests can drive them without waiting.
    void dataIntervalThrottleTick();
    void playbackTick();
    bool dataIntervalThrottleActive() const;
    bool playbackActive() const;
    // The monotonic clock of playback, in milliseconds; tests replace it.
    void setPlaybackClock(std::function<qint64()> clock);

    // Brings the window to the model's range and cursors without clamping or requesting data,
    // as a newly loaded log or a changed coordinate system does.
    void applyCoordinateSystem(LogXValue leftXBoundary, LogXValue rightXBoundary,
                               LogXValue visibleLeftX, LogXValue visibleRightX,
                               const QList<LogXValue> &cursorPositions);

public Q_SLOTS:
    bool set_navigationLeftX(double value);
    bool set_navigationRightX(double value);
    bool set_navigationWidthX(double value);
    bool update_if_newer_navigationLeftX(const MonotonicDouble &value);
    bool update_if_newer_navigationRightX(const MonotonicDouble &value);
    bool update_if_newer_navigationWidthX(const MonotonicDouble &value);

    // Cursors.
    void moveCursor(double newPosition);
    void moveCursorAbsolutePanOnExtremeties(double moveFraction);
    void moveCursorRelativePanOnExtremeties(double moveFraction);
    void moveCursorToPreviousDataPoint();
    void moveCursorToNextDataPoint();
    void moveCursorPixelLeft();
    void moveCursorPixelRight();
    void toggleDualCursorMode();
    void swapPrimaryAndSecondaryCursors();
    void moveSecondaryCursorToPrimary();

    // Visible window.
    void setVisibleWindowLeftAndRight(LogXValue leftX, LogXValue rightX);
    void setVisibleWindow(LogXValue centreX, LogXValue width);
    void setVisibleWindowCentre(LogXValue centreX);
    void panVisibleWindow(LogXValue distance);
    void panVisibleWindowRelative(double fractionOfVisible);
    void zoomVisibleWindow(double factor);
    void zoomVisibleWindowAboutDataX(double factor, double dataX);
    void reportXValuePerPixel(LogXValue xPerPixel);
    void reportPlotDataAreaWidth(double plotDataAreaWidthPx);

    // Files.
    void openFile(const QString &pathOrUrl);
    void closeFile();

Q_SIGNALS:
    void navigationLeftXChanged(double navigationLeftX);
    void navigationRightXChanged(double navigationRightX);
    void navigationWidthXChanged(double navigationWidthX);
    void cursorMeasurementsChanged();
    void normalFidelityBarsChanged(int overlayID);
    void fullFidelityBarsChanged(int overlayID);
    void previewBarsChanged();
    void visibleAreaChanged(double leftXValue, double RightXValue, double widthX);

public Q_SLOTS:
    void barsUpdated(const ChannelIDToLapIDBars &normalFidelityBars,
                     const ChannelIDToLapIDBars &fullFidelityBars, LogXValue leftXBoundary,
                     LogXValue rightXBoundary, const MonotonicDouble &leftX,
                     const MonotonicDouble &rightX, const QList<LogXValue> &cursorPositions);
    void updateLapsBars(const LapIdentifier &lapId, const ChannelIDToBars &normalFidelityBars,
                        const ChannelIDToBars &fullFidelityBars, LogXValue leftXBoundary,
                        LogXValue rightXBoundary, LogXValue leftX, LogXValue rightX,
                        const QList<LogXValue> &cursorPositions);
    void previewsUpdated(const ChannelIDToLapIDBars &previews);

private Q_SLOTS:
    void cursorMeasurementsUpdated(const QList<CursorInformation> &referenceCursorsInformation,
                                   const ChannelIDToLapIDToMultipleCursorsLogYValues &measurements);
    void onCoordinateSystemChanged(LogXValue leftXBoundary, LogXValue rightXBoundary,
                                   LogXValue visibleLeftX, LogXValue visibleRightX,
                                   const QList<LogXValue> &cursorPositions, double xAxisScaleFactor,
                                   const QString &xAxisTitle,
                                   SettingsPresenter::XAxisMode xAxisMode, LogXValue XOffset);
    void onLogLoaded(LogXValue leftXBoundary, LogXValue rightXBoundary, LogXValue visibleLeftX,
                     LogXValue visibleRightX, const QList<LogXValue> &cursorPositions,
                     LogXValue leftTimeBoundary, LogXValue rightTimeBoundary);
    void onFileSummariesChanged(const QList<LogFileSummary> &fileSummaries,
                                const LapIDToInt &selectedLapMarkers,
                                const QSet<LapIdentifier> &invisibleLaps);
    void onUnitsChanged(const QStringList &units);
    void onLoadingOrClosingChanged(bool loadingOrClosing);
    void onLoadingProgressChanged(float loadingProgress);
    void onNoDistanceDataChanged(bool noDistanceData);
    void onLogOpenChanged(bool logOpen);
    void onBusyChanged(bool busy);
    void onEnumChannelsChanged(const QSet<TorvakId> &enumChannels);
    void onEnumIntToTextChanged(const EnumIntToText &enumIntToText);
    void onChannelPropertiesChanged(const ChannelIdToProperties &channelProperties);

private:
    // Queues a call by slot name on the model; reports a call the model did not take.
    template <typename... Args> bool callModel(const char *slot, Args... args);
    template <typename... Args>
    bool callModelWith(const char *slot, Qt::ConnectionType type, Args... args);
    void connectModel(const char *signal, const char *method,
                      Qt::ConnectionType type = Qt::QueuedConnection);
    void fetchUnits();

    bool setNavigationValue(MonotonicDouble &member, double value,
                            void (LogsDataPresenter::*notify)(double));
    bool updateIfNewer(MonotonicDouble &member, const MonotonicDouble &value,
                       void (LogsDataPresenter::*notify)(double));
    std::pair<LogXValue, LogXValue> clampVisibleWindow(LogXValue left, LogXValue right) const;
    void setNavigationWindow(LogXValue left, LogXValue right);
    void applyVisibleWindow(LogXValue left, LogXValue right);
    void sendDataIntervalRequest();
    void onPlayingLogChanged(bool playing);
    void applyStampedWindow(const MonotonicDouble &leftX, const MonotonicDouble &rightX);
    void applyCursorList(const QList<LogXValue> &cursorPositions);

    LogXValue m_rightXBoundary = qQNaN();
    LogXValue m_leftXBoundary = qQNaN();
    MonotonicDouble m_navigationLeftX{0.0};
    MonotonicDouble m_navigationRightX{0.0};
    MonotonicDouble m_navigationWidthX{0.0};
    QObject *m_logsDataModel = nullptr;
    ChannelIDToLapIDToMultipleCursorsLogYValues m_cursorMeasurements;
    QList<CursorInformation> m_cursorInformation;
    ChannelIDToLogYValue m_cursorDeltas;
    QMap<int, LapIdentifier> m_sectionLaps;
    ChannelIDToLapIDBars m_wholeLogNormalFidelityBars;
    ChannelIDToLapIDBars m_wholeLogFullFidelityBars;
    ChannelIDToLapIDBars m_previewBarsMap;
    QMap<LapIdentifier, ChannelIDToBars> m_normalFidelityLapBars;
    QMap<LapIdentifier, ChannelIDToBars> m_fullFidelityLapBars;
    QSet<TorvakId> m_lapBarsChannelIdSet;
    QTimer *m_playbackTimer = nullptr;
    qint64 m_lastPlaybackTickMs = 0;
    QElapsedTimer m_monotonic;
    std::function<qint64()> m_playbackClock;
    double m_smallestXPerPixel = qQNaN();
    double m_largestPlotWidthPx = 0;
    int m_lastLinePlotBarsQuantity = 0;
    QTimer *m_dataIntervalThrottle = nullptr;
    LogXValue m_pendingWindowLeft = qQNaN();
    LogXValue m_pendingWindowRight = qQNaN();
    bool m_pendingDataInterval = false;
    SettingsPresenter *m_settingsPresenter = nullptr;
};
