#pragma once

#include "logdata/aggmanager.h"
#include "logdata/carpathlogdatareader.h"
#include "logdata/eventloader.h"
#include "logdata/fullfidelitybarsloader.h"
#include "logdata/timetodistanceconverter.h"
#include "logfile/logfile.h"

#include <QList>

#include <memory>

// What the data models of one open file share: the log's sweep as it left the consumers that
// depend on the log and their channels alone, and the pyramids of its logged channels. The
// models of the laps overlaid from one file each run their own lap, but the car path, the
// distance table, the events, the full-fidelity samples and the pyramids of the file are the
// same for all, and are gathered once. Lives on the model worker thread with the models.
struct LogDataShare
{
    struct Sweep
    {
        // The log swept; nothing here answers for any other.
        std::weak_ptr<const LogFile> log;
        bool hasDistances = false;
        TimeToDistanceConverter distances;
        bool hasEvents = false;
        EventLoader events;
        bool hasFullFidelity = false;
        FullFidelityBarsLoader::SweptSamples fullFidelity;
        bool hasCarPath = false;
        CarPathLogDataReader::SweptPath carPath;
    };

    Sweep sweep;
    std::shared_ptr<SharedPyramids> pyramids = std::make_shared<SharedPyramids>();
};
