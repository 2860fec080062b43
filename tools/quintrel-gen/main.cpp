// Writes a simulated race-car session as a device log, for demos, tests and benchmarks.

#include "sessionwriter.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextStream>

#include <cmath>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quintrel-gen"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUINTREL_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Simulates a race-car session on a closed circuit and writes it as a device log."));
    parser.addHelpOption();
    parser.addVersionOption();
    const SessionOptions defaults;
    const QCommandLineOption outOption({QStringLiteral("o"), QStringLiteral("output")},
                                       QStringLiteral("Log file to write."), QStringLiteral("file"));
    const QCommandLineOption seedOption(QStringLiteral("seed"), QStringLiteral("Random seed (default %1).").arg(defaults.seed),
                                        QStringLiteral("n"));
    const QCommandLineOption durationOption(
        QStringLiteral("duration"), QStringLiteral("Session length in seconds (default %1).").arg(defaults.durationSeconds),
        QStringLiteral("seconds"));
    const QCommandLineOption recordsOption(
        QStringLiteral("records"),
        QStringLiteral("Choose the duration so that about this many records are written (overrides --duration)."),
        QStringLiteral("count"));
    const QCommandLineOption extraOption(
        QStringLiteral("extra-channels"),
        QStringLiteral("Additional synthetic channels at the fast rate (default 0)."), QStringLiteral("n"));
    const QCommandLineOption rateOption(
        QStringLiteral("rate"),
        QStringLiteral("Rate of the fast channels in Hz; GPS and slow channels log at a tenth of it (default %1).")
            .arg(defaults.baseRateHz),
        QStringLiteral("hz"));
    parser.addOptions({outOption, seedOption, durationOption, recordsOption, extraOption, rateOption});
    parser.process(app);

    QTextStream err(stderr);
    if (!parser.isSet(outOption)) {
        err << "quintrel-gen: --output is required\n";
        return 2;
    }

    SessionOptions options;
    bool ok = true;
    auto number = [&](const QCommandLineOption &option, auto &target) {
        if (!parser.isSet(option))
            return;
        bool good = false;
        const double value = parser.value(option).toDouble(&good);
        if (!good || !std::isfinite(value) || value < 0) {
            err << "quintrel-gen: invalid value for --" << option.names().constLast() << ": "
                << parser.value(option) << "\n";
            ok = false;
            return;
        }
        target = static_cast<std::remove_reference_t<decltype(target)>>(value);
    };
    number(seedOption, options.seed);
    number(durationOption, options.durationSeconds);
    number(extraOption, options.extraChannels);
    number(rateOption, options.baseRateHz);
    double records = 0;
    number(recordsOption, records);
    if (!ok)
        return 2;
    if (records > 0)
        options.durationSeconds = records / options.recordsPerSecond();

    QElapsedTimer timer;
    timer.start();
    SessionSummary summary;
    QString error;
    const QString path = parser.value(outOption);
    if (!writeSessionLog(path, options, &summary, &error)) {
        err << "quintrel-gen: " << error << "\n";
        return 1;
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    QTextStream out(stdout);
    out << path << ": " << summary.records << " records, " << summary.laps << " timed laps, "
        << QFileInfo(path).size() << " bytes, "
        << QString::number((summary.lastTimeUs - summary.firstTimeUs) / 1e6, 'f', 1)
        << " s of driving; written in " << QString::number(seconds, 'f', 2) << " s\n";
    if (!summary.lapTimesSeconds.isEmpty()) {
        out << "lap times:";
        for (double t : std::as_const(summary.lapTimesSeconds))
            out << ' ' << QString::number(t, 'f', 3);
        out << "\n";
    }
    return 0;
}
