#pragma once

#include "logfile/logmessage.h"
#include "sessiongen/circuit.h"
#include "sessiongen/devicelogwriter.h"

#include <QList>
#include <QString>

#include <functional>

struct SessionOptions
{
    quint64 seed = 1;
    double durationSeconds = 900;
    int extraChannels = 0;
    // Rate of the fast channels; GPS and the slow channels run at a tenth of it.
    int baseRateHz = 100;
    // Timestamp of the first sample, microseconds.
    quint64 startTimeUs = 5'000'000;

    // Clamps every option into the range the simulator supports.
    SessionOptions normalized() const;
    // Roughly how many records one second of driving writes with these options.
    double recordsPerSecond() const;
};

struct SessionSummary
{
    quint64 records = 0;
    int laps = 0; // completed beacon-to-beacon laps
    double firstTimeUs = 0;
    double lastTimeUs = 0;
    QList<double> lapTimesSeconds;
    // The lap and sector beacon records, in the order written: where the car crossed each line.
    QList<LogMessage> beacons;
    double circuitLengthMetres = 0;
};

// Simulates a car running a session on a circuit: out-lap from the pit exit, flying laps and
// an in-lap to a stop, with a speed profile set by cornering grip, braking and traction
// limits. The same options always give the same records, in time order.
class SessionSimulator
{
public:
    explicit SessionSimulator(const SessionOptions &options, Circuit circuit = Circuit::standard());

    const Circuit &circuit() const { return m_circuit; }
    QList<LogChannelDescription> channels() const;

    // Calls `sink` once per record, in time order; stops early when `sink` returns false.
    SessionSummary run(const std::function<bool(const LogMessage &)> &sink) const;

    // The flying-lap speed profile, metres per second, one entry per metre of the lap.
    const QList<double> &speedProfile() const { return m_profile; }

private:
    double profileAt(double lapDistance) const;

    SessionOptions m_options;
    Circuit m_circuit;
    QList<double> m_profile;
};
