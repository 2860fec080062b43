/*
 * Defines the logging categories behind the accessors. Rules match the quoted names, so renaming
 * one leaves existing rules for it without effect; QtDebugMsg is the lowest level that each
 * category enables by default.
 */
#include "logging/logcategories.h"

Q_LOGGING_CATEGORY(generalCategory, "general", QtDebugMsg)
Q_LOGGING_CATEGORY(generatorMilestonesCategory, "generator.milestones", QtDebugMsg)
Q_LOGGING_CATEGORY(loaderTrackmapCategory, "loader.trackmap", QtDebugMsg)
Q_LOGGING_CATEGORY(managerAggCategory, "manager.agg", QtDebugMsg)
Q_LOGGING_CATEGORY(managerChannelsCategory, "manager.channels", QtDebugMsg)
Q_LOGGING_CATEGORY(modelLogDataCategory, "model.log.data", QtDebugMsg)
Q_LOGGING_CATEGORY(multilapIntervalSelectionCategory, "multilap.intervalselection", QtDebugMsg)
Q_LOGGING_CATEGORY(presenterLayoutCategory, "presenter.layout", QtDebugMsg)
Q_LOGGING_CATEGORY(presenterLogDataCategory, "presenter.log.data", QtDebugMsg)
