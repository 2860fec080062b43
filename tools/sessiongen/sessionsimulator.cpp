/*
 * Produces a repeatable stream of log records for an imaginary car, either lapping a circuit or
 * making one drag run. The constructor limits the options and turns the circuit into a speed
 * profile, which run() then follows tick by tick through a small driver and car model. With the
 * drag option, run() hands over to runDrag(), which ignores the profile and drives in a straight
 * line. Both pass their records to the caller's sink, stop as soon as it returns false, and return
 * a summary of what happened. Times are in microseconds, distances in metres and speeds in m/s
 * until a record is written.
 */
#include "sessiongen/sessionsimulator.h"

#include "sessiongen/sessionchannels.h"
#include "sessiongen/splitmix.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double gravity = 9.81;

// A light single-seater with downforce: enough to give a plausible lap, not a vehicle model.
constexpr double mass = 700;              // kg
constexpr double power = 350'000;         // W at the wheels
constexpr double tractionLimit = 10.8;    // m/s², launch and slow corners
constexpr double brakingLimit = 19.6;     // m/s², total deceleration
constexpr double lateralLimit = 16.7;     // m/s²
constexpr double dragFactor = 0.54;       // N/(m/s)², half rho Cd A
constexpr double rollingDrag = 0.15;      // m/s²
constexpr double topSpeed = 85;           // m/s
constexpr double pitStopDeceleration = 4; // m/s² at the end of the in-lap
constexpr double wheelRadius = 0.33;      // m
constexpr double finalDrive = 3.5;
constexpr double gearRatios[] = {3.2, 2.4, 1.9, 1.55, 1.3, 1.1};
// Must equal the number of entries in gearRatios, since engineRpm() indexes that table with gear -
// 1.
constexpr int topGear = 6;
constexpr double idleRpm = 1100;
constexpr double wheelbase = 2.7; // m
constexpr double steeringRatio = 12;

// Deceleration in m/s² from air and rolling resistance at v. At 85 m/s it is about 5.72, just
// under the 5.88 that full power gives there, so topSpeed can still be reached.
double dragDeceleration(double v)
{
    return dragFactor * v * v / mass + rollingDrag;
}
// Acceleration before drag is subtracted. Traction limits it up to about 46 m/s, where 350000 /
// (700 * v) falls below 10.8; power limits it above that. The floor of 3 m/s only keeps the
// division away from zero, as traction is the limit there anyway.
double fullThrottleAcceleration(double v)
{
    return std::min(tractionLimit, power / (mass * std::max(v, 3.0)));
}
// Engine speed implied by the wheels. gear must be 1 to topGear: neutral, 0, would index before
// the table. At 50 m/s third gear gives about 9620 rpm and fourth about 7850.
double engineRpm(double v, int gear)
{
    return v / wheelRadius * gearRatios[gear - 1] * finalDrive * 60 / (2 * pi);
}

// Phases advance in this order, though a short session goes from OutLap straight to InLap.
enum class Phase { OutLap, Flying, InLap, Stopped };

} // namespace

// Brings the options into the ranges the simulator relies on. The latest start, 1e11 µs, plus the
// longest duration, ten days or 8.64e11 µs, makes 9.64e11, below 2^40 (about 1.1e12).
SessionOptions SessionOptions::normalized() const
{
    SessionOptions o = *this;
    // NaN and infinity both become 0 here, because std::clamp cannot give a useful result for NaN.
    o.durationSeconds = std::clamp(std::isfinite(o.durationSeconds) ? o.durationSeconds : 0.0, 0.0,
                                   10.0 * 24 * 3600);
    o.extraChannels = std::clamp(o.extraChannels, 0, SessionChannels::maxExtraChannels);
    o.baseRateHz = std::clamp(o.baseRateHz, 1, 10'000);
    // Leave room for the whole session below the 40-bit timestamp limit.
    o.startTimeUs = std::min<quint64>(o.startTimeUs, 100'000'000'000ull);
    return o;
}

// Nominal rate from the channel table, without beacons or the drag trigger. At 100 Hz with no
// extra channels, 8 fast channels give 800 and 11 slow or GPS channels give 110, so 910 in all.
double SessionOptions::recordsPerSecond() const
{
    const SessionOptions o = normalized();
    int fast = o.extraChannels, slow = 0;
    for (const auto &c : SessionChannels::channels) {
        if (c.rate == SessionChannels::Fast)
            ++fast;
        else if (c.rate != SessionChannels::Event)
            ++slow;
    }
    // run() and runDrag() choose their divider by the same rule; change all three together or this
    // rate no longer matches the log. Below 10 Hz the slow channels are written on every tick.
    const int slowDivider = o.baseRateHz >= 10 ? 10 : 1;
    return fast * double(o.baseRateHz) + slow * double(o.baseRateHz) / slowDivider;
}

// Builds the highest speed the car can hold at each metre of the lap. An invalid circuit leaves
// the profile empty, which run() takes as nothing to simulate.
SessionSimulator::SessionSimulator(const SessionOptions &options, Circuit circuit)
    : m_options(options.normalized()), m_circuit(std::move(circuit))
{
    if (!m_circuit.isValid())
        return;
    const int n = int(std::ceil(m_circuit.length()));
    m_profile.resize(n);
    for (int i = 0; i < n; ++i) {
        const double k = std::abs(m_circuit.pointAt(i).curvature);
        // Cornering limit from v² * k = lateralLimit. A 50 m radius, k = 0.02, allows about 28.9
        // m/s; a straight has k = 0 and must skip the division.
        m_profile[i] = k > 0 ? std::min(topSpeed, std::sqrt(lateralLimit / k)) : topSpeed;
    }
    // Two laps of each pass make the closed loop consistent across the start line.
    for (int pass = 0; pass < 2 * n; ++pass) {
        // Forward pass: a point may be no faster than full throttle allows from the metre before,
        // by v² + 2 * a * 1 m. From 20 m/s the net 10.34 m/s² gives at most 20.51 m/s.
        const int i = pass % n, j = (i + 1) % n;
        const double v = m_profile[i];
        const double a = fullThrottleAcceleration(v) - dragDeceleration(v);
        m_profile[j] = std::min(m_profile[j], std::sqrt(std::max(0.0, v * v + 2 * a)));
    }
    // Backward pass: a point may be no faster than braking over one metre can bring down to the
    // next point's speed. Before a 20 m/s point that is 20.96 m/s. It only lowers a point that
    // stays faster than its successor, so the forward limit still holds.
    for (int pass = 2 * n; pass > 0; --pass) {
        const int j = pass % n, i = (j + n - 1) % n;
        m_profile[i] =
            std::min(m_profile[i], std::sqrt(m_profile[j] * m_profile[j] + 2 * brakingLimit));
    }
}

QList<LogChannelDescription> SessionSimulator::channels() const
{
    QList<LogChannelDescription> list;
    for (const auto &c : SessionChannels::channels)
        list.append({c.id, QString::fromUtf8(c.name), QString::fromUtf8(c.units)});
    // Ids count from FirstExtra but the names count from 1, so the first id is "Extra Channel 1".
    for (int i = 0; i < m_options.extraChannels; ++i)
        list.append({SessionChannels::FirstExtra + quint32(i),
                     QStringLiteral("Extra Channel %1").arg(i + 1), QString()});
    if (m_options.drag)
        list.append({SessionChannels::DragTrigger, QStringLiteral("Drag Trigger"), QString()});
    return list;
}

// Interpolates linearly between the metre entries. At d = n the index stays at n - 1 with f = 1,
// which yields entry 0, so the lap closes without a jump. The profile must not be empty.
double SessionSimulator::profileAt(double lapDistance) const
{
    const qsizetype n = m_profile.size();
    const double d = std::clamp(lapDistance, 0.0, double(n));
    const qsizetype i = std::min<qsizetype>(qsizetype(d), n - 1);
    const double f = d - double(i);
    return m_profile[i] * (1 - f) + m_profile[(i + 1) % n] * f;
}

// Drives an out-lap, flying laps while time allows, and an in-lap to a stop. Each tick chooses a
// speed, derives and writes the samples, then writes the beacons passed before the next tick.
SessionSummary SessionSimulator::run(const std::function<bool(const LogMessage &)> &sink) const
{
    using namespace SessionChannels;
    SessionSummary summary;
    if (m_profile.isEmpty())
        return summary;
    if (m_options.drag)
        return runDrag(sink);

    const SessionOptions &o = m_options;
    const double lapLength = m_circuit.length();
    summary.circuitLengthMetres = lapLength;
    const double rate = o.baseRateHz;
    const double dt = 1.0 / rate;
    const int slowDivider = o.baseRateHz >= 10 ? 10 : 1;
    const double endTime = double(o.startTimeUs) + o.durationSeconds * 1e6;
    // All randomness comes from this generator, so the same options and circuit repeat the same
    // log. Adding, removing or moving a draw shifts the values that follow it.
    SplitMix64 noise(o.seed * 0x2545F4914F6CDD1Dull + 1);

    // Updates the summary before calling the sink, so a record the sink refuses is still counted.
    auto put = [&](double time, quint32 id, double value) {
        ++summary.records;
        summary.lastTimeUs = time;
        return sink(LogMessage(time, id, value));
    };

    // The pit exit is just past the start line, so the out-lap is almost a full lap.
    double s = 0.04 * lapLength;
    double v = 0;
    Phase phase = Phase::OutLap;
    double pace = 0.78;
    double stopDistance = 0;
    double stoppedSince = -1;
    // Negative until the start line is first crossed, so that the out-lap is not timed as a lap.
    double lapStartTime = -1;
    int gear = 1;
    double coolant = 60, oil = 50, filteredAcceleration = 0;
    const QList<double> sectorLines = m_circuit.sectorLineDistances();
    summary.firstTimeUs = double(o.startTimeUs);

    for (quint64 tick = 0;; ++tick) {
        // Computed from the tick number rather than by adding dt, so rounding does not build up.
        // At 300 Hz the offsets are 0, 3333, 6666 and 10000 µs.
        const double time = double(o.startTimeUs) + std::floor(double(tick) * 1e6 / rate);
        if (time > endTime)
            break;
        const double tSeconds = (time - double(o.startTimeUs)) * 1e-6;
        // s keeps growing over the whole session and is reduced to one lap only where needed;
        // stopDistance and the line crossings depend on that.
        const double lapDistance = std::fmod(s, lapLength);

        // Driver: follow the pace-scaled profile within the car's limits.
        double target = phase == Phase::Stopped ? 0.0 : pace * profileAt(lapDistance);
        // Caps the speed at what a steady 4 m/s² can still bring to rest at stopDistance: 50 m
        // before it, sqrt(2 * 4 * 50) = 20 m/s.
        if (phase == Phase::InLap)
            target = std::min(target,
                              std::sqrt(2 * pitStopDeceleration * std::max(0.0, stopDistance - s)));
        const double accelerationLimit = fullThrottleAcceleration(v) - dragDeceleration(v);
        double vNext = std::min(target, v + accelerationLimit * dt);
        // The braking bound is applied after the target and wins over it, so a sudden drop in
        // target takes several ticks. The 0.0 keeps the car from rolling backwards.
        vNext = std::max({vNext, v - 1.15 * brakingLimit * dt, 0.0});
        const double acceleration = (vNext - v) / dt;
        // Low-pass filter with a 0.05 s time constant. Without the cap at 1, a 10 Hz log would use
        // a factor of 2 and overshoot on each step.
        filteredAcceleration += (acceleration - filteredAcceleration) * std::min(1.0, dt / 0.05);

        double throttle = 0, brake = 0;
        const double drag = dragDeceleration(v);
        // Drag alone slows the car by this much, so anything above it needs throttle and anything
        // below needs brakes. Holding 50 m/s takes about 21 % throttle; slowing there at 12 m/s²
        // gives about 56 bar.
        if (acceleration >= -drag) {
            throttle =
                std::clamp((acceleration + drag) / fullThrottleAcceleration(v), 0.0, 1.0) * 100;
        } else {
            brake = std::clamp((-acceleration - drag) / brakingLimit, 0.0, 1.0) * 110;
        }

        if (v < 0.1 && phase == Phase::Stopped) {
            gear = 0;
        } else {
            // Leaves neutral before engineRpm() is called. Downshifts require the lower gear to
            // stay under 8800 rpm, below the 9000 upshift point, so the gears do not hunt. The
            // loops allow several shifts in one tick.
            gear = std::max(gear, 1);
            while (gear < topGear && engineRpm(v, gear) > 9000)
                ++gear;
            while (gear > 1 && engineRpm(v, gear) < 5200 && engineRpm(v, gear - 1) < 8800)
                --gear;
        }
        double rpm = gear > 0 ? std::max(idleRpm, engineRpm(v, gear)) : idleRpm;
        // Lets the engine rev above wheel speed when pulling away: at least 6500 rpm at full
        // throttle.
        if (gear == 1 && throttle > 20)
            rpm = std::max(rpm, 3500 + 30 * throttle);
        rpm += 15 * noise.uniform();

        const double load = throttle / 100 * rpm / 9000;
        // Temperatures drift towards a target set by load, with time constants of 40 s and 90 s.
        // At full load and 9000 rpm the targets are 92 and 110 °C.
        coolant += (78 + 14 * load - coolant) * dt / 40;
        oil += (85 + 25 * load - oil) * dt / 90;

        const Circuit::Point p = m_circuit.pointAt(s);
        const bool slowTick = tick % slowDivider == 0;

        // Written in the order of the channel table; && stops at the first refusal. Drive speed
        // reads up to 1 % high under throttle, so 180 km/h becomes 181.8 before noise.
        bool more =
            put(time, EngineSpeed, rpm) && put(time, Gear, gear) &&
            put(time, ThrottlePosition, throttle) &&
            put(time, DriveSpeed, v * 3.6 * (1 + 0.01 * throttle / 100) + 0.05 * noise.uniform()) &&
            put(time, BrakePressureFront, brake > 0 ? brake + 0.5 * noise.uniform() : 0.0) &&
            put(time, SteeringAngle,
                std::atan(wheelbase * p.curvature) * steeringRatio * 180 / pi +
                    0.4 * noise.uniform()) &&
            put(time, AccelerationLateral,
                v * v * p.curvature / gravity + 0.02 * noise.uniform()) &&
            put(time, AccelerationLongitudinal,
                filteredAcceleration / gravity + 0.02 * noise.uniform());
        if (more && slowTick) {
            double latitude, longitude;
            m_circuit.toGeodetic(p.x + 0.2 * noise.uniform(), p.y + 0.2 * noise.uniform(), latitude,
                                 longitude);
            // Turns an angle measured from +x towards +y into a bearing measured from +y towards
            // +x: 0 becomes 90 and 180 becomes 270. Using 450 instead of 90 keeps the value given
            // to fmod positive for headings of a full turn.
            const double heading =
                std::fmod(450 - p.heading * 180 / pi + 0.3 * noise.uniform(), 360);
            more = put(time, GpsLatitude, latitude) && put(time, GpsLongitude, longitude) &&
                   put(time, GpsAltitude, m_circuit.altitudeAt(lapDistance)) &&
                   put(time, GpsHeading, heading) &&
                   put(time, GpsSpeed, std::max(0.0, v * 3.6 + 0.2 * noise.uniform())) &&
                   put(time, CoolantTemperature, coolant + 0.1 * noise.uniform()) &&
                   put(time, OilTemperature, oil + 0.1 * noise.uniform()) &&
                   put(time, OilPressure, 0.8 + 5.2 * rpm / 9000 + 0.05 * noise.uniform()) &&
                   put(time, FuelPressure, 4.0 + 0.05 * noise.uniform()) &&
                   put(time, AirTemperature, 23.5 + 1.5 * std::sin(2 * pi * tSeconds / 3600)) &&
                   put(time, BatteryVoltage, (rpm < 2000 ? 13.5 : 13.9) + 0.05 * noise.uniform());
        }
        // Each extra channel is a sine with its own amplitude, frequency and phase plus a little
        // of the speed. It draws no noise, so the number of extras does not alter the other
        // channels.
        for (int i = 0; more && i < o.extraChannels; ++i)
            more = put(time, FirstExtra + quint32(i),
                       (10 + i) * std::sin(2 * pi * (0.05 + 0.01 * i) * tSeconds + i) + 0.1 * v);
        if (!more)
            break;

        // Move on to the next tick; beacons crossed on the way are stamped where the car
        // crossed the line, so they fall between this tick's samples and the next.
        const double sNext = s + 0.5 * (v + vNext) * dt;
        // Same formula as the next iteration's time, so a beacon clamped to it cannot be later
        // than the samples that follow.
        const double nextTime = double(o.startTimeUs) + std::floor(double(tick + 1) * 1e6 / rate);
        const double lapBase = std::floor(s / lapLength) * lapLength;
        struct Crossing
        {
            double distance;
            quint32 id;
            double value;
        };
        // Room for two sector lines and one lap line, each tested once per tick.
        Crossing crossings[3];
        int count = 0;
        for (int k = 0; k < 2; ++k) {
            const double line = lapBase + sectorLines[k];
            // Excluding s but including sNext reports a line reached exactly at a tick once, not
            // twice. It also means the car has moved, so the division by sNext - s below is never
            // by zero.
            if (s < line && sNext >= line)
                crossings[count++] = {line, SectorBeacon, double(k + 1)};
        }
        if (s < lapBase + lapLength && sNext >= lapBase + lapLength)
            crossings[count++] = {lapBase + lapLength, LapBeacon, double(summary.laps + 1)};
        // Keeps the beacon times in order when one tick passes more than one line.
        std::sort(crossings, crossings + count,
                  [](const Crossing &a, const Crossing &b) { return a.distance < b.distance; });
        for (int i = 0; more && i < count; ++i) {
            // Assumes even speed within the tick: a line halfway between s and sNext is stamped
            // halfway between the two tick times, rounded down to a microsecond.
            const double fraction = (crossings[i].distance - s) / (sNext - s);
            const double crossingTime =
                std::clamp(std::floor(time + fraction * (nextTime - time)), time, nextTime);
            more = put(crossingTime, crossings[i].id, crossings[i].value);
            summary.beacons.append(LogMessage(crossingTime, crossings[i].id, crossings[i].value));
            if (crossings[i].id != LapBeacon)
                continue;
            if (lapStartTime >= 0) {
                ++summary.laps;
                summary.lapTimesSeconds.append((crossingTime - lapStartTime) * 1e-6);
            }
            lapStartTime = crossingTime;
            // Until a lap has been timed, 120 s is assumed. The first crossing therefore starts a
            // flying lap only with more than 2.6 * 120 = 312 s left.
            const double lastLap =
                summary.lapTimesSeconds.isEmpty() ? 120.0 : summary.lapTimesSeconds.last();
            // Another flying lap only when it and the slower in-lap after it still fit.
            const bool inLapNow = crossingTime + (1 + 1.6) * lastLap * 1e6 >= endTime;
            if ((phase == Phase::Flying || phase == Phase::OutLap) && inLapNow) {
                phase = Phase::InLap;
                pace = 0.65;
                // The stopping point lies 4 % of a lap before the next start line, so the in-lap
                // is not meant to reach another lap beacon.
                stopDistance = crossings[i].distance + 0.96 * lapLength;
            } else if (phase == Phase::OutLap || phase == Phase::Flying) {
                phase = Phase::Flying;
                pace = 0.985 + 0.015 * noise.uniform();
            }
        }
        if (!more)
            break;

        s = sNext;
        v = vNext;
        // Accepts coming to rest up to a metre short, as stepping towards the point need not land
        // on it exactly. Setting v to 0 then selects neutral on the next tick.
        if (phase == Phase::InLap && v < 0.05 && s >= stopDistance - 1) {
            phase = Phase::Stopped;
            v = 0;
            stoppedSince = nextTime;
        }
        // A few seconds at idle in the pit box, then the logger stops.
        if (phase == Phase::Stopped && nextTime - stoppedSince > 3e6)
            break;
    }
    return summary;
}

// Simulates staging, a full-power run, braking and a short idle along a straight line. It ends by
// itself after the stop, so durationSeconds has no effect, and it records mark times instead of
// laps and beacons.
SessionSummary SessionSimulator::runDrag(const std::function<bool(const LogMessage &)> &sink) const
{
    using namespace SessionChannels;
    constexpr double stagedSeconds = 3;
    constexpr double stagedRpm = 4000;
    // Full power to this far past the quarter mile, then the brakes.
    constexpr double runOut = 60;
    constexpr double stopDeceleration = 0.5 * brakingLimit;
    constexpr double idleAfterStopSeconds = 2;

    SessionSummary summary;
    const SessionOptions &o = m_options;
    const double rate = o.baseRateHz;
    const double dt = 1.0 / rate;
    const int slowDivider = o.baseRateHz >= 10 ? 10 : 1;
    SplitMix64 noise(o.seed * 0x2545F4914F6CDD1Dull + 1);
    auto put = [&](double time, quint32 id, double value) {
        ++summary.records;
        summary.lastTimeUs = time;
        return sink(LogMessage(time, id, value));
    };
    const auto tickTime = [&](quint64 tick) {
        return double(o.startTimeUs) + std::floor(double(tick) * 1e6 / rate);
    };

    // The strip runs straight on from the circuit's start line.
    const Circuit::Point origin = m_circuit.pointAt(0);
    const QList<double> marks = dragMarkDistances();
    // The last mark sets where the run-out begins, so the list must not be empty and must end with
    // the quarter mile.
    const double quarterMile = marks.constLast();
    double s = 0, v = 0, filteredAcceleration = 0;
    double coolant = 80, oil = 85;
    double stoppedSince = -1;
    int gear = 1;
    bool launched = false, stopping = false;
    summary.firstTimeUs = double(o.startTimeUs);

    for (quint64 tick = 0;; ++tick) {
        const double time = tickTime(tick);
        const double nextTime = tickTime(tick + 1);
        const double tSeconds = (time - double(o.startTimeUs)) * 1e-6;
        // True for a single tick, number 300 at 100 Hz. That tick's samples still show a
        // standstill, while the speed for the next one already includes the launch.
        const bool launchNow = !launched && tSeconds >= stagedSeconds;
        launched = launched || launchNow;
        if (launched && !stopping && s >= quarterMile + runOut)
            stopping = true;

        double vNext = v, throttle = 0, brake = 0;
        if (!launched) {
            throttle = 35; // on the transbrake, holding the revs
        } else if (!stopping) {
            vNext =
                std::min(topSpeed, v + (fullThrottleAcceleration(v) - dragDeceleration(v)) * dt);
            throttle = 100;
        } else if (v > 0) {
            // Clamping gives exactly 0, which the v == 0 test for the stop below relies on.
            vNext = std::max(0.0, v - stopDeceleration * dt);
            brake = stopDeceleration / brakingLimit * 110;
        }
        const double acceleration = (vNext - v) / dt;
        filteredAcceleration += (acceleration - filteredAcceleration) * std::min(1.0, dt / 0.05);

        while (gear < topGear && engineRpm(v, gear) > 9000)
            ++gear;
        while (gear > 1 && engineRpm(v, gear) < 5200 && engineRpm(v, gear - 1) < 8800)
            --gear;
        double rpm = std::max(idleRpm, engineRpm(v, gear));
        // The wheels stand still while staged, so the held engine speed replaces the one derived
        // from them.
        if (!launched)
            rpm = stagedRpm;
        else if (gear == 1 && throttle > 20)
            rpm = std::max(rpm, 3500 + 30 * throttle);
        rpm += 15 * noise.uniform();
        const double load = throttle / 100 * rpm / 9000;
        coolant += (78 + 14 * load - coolant) * dt / 40;
        oil += (85 + 25 * load - oil) * dt / 90;

        // A wheel speed sensor reads nothing at a standstill.
        const double driveSpeed = v > 0 ? v * 3.6 + 0.05 * noise.uniform() : 0.0;
        bool more =
            put(time, EngineSpeed, rpm) && put(time, Gear, gear) &&
            put(time, ThrottlePosition, throttle) && put(time, DriveSpeed, driveSpeed) &&
            put(time, BrakePressureFront, brake > 0 ? brake + 0.5 * noise.uniform() : 0.0) &&
            put(time, SteeringAngle, 0.4 * noise.uniform()) &&
            put(time, AccelerationLateral, 0.02 * noise.uniform()) &&
            put(time, AccelerationLongitudinal,
                filteredAcceleration / gravity + 0.02 * noise.uniform());
        if (more && tick % slowDivider == 0) {
            // Position is s metres from the start along the initial heading; the circuit's bends
            // are not followed.
            const double x = origin.x + s * std::cos(origin.heading);
            const double y = origin.y + s * std::sin(origin.heading);
            double latitude, longitude;
            m_circuit.toGeodetic(x + 0.2 * noise.uniform(), y + 0.2 * noise.uniform(), latitude,
                                 longitude);
            more = put(time, GpsLatitude, latitude) && put(time, GpsLongitude, longitude) &&
                   put(time, GpsAltitude, m_circuit.altitudeAt(0)) &&
                   put(time, GpsHeading,
                       std::fmod(450 - origin.heading * 180 / pi + 0.3 * noise.uniform(), 360)) &&
                   put(time, GpsSpeed, std::max(0.0, v * 3.6 + 0.2 * noise.uniform())) &&
                   put(time, CoolantTemperature, coolant + 0.1 * noise.uniform()) &&
                   put(time, OilTemperature, oil + 0.1 * noise.uniform()) &&
                   put(time, OilPressure, 0.8 + 5.2 * rpm / 9000 + 0.05 * noise.uniform()) &&
                   put(time, FuelPressure, 4.0 + 0.05 * noise.uniform()) &&
                   put(time, AirTemperature, 23.5) &&
                   put(time, BatteryVoltage, 13.9 + 0.05 * noise.uniform());
        }
        for (int i = 0; more && i < o.extraChannels; ++i)
            more = put(time, FirstExtra + quint32(i),
                       (10 + i) * std::sin(2 * pi * (0.05 + 0.01 * i) * tSeconds + i) + 0.1 * v);
        // The trigger: staged, launched, and released once the car has stopped.
        if (more && tick == 0)
            more = put(time, DragTrigger, 0);
        // The launch time goes in first, ahead of the times at the distance marks.
        if (more && launchNow) {
            more = put(time, DragTrigger, 1);
            summary.dragMarkTimesUs.append(time);
        }
        // Sees the stop on the first tick that starts at rest. stoppedSince makes it happen once,
        // so the trigger is released a single time.
        const bool stoppedNow = stopping && v == 0 && stoppedSince < 0;
        if (stoppedNow) {
            stoppedSince = time;
            more = more && put(time, DragTrigger, 0);
        }
        if (!more)
            break;

        // The distances passed on the way to the next tick, where the car crossed them.
        const double sNext = s + 0.5 * (v + vNext) * dt;
        // A mark at distance 0 is skipped because the launch has already been recorded. The others
        // are interpolated within the tick, without rounding to whole microseconds.
        for (double mark : marks) {
            if (mark > 0 && s < mark && sNext >= mark)
                summary.dragMarkTimesUs.append(time + (mark - s) / (sNext - s) * (nextTime - time));
        }
        s = sNext;
        v = vNext;
        if (stoppedSince >= 0 && time - stoppedSince >= idleAfterStopSeconds * 1e6)
            break;
    }
    return summary;
}
