#pragma once

// The application's named logging categories, one per area whose messages may need to be
// filtered apart from the rest (with QT_LOGGING_RULES or a rules file). Each accessor returns one
// process-wide category, made on the first call from any thread, with every level enabled unless
// the logging rules say otherwise. Messages of other areas go through Qt's default category.
//
//     qCWarning(presenterLogDataCategory) << "Failed to copy track file to" << path;

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(generalCategory)
Q_DECLARE_LOGGING_CATEGORY(generatorMilestonesCategory)
Q_DECLARE_LOGGING_CATEGORY(loaderTrackmapCategory)
Q_DECLARE_LOGGING_CATEGORY(managerAggCategory)
Q_DECLARE_LOGGING_CATEGORY(managerChannelsCategory)
Q_DECLARE_LOGGING_CATEGORY(modelLogDataCategory)
Q_DECLARE_LOGGING_CATEGORY(multilapIntervalSelectionCategory)
Q_DECLARE_LOGGING_CATEGORY(presenterLayoutCategory)
Q_DECLARE_LOGGING_CATEGORY(presenterLogDataCategory)
