#pragma once

#include "qtutil/property.h"

#include <QObject>
#include <QString>
#include <QUrl>

// The user's application settings as properties that QML binds to. Every property is kept in
// the settings store under "settings/" and its name: loaded when the presenter is made, and all
// of them written back whenever one of them changes.
class SettingsPresenter : public QObject
{
    Q_OBJECT

public:
    enum XAxisMode {
        Time = 0,
        Distance = 1,
        XAXIS_MODE_ENUM_SIZE = 2,
    };
    Q_ENUM(XAxisMode)

private:
    // The declaration order is the order of the properties, notify signals and setters in the
    // meta-object, which QML and queued calls by name see.
    TV_PROPERTY(SettingsPresenter::XAxisMode, xAxisMode)
    // Raw channel identifiers.
    TV_PROPERTY(quint32, circuitSpeedChannelId)
    TV_PROPERTY(quint32, dragSpeedChannelId)
    TV_PROPERTY(quint32, dragEventTriggerChannelId)
    TV_PROPERTY(double, plotGridlineDensity)
    TV_PROPERTY(double, vehicleDimensionWidth)
    TV_PROPERTY(double, vehicleDimensionLength)
    TV_PROPERTY(double, vehicleDimensionHeight)
    TV_PROPERTY(double, plotNavigationDebounce)
    TV_PROPERTY(double, plotNavigationInitialSpeed)
    TV_PROPERTY(double, plotNavigationFinalSpeed)
    TV_PROPERTY(double, plotNavigationAcceleration)
    TV_PROPERTY(double, plotNavigationScrollBoostFactor)
    TV_PROPERTY(double, plotNavigationZoomBoostFactor)
    TV_PROPERTY(double, viewFileDrawerWidth)
    TV_PROPERTY(bool, viewMeasurementsDrawerClosed)
    TV_PROPERTY(double, viewMeasurementsDrawerWidth)
    TV_PROPERTY(QString, currentWorkspaceName)
    TV_PROPERTY(int, fileSortColumn)
    TV_PROPERTY(bool, fileSortAscending)
    TV_PROPERTY(QUrl, logPath)
    TV_PROPERTY(QString, rootPath)
    TV_PROPERTY(QString, rootPageLayoutPath)
    TV_PROPERTY(int, windowCount)
    TV_PROPERTY(bool, zoomOnTrackOnly)
    TV_PROPERTY(QUrl, logsPath)
    TV_PROPERTY(QUrl, pagesPath)
    TV_PROPERTY(QUrl, displayUnitUrl)

public:
    // Loads the stored settings; loading writes nothing back.
    SettingsPresenter();

Q_SIGNALS:
    // Emitted with every notify signal of a property.
    void propertyChanged();

private:
    void load();
    void save() const;
};
