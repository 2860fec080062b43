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
    // A drag run instead of a session on the circuit: staged at a standstill, a launch that a
    // trigger event channel marks by rising from 0 to 1, full power down a straight strip past
    // the quarter mile, then braking to a stop. Its length is its own; the duration is not used.
    bool drag = false;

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
    // Of a drag run: when the car passed the start and each drag-race distance (60 ft, 330 ft,
    // 1/8 and 1/4 mile), µs; the first is the launch, where the trigger rises.
    QList<double> dragMarkTimesUs;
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

    // The distances from the start of a drag run that dragMarkTimesUs are given for, metres.
    static QList<double> dragMarkDistances() { return {0, 18.288, 100.584, 201.168, 402.336}; }

private:
    double profileAt(double lapDistance) const;
    SessionSummary runDrag(const std::function<bool(const LogMessage &)> &sink) const;

    SessionOptions m_options;
    Circuit m_circuit;
    QList<double> m_profile;
};
