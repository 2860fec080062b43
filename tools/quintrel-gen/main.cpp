// Writes a simulated race-car session as a device log, a zipped CSV log, in the foreign logger
// format or as a block-compressed recording, for demos, tests, benchmarks and fuzzing seeds.

#include "sessiongen/log22writer.h"
#include "sessiongen/pelluxwriter.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionwriter.h"
#include "sessiongen/trackfilewriter.h"
#include "sessiongen/zippedcsvwriter.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QSaveFile>
#include <QTextStream>

#include <limits>
#include <type_traits>

// Runs in three stages: declare and parse the options, check them into SessionOptions and
// DeviceLogDamage, then hand them to one writer and print a summary. The exit code is 0 on
// success, 1 when a file cannot be written and 2 when the checks below refuse an option.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Name and version have to be set before the parser runs, since --help and --version print
    // them.
    QCoreApplication::setApplicationName(QStringLiteral("quintrel-gen"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUINTREL_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Simulates a race-car session on a closed circuit and writes it as a device "
                       "log, a zipped CSV log or a log of the foreign logger format."));
    parser.addHelpOption();
    parser.addVersionOption();
    // Supplies the default values quoted in the help texts. The run itself starts from another
    // default-constructed SessionOptions, so the help and the behaviour cannot drift apart.
    const SessionOptions defaults;
    const QCommandLineOption outOption({QStringLiteral("o"), QStringLiteral("output")},
                                       QStringLiteral("Log file to write."),
                                       QStringLiteral("file"));
    const QCommandLineOption seedOption(
        QStringLiteral("seed"), QStringLiteral("Random seed (default %1).").arg(defaults.seed),
        QStringLiteral("n"));
    const QCommandLineOption durationOption(
        QStringLiteral("duration"),
        QStringLiteral("Session length in seconds (default %1).").arg(defaults.durationSeconds),
        QStringLiteral("seconds"));
    const QCommandLineOption recordsOption(
        QStringLiteral("records"),
        QStringLiteral("Choose the duration so that about this many records are written (overrides "
                       "--duration)."),
        QStringLiteral("count"));
    const QCommandLineOption extraOption(
        QStringLiteral("extra-channels"),
        QStringLiteral("Additional synthetic channels at the fast rate (default 0)."),
        QStringLiteral("n"));
    const QCommandLineOption rateOption(
        QStringLiteral("rate"),
        QStringLiteral("Rate of the fast channels in Hz; GPS and slow channels log at a tenth of "
                       "it (default %1).")
            .arg(defaults.baseRateHz),
        QStringLiteral("hz"));
    const QCommandLineOption shuffleOption(
        QStringLiteral("shuffle"), QStringLiteral("Write the records in a random (seeded) order."));
    const QCommandLineOption cutOption(
        QStringLiteral("cut-body-at"),
        QStringLiteral("Keep only this many bytes of the compressed body."),
        QStringLiteral("bytes"));
    const QCommandLineOption fragmentOption(
        QStringLiteral("fragment"),
        QStringLiteral("End the records with this many bytes (1-17) of a cut-off record."),
        QStringLiteral("bytes"));
    const QCommandLineOption garbageOption(
        QStringLiteral("garbage"),
        QStringLiteral("Append this many bytes of garbage after the body."),
        QStringLiteral("bytes"));
    const QCommandLineOption checksumOption(
        QStringLiteral("bad-checksum"),
        QStringLiteral("Spoil the content checksum at the end of the compressed body."));
    // This map both fills the help text and looks up the value given, so a new fault needs an
    // entry here to be accepted and is then listed as well. QMap sorts its keys, so the help shows
    // them alphabetically, not in this order.
    const QMap<QString, DeviceLogDamage::HeaderFault> headerFaults = {
        {QStringLiteral("no-marker"), DeviceLogDamage::HeaderFault::NoMarker},
        {QStringLiteral("zero-length"), DeviceLogDamage::HeaderFault::ZeroLength},
        {QStringLiteral("huge-length"), DeviceLogDamage::HeaderFault::HugeLength},
        {QStringLiteral("cut-short"), DeviceLogDamage::HeaderFault::CutShort},
        {QStringLiteral("undecodable"), DeviceLogDamage::HeaderFault::Undecodable},
        {QStringLiteral("wrong-identity"), DeviceLogDamage::HeaderFault::WrongIdentity},
        {QStringLiteral("uncompressed"), DeviceLogDamage::HeaderFault::Uncompressed},
        {QStringLiteral("no-compression-field"), DeviceLogDamage::HeaderFault::NoCompressionField},
    };
    const QCommandLineOption headerFaultOption(
        QStringLiteral("header-fault"),
        QStringLiteral("Spoil the header: %1.")
            .arg(QStringList(headerFaults.keys()).join(QStringLiteral(", "))),
        QStringLiteral("fault"));
    // With a default value, value() returns "qlo" when the option is absent, while isSet() stays
    // false. The checks on --compression and --zip-encryption further down rely on the same
    // distinction.
    const QCommandLineOption formatOption(
        QStringLiteral("format"),
        QStringLiteral(
            "qlo (a device log, the default), qlf (a zipped CSV log), tvlog (the foreign "
            "logger format) or log22 (a block-compressed recording)."),
        QStringLiteral("format"), QStringLiteral("qlo"));
    const QMap<QString, ZipEncryption> encryptions = {
        {QStringLiteral("traditional"), ZipEncryption::Traditional},
        {QStringLiteral("aes"), ZipEncryption::Aes256},
    };
    const QCommandLineOption encryptionOption(
        QStringLiteral("zip-encryption"),
        QStringLiteral("Encryption of a qlf archive: traditional (the default) or aes (AES-256)."),
        QStringLiteral("method"), QStringLiteral("traditional"));
    const QMap<QString, quint8> compressions = {
        {QStringLiteral("none"), PelluxCompression::None},
        {QStringLiteral("lz4"), PelluxCompression::Lz4},
        {QStringLiteral("zstd"), PelluxCompression::Zstd},
    };
    const QCommandLineOption compressionOption(
        QStringLiteral("compression"),
        QStringLiteral("Body compression of a tvlog file: none, lz4 (the default) or zstd."),
        QStringLiteral("method"), QStringLiteral("lz4"));
    const QCommandLineOption trackOption(
        QStringLiteral("track-file"),
        QStringLiteral("Also write the circuit's track file (GeoJSON) here; alone, without "
                       "--output, it writes just the track file."),
        QStringLiteral("file"));
    const QCommandLineOption dragOption(
        QStringLiteral("drag"),
        QStringLiteral("Write a drag run instead of a session on the circuit: a standing start "
                       "that the \"Drag Trigger\" event channel marks by rising from 0 to 1, "
                       "down a straight past the quarter mile (--duration is not used)."));
    parser.addOptions({outOption, trackOption, dragOption, seedOption, durationOption,
                       recordsOption, extraOption, rateOption, shuffleOption, cutOption,
                       fragmentOption, garbageOption, checksumOption, headerFaultOption,
                       formatOption, encryptionOption, compressionOption});
    // Ends the process itself for --help, --version and unknown options, so the code after it only
    // sees a command line that parsed.
    parser.process(app);

    // QTextStream buffers its text and writes it out when destroyed. The error paths therefore
    // return from main; leaving through exit() would skip the destructor and lose the message.
    QTextStream err(stderr);
    // The track file comes before the check for --output because it may be the only thing asked
    // for. In that case main returns here and the remaining option values are never looked at.
    // With --output too, the track file is already written when a later option is refused.
    if (parser.isSet(trackOption)) {
        QString error;
        if (!writeTrackFile(parser.value(trackOption), Circuit::standard(), &error)) {
            err << "quintrel-gen: " << error << "\n";
            return 1;
        }
        if (!parser.isSet(outOption))
            return 0;
    }
    if (!parser.isSet(outOption)) {
        err << "quintrel-gen: --output is required\n";
        return 2;
    }

    SessionOptions options;
    // Cleared by outOfRange and tested only after all the options are read, so one run reports
    // every numeric option that is out of range instead of stopping at the first.
    bool ok = true;
    // Each numeric option has the range the simulator and the writers take. A value outside it
    // stops the run: converting it would be undefined or clamp it silently. Integers are read as
    // integers, so that a seed above 2^53 keeps every digit.
    auto outOfRange = [&](const QCommandLineOption &option, const QString &lowest,
                          const QString &highest) {
        // The last name is the long one as long as options list their short name first, as
        // --output does.
        err << "quintrel-gen: --" << option.names().constLast() << " takes a number from " << lowest
            << " to " << highest << ", not " << parser.value(option) << "\n";
        ok = false;
    };
    // Leaves the target alone when the option is absent or bad, so the default set earlier stays.
    // The limits must lie within the target's own type: the range check is what makes the final
    // conversion to T lossless.
    auto integer = [&](const QCommandLineOption &option, auto &target, auto lowest, auto highest) {
        if (!parser.isSet(option))
            return;
        using T = std::remove_reference_t<decltype(target)>;
        bool good = false;
        // Unsigned targets are parsed as unsigned because the upper half of the quint64 range does
        // not fit a qlonglong. T has to be stripped of its reference, since is_unsigned_v is false
        // for a reference type. The limits are converted as well, so a negative lowest would turn
        // into a huge number and refuse every value.
        if constexpr (std::is_unsigned_v<T>) {
            const qulonglong value = parser.value(option).toULongLong(&good);
            good = good && value >= qulonglong(lowest) && value <= qulonglong(highest);
            if (good)
                target = T(value);
        } else {
            // The parse fails on empty text, on a fraction such as 1.5 and on overflow, and good
            // then stays false whatever the value is.
            const qlonglong value = parser.value(option).toLongLong(&good);
            good = good && value >= qlonglong(lowest) && value <= qlonglong(highest);
            if (good)
                target = T(value);
        }
        if (!good)
            outOfRange(option, QString::number(lowest), QString::number(highest));
    };
    // The counterpart of integer for fractional values, with the same contract: an absent option
    // or a refused value leaves the target unchanged.
    auto real = [&](const QCommandLineOption &option, double &target, double lowest,
                    double highest) {
        if (!parser.isSet(option))
            return;
        bool good = false;
        const double value = parser.value(option).toDouble(&good);
        // Written so that NaN fails too.
        if (!good || !(value >= lowest && value <= highest))
            return outOfRange(option, QString::number(lowest), QString::number(highest));
        target = value;
    };
    // Ten days, or 864000 s. It limits --duration directly and is applied again to the duration
    // worked out from --records.
    constexpr double maxDurationSeconds = 10.0 * 24 * 3600;
    options.drag = parser.isSet(dragOption);
    // The seed has to be read before the damage settings are filled in, because the shuffle takes
    // its seed from it.
    integer(seedOption, options.seed, quint64(0), std::numeric_limits<quint64>::max());
    real(durationOption, options.durationSeconds, 0, maxDurationSeconds);
    integer(extraOption, options.extraChannels, 0, SessionChannels::maxExtraChannels);
    integer(rateOption, options.baseRateHz, 1, 10'000);
    // Zero stands for "not given": --records 0 leaves the duration as it was.
    qint64 records = 0;
    integer(recordsOption, records, 0, qint64(1e12));
    DeviceLogDamage damage;
    damage.shuffle = parser.isSet(shuffleOption);
    // Sharing the seed lets a single --seed reproduce both the session and the order of its
    // shuffled records.
    damage.shuffleSeed = options.seed;
    integer(cutOption, damage.cutBodyAt, 0, std::numeric_limits<qint64>::max());
    // Zero is refused here; a log without a fragment is made by leaving the option out.
    integer(fragmentOption, damage.trailingFragment, 1, 17);
    int garbage = 0;
    integer(garbageOption, garbage, 0, 1 << 30);
    damage.garbageAfterEnd.reserve(garbage);
    for (int i = 0; i < garbage; ++i)
        damage.garbageAfterEnd.append(char(0xAA ^ (i * 37)));
    damage.badContentChecksum = parser.isSet(checksumOption);
    // Names must match the map's keys exactly, including case. An unknown one ends the run at
    // once, before any range errors collected in ok are acted on.
    if (parser.isSet(headerFaultOption)) {
        const auto fault = headerFaults.constFind(parser.value(headerFaultOption));
        if (fault == headerFaults.constEnd()) {
            err << "quintrel-gen: unknown header fault: " << parser.value(headerFaultOption)
                << "\n";
            return 2;
        }
        damage.headerFault = *fault;
    }
    const QString format = parser.value(formatOption);
    if (format != QLatin1String("qlo") && format != QLatin1String("qlf") &&
        format != QLatin1String("tvlog") && format != QLatin1String("log22")) {
        err << "quintrel-gen: unknown format: " << format << "\n";
        return 2;
    }
    // At most one of these three is true. When none is, the format is qlo, the device log.
    const bool zipped = format == QLatin1String("qlf");
    const bool pellux = format == QLatin1String("tvlog");
    const bool recording = format == QLatin1String("log22");
    // An absent option yields its default, lz4, which is in the map, so the lookup fails only for
    // a value the user typed. The second test uses isSet so that this default does not count as a
    // misuse with other formats.
    const auto compression = compressions.constFind(parser.value(compressionOption));
    if (compression == compressions.constEnd() || (!pellux && parser.isSet(compressionOption))) {
        err << "quintrel-gen: --compression takes none, lz4 or zstd, for --format tvlog only\n";
        return 2;
    }
    // Works like the compression check. Past this point both iterators are known to be valid, so
    // they can be dereferenced for any format.
    const auto encryption = encryptions.constFind(parser.value(encryptionOption));
    if (encryption == encryptions.constEnd() || (!zipped && parser.isSet(encryptionOption))) {
        err << "quintrel-gen: --zip-encryption takes traditional or aes, for --format qlf only\n";
        return 2;
    }
    // Only writeSessionLog receives the damage settings. Refusing these options for the other
    // formats keeps them from being ignored silently.
    if (zipped || pellux || recording) {
        for (const QCommandLineOption *option :
             {&shuffleOption, &cutOption, &fragmentOption, &garbageOption, &checksumOption,
              &headerFaultOption}) {
            if (parser.isSet(*option)) {
                err << "quintrel-gen: --" << option->names().constLast()
                    << " applies to device logs only\n";
                return 2;
            }
        }
    }
    // The range errors have been printed by now, so this only ends the run, before anything is
    // written to the output.
    if (!ok)
        return 2;
    // Comes after the other options because the record rate is taken from them. If they give 1000
    // records a second, --records 5000 sets 5 s, while 1e12 records would need 1e9 s and is
    // refused for exceeding 864000 s. A --duration given as well is overwritten.
    if (records > 0) {
        options.durationSeconds = double(records) / options.recordsPerSecond();
        if (options.durationSeconds > maxDurationSeconds) {
            err << "quintrel-gen: --records " << records << " takes more than "
                << maxDurationSeconds << " s at this rate\n";
            return 2;
        }
    }

    // Recordings are built whole in memory and saved here, apart from the other writers, so they
    // return without a summary.
    if (recording) {
        const QByteArray block = log22FromSession(options);
        QSaveFile file(parser.value(outOption));
        // The order matters: an empty block counts as failure before the file is opened. QSaveFile
        // writes to a temporary file and replaces the target only on commit, so a failed or short
        // write leaves an existing file as it was.
        if (block.isEmpty() || !file.open(QIODevice::WriteOnly) ||
            file.write(block) != block.size() || !file.commit()) {
            err << "quintrel-gen: cannot write " << parser.value(outOption) << "\n";
            return 1;
        }
        return 0;
    }

    // Measures the whole writer call, so the time printed covers simulating the session as well as
    // writing it.
    QElapsedTimer timer;
    timer.start();
    SessionSummary summary;
    QString error;
    const QString path = parser.value(outOption);
    // Both option sets are filled whatever the format, and only the chosen writer gets its own.
    ZippedCsvOptions zipOptions;
    zipOptions.encryption = *encryption;
    PelluxWriterOptions pelluxOptions;
    pelluxOptions.compression = *compression;
    // Recordings have already returned, so the last branch is reached only for device logs, and it
    // alone passes the damage on. Each writer reports failure through its result and puts the
    // reason in error.
    const bool written =
        pellux   ? writePelluxSession(path, options, pelluxOptions, &summary, &error)
        : zipped ? ZippedCsvWriter::writeSession(path, options, zipOptions, &summary, &error)
                 : writeSessionLog(path, options, &summary, &error, damage);
    if (!written) {
        err << "quintrel-gen: " << error << "\n";
        return 1;
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    QTextStream out(stdout);
    // The size is read back from the finished file, so it is the size on disk. Times in the
    // summary are in microseconds: 500000 to 60500000 prints as 60.0 s of driving.
    out << path << ": " << summary.records << " records, " << summary.laps << " timed laps, "
        << QFileInfo(path).size() << " bytes, "
        << QString::number((summary.lastTimeUs - summary.firstTimeUs) / 1e6, 'f', 1)
        << " s of driving; written in " << QString::number(seconds, 'f', 2) << " s\n";
    // The first entry is the launch and the others are times on the same clock, so each is printed
    // as its difference from the first. A launch at 5000000 and a mark at 7250000 give 2.250. The
    // check for an empty list also guards the access to entry 0.
    if (!summary.dragMarkTimesUs.isEmpty()) {
        // From the launch: 60 ft, 330 ft, 1/8 and 1/4 mile.
        out << "drag run, launch at " << QString::number(summary.dragMarkTimesUs[0] / 1e6, 'f', 3)
            << " s; from it:";
        for (qsizetype i = 1; i < summary.dragMarkTimesUs.size(); ++i)
            out << ' '
                << QString::number((summary.dragMarkTimesUs[i] - summary.dragMarkTimesUs[0]) / 1e6,
                                   'f', 3);
        out << "\n";
    }
    // Skipped without timed laps, so that no bare heading is printed.
    if (!summary.lapTimesSeconds.isEmpty()) {
        out << "lap times:";
        for (double t : std::as_const(summary.lapTimesSeconds))
            out << ' ' << QString::number(t, 'f', 3);
        out << "\n";
    }
    return 0;
}
