/*
 * Runs formulas over small logs written to disk and compares the computed samples with values
 * worked out by hand or by separate code. A typical case writes a log, hands its channels to the
 * channel manager, adds a formula to the model, which compiles it, and then asks the model for the
 * values of that log. The result maps a formula's id to its samples, where x is a time in
 * microseconds and y the value, while sample intervals are given in seconds. The helpers share one
 * model, one channel manager and one current log, all rebuilt for each test and each data row. A
 * few cases go below the model and call the grid and input functions directly.
 */
#include "logdata/multichannelquery.h"
#include "logfile/logfile.h"
#include "lvchannelmanager/lvchannelmanager.h"
#include "mathchannels/mathchannelsevaluation.h"
#include "mathchannels/mathchannelsmodel.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionwriter.h"
#include "support/logfixtures.h"

#include "../lvchannelmanager/channeldbenvironment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace {

using namespace MathChannelsEvaluation;

// Serves both as a bad number (a grid step, a sample interval) and as the second field of a
// function parameter. NaN compares unequal even to itself, so results are tested with std::isnan
// and not with ==.
const double NaN = qQNaN();
constexpr quint32 driveSpeed = SessionChannels::DriveSpeed; // "DriveSpeed", interpolated
constexpr quint32 engineSpeed = SessionChannels::EngineSpeed;
constexpr quint32 gear = SessionChannels::Gear;
constexpr quint32 tractionMode = 0x01000067; // "TractionControlMode", held

// The x of each sample in order, in microseconds as the evaluation delivers them. Comparing the
// whole list also shows which grid times were left out.
QList<double> times(const QList<SimpleResult> &samples)
{
    QList<double> out;
    for (const SimpleResult &s : samples)
        out.append(s.x);
    return out;
}

// The y of each sample in order. The times are lost here, so when a value may have been dropped,
// compare times() as well to see where the gap is.
QList<double> values(const QList<SimpleResult> &samples)
{
    QList<double> out;
    for (const SimpleResult &s : samples)
        out.append(s.y);
    return out;
}

// The straight line through the samples around t, as the evaluation reads an input, worked out
// here independently.
double interpolated(const QList<SimpleResult> &samples, double t)
{
    // Outside the samples the nearest one holds. These two exits also guarantee that the search
    // below finds neither the first element nor the end, so both neighbours exist. The list must
    // not be empty.
    if (t <= samples.first().x)
        return samples.first().y;
    if (t >= samples.last().x)
        return samples.last().y;
    // Finds the first sample later than t, so the one before it lies at or before t and b.x - a.x
    // is above zero even with duplicate times. With samples (1, 10), (2, 20), (4, 40) and t = 3, a
    // is (2, 20), b is (4, 40) and the result is 20 + 20 * 1 / 2 = 30.
    const auto next =
        std::upper_bound(samples.cbegin(), samples.cend(), t,
                         [](double time, const SimpleResult &s) { return time < s.x; });
    const SimpleResult &a = *(next - 1);
    const SimpleResult &b = *next;
    return a.y + (b.y - a.y) * (t - a.x) / (b.x - a.x);
}

// A sum of `count` copies of `term`: a long stretch of code without loops or calls, which the
// library cannot fold away.
QString sum(const QString &term, int count)
{
    // The list constructor repeats the term, so sum("f(x)", 3) gives "f(x) + f(x) + f(x)". No
    // separator trails, so the text can stand inside a larger expression.
    return QStringList(count, term).join(QStringLiteral(" + "));
}

// A formula whose single sample runs for seconds even here: a loop of many iterations over a
// body of some 19 KB, within every static limit (the loop limit, the code length).
QString spinningFormula()
{
    // The loop runs 999999 times, just under the 1000000 at which the loop limit would stop it, so
    // only a time budget can end it early. One term with its " + " takes 25 characters, and 780 of
    // them make about 19500. The final n is the value of the formula.
    return QStringLiteral("var n := 0; for (var i := 0; i < 999999; i += 1) { n += ") +
           sum(QStringLiteral("(DriveSpeed + i * 0.5)"), 780) + QStringLiteral("; }; n");
}

// How far past a budget a stopped evaluation may end here: the checks come every few
// microseconds of work, but the tests run beside others on a loaded machine, under sanitizers.
constexpr qint64 budgetSlackMs = 700;

} // namespace

// Math channels evaluated over logs: the grid, the value of an input between its samples, the
// formulas that are skipped, function state, and the limits that keep a formula from running
// away with the model thread.
class tst_MathChannelsEvaluation : public QObject
{
    Q_OBJECT

    ChannelDbEnvironment m_environment;
    // Holds the logs and stores of one test. cleanup() leaves it in place and the next init()
    // replaces it, which deletes the old directory after the log in it has been closed.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The model is given a raw pointer to this manager, so the manager has to outlive it.
    std::unique_ptr<LVChannelManager> m_channels;
    // Created anew for each test. Some tests replace it with one that reads a prepared store, so
    // don't keep pointers or references into it across such a step.
    std::unique_ptr<MathChannelsModel> m_model;
    // Owns the current log. Opening another one through openLog() destroys this one, and pointers
    // returned earlier are then dangling.
    std::unique_ptr<LogFile> m_log;
    // Runs on through the whole program and isn't reset by init(), so two logs opened in one test
    // get different file names.
    int m_logCount = 0;

    // Writes and opens a log of `records` and lets the channel manager take in its channels.
    const LogFile *openLog(const QList<LogMessage> &records)
    {
        // The counter goes up before it is used, so the first file is log1.qlo. Replacing m_log on
        // the next line closes the previous log.
        const QString path = m_dir->filePath(QStringLiteral("log%1.qlo").arg(++m_logCount));
        m_log = std::make_unique<LogFile>();
        // Zero means success. On failure the caller gets null while m_log keeps the unopened
        // object, and the channel manager isn't told about it.
        if (LogFixtures::openLog(*m_log, path, records) != 0)
            return nullptr;
        // Comes after the open, because the channels are taken from the log's contents.
        m_channels->populateFromLogFile(m_log.get(), path);
        return m_log.get();
    }

    // Adds a formula (and compiles everything); returns its channel.
    TorvakId addFormula(const QString &name, const QString &code, double intervalS = 0.02)
    {
        // A new formula goes to the end of the list, so the last index is the one just added. Its
        // properties are copied, changed and handed back through updateFormula(); changing the
        // copy alone would have no effect on the model.
        m_model->addFormula(name);
        const int index = int(m_model->formulas().size()) - 1;
        MathChannelsFormulaProperties f = m_model->formulas()[index];
        f.code = code;
        f.sampleIntervalS = intervalS;
        m_model->updateFormula(index, f);
        // Read back from the model by index after the update. Tests use this id as the key into
        // the computed results.
        return m_model->formulas()[index].id;
    }

    // Functions made here have exactly one parameter, called x, so their code has to be written in
    // terms of x. Tests that need another parameter name or persistent variables fill in the
    // properties themselves.
    void addFunction(const QString &name, const QString &code)
    {
        m_model->addFunction(name);
        const int index = int(m_model->functions().size()) - 1;
        MathChannelsFunctionProperties f = m_model->functions()[index];
        f.code = code;
        f.parameters = {{QStringLiteral("x"), NaN}};
        m_model->updateFunction(index, f);
    }

    // updateFormula() wants a position while tests hold ids, so this maps one to the other by a
    // linear search. An unknown id gives -1, which must not be used as an index.
    int indexOf(TorvakId id) const
    {
        const QList<MathChannelsFormulaProperties> formulas = m_model->formulas();
        for (int i = 0; i < formulas.size(); ++i) {
            if (formulas[i].id == id)
                return i;
        }
        return -1;
    }

    // Joins the messages with " | " so that one contains() or isEmpty() check covers them. The
    // result is also empty for a name that no formula has, so a check for no diagnostics depends
    // on spelling the name exactly.
    QString diagnosticsOf(const QString &name) const
    {
        QStringList texts;
        for (const MathChannelsFormulaProperties &f : m_model->formulas()) {
            if (f.name == name) {
                for (const UserCodeDiagnostic &d : f.diagnostics)
                    texts.append(QString::fromStdString(d.message));
            }
        }
        return texts.join(QStringLiteral(" | "));
    }

    // A log from `start` to `end` seconds that carries drive speed at the given (s, value)
    // samples.
    const LogFile *speedLog(double start, double end, const QList<QPair<double, double>> &speed,
                            quint32 id = driveSpeed)
    {
        // A gear record at each end fixes the log's first and last time, so the grid doesn't
        // depend on where the speed samples lie. speedLog(0, 1, {{0.5, 7}}) writes records at 0,
        // 500000 and 1000000 microseconds. The speed samples should lie between start and end.
        QList<LogMessage> records{LogMessage(start * 1e6, gear, 1)};
        for (const auto &[t, v] : speed)
            records.append(LogMessage(t * 1e6, id, v));
        records.append(LogMessage(end * 1e6, gear, 1));
        return openLog(LogFixtures::merged({records}));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Redirects the standard paths to test locations before anything can look them up, so a
        // run doesn't touch the user's own files.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_environment.useShippedDatabase());
    }

    // Qt Test calls this before each test function and again for each data row. Tests count on a
    // model without formulas or functions: they compare the result's keys with a single id and
    // take functions()[0] as the one they have just added.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_channels = std::make_unique<LVChannelManager>();
        m_model = std::make_unique<MathChannelsModel>(
            nullptr, m_channels.get(),
            MathChannelsModel::StorePaths{m_dir->filePath(QStringLiteral("store.json")), {}});
    }

    // The model goes first because it refers to the channel manager, and the log goes before the
    // manager that took in its channels. Qt Test calls this after a failed test as well, so the
    // next one starts clean.
    void cleanup()
    {
        m_model.reset();
        m_log.reset();
        m_channels.reset();
    }

    // The rows read the samples (1, 10), (2, 20), (4, 40). Between samples, 1.5 gives 15 on the
    // straight line but 10 when held, and 2.9 held is still 20. Before the first and after the
    // last sample the nearest value holds in both modes, so nothing is extrapolated.
    void valueAtAnInput_data()
    {
        QTest::addColumn<bool>("interpolate");
        QTest::addColumn<double>("t");
        QTest::addColumn<double>("value");
        QTest::newRow("before, interpolated") << true << 0.5 << 10.0;
        QTest::newRow("before, held") << false << 0.5 << 10.0;
        QTest::newRow("at the first") << true << 1.0 << 10.0;
        QTest::newRow("between, interpolated") << true << 1.5 << 15.0;
        QTest::newRow("between, held") << false << 1.5 << 10.0;
        QTest::newRow("at an inner sample") << true << 2.0 << 20.0;
        QTest::newRow("after the inner, held") << false << 2.9 << 20.0;
        QTest::newRow("at the last") << true << 4.0 << 40.0;
        QTest::newRow("after, interpolated") << true << 5.0 << 40.0;
    }

    void valueAtAnInput()
    {
        QFETCH(bool, interpolate);
        QFETCH(double, t);
        QFETCH(double, value);
        const QList<SimpleResult> samples{{1, 10}, {2, 20}, {4, 40}};
        // The input only points into the list, so the list has to live as long as the input is
        // read. Each row starts with a fresh cursor at 0.
        Input input{samples.constData(), samples.size(), 0, interpolate};
        QCOMPARE(valueAt(input, t), value);
        // A default input has no samples at all, which has to read as NaN and not as 0, a value
        // that could pass for real data.
        Input none;
        QVERIFY(std::isnan(valueAt(none, t)));
    }

    // An input remembers its place, so reading at rising times needn't search from the start. The
    // samples are y = 2x, so 700.25 must read 1400.5 although the read before it was near the
    // beginning.
    void cursorSkipsAhead()
    {
        QList<SimpleResult> samples;
        for (int i = 0; i < 1000; ++i)
            samples.append({double(i), double(i) * 2});
        Input input{samples.constData(), samples.size(), 0, true};
        QCOMPARE(valueAt(input, 1.5), 3.0);
        QCOMPARE(valueAt(input, 700.25), 1400.5);
        // The cursor rests on the last sample at or before the time read, here the one at 700. The
        // next read, at 700.5, lies in the same interval and must work from this position.
        QCOMPARE(input.cursor, qsizetype(700));
        QCOMPARE(valueAt(input, 700.5), 1401.0);
        QCOMPARE(valueAt(input, 998.5), 1997.0);
    }

    // The size counts the times first + k * step that lie before last. For a span of 1e6, a step
    // of 5e5 gives 0 and 5e5, so 2, since 1e6 itself is excluded. A step of 3e5 gives 0, 3e5, 6e5
    // and 9e5, so 4.
    void gridSizes_data()
    {
        QTest::addColumn<double>("first");
        QTest::addColumn<double>("last");
        QTest::addColumn<double>("step");
        QTest::addColumn<qint64>("size");
        QTest::newRow("half") << 0.0 << 1e6 << 5e5 << qint64(2);
        QTest::newRow("0.3") << 0.0 << 1e6 << 3e5 << qint64(4);
        QTest::newRow("0.02") << 0.0 << 1e6 << 2e4 << qint64(50);
        // An empty or reversed span gives 0 and not a negative count, so a caller can use the
        // result directly as a length.
        QTest::newRow("no span") << 5.0 << 5.0 << 2e4 << qint64(0);
        QTest::newRow("reversed") << 6.0 << 5.0 << 2e4 << qint64(0);
        // The same span as the 0.02 row, moved far from zero: the count must depend on the
        // difference of the two times, not on their size.
        QTest::newRow("late start") << 1e12 << 1e12 + 1e6 << 2e4 << qint64(50);
        QTest::newRow("step NaN") << 0.0 << 1e6 << NaN << qint64(0);
    }

    void gridSizes()
    {
        QFETCH(double, first);
        QFETCH(double, last);
        QFETCH(double, step);
        QFETCH(qint64, size);
        QCOMPARE(qint64(gridSize(first, last, step)), size);
    }

    // The grid starts at the log's first time and every time lies before its last.
    void grid_data()
    {
        QTest::addColumn<double>("interval");
        QTest::addColumn<QList<double>>("expected");
        QTest::newRow("0.5 s") << 0.5 << QList<double>{0, 500000};
        QTest::newRow("0.3 s") << 0.3 << QList<double>{0, 300000, 600000, 900000};
        QList<double> fifty;
        // The last entry is 49 * 20000 = 980000, one step short of the log's end at 1000000.
        for (int i = 0; i < 50; ++i)
            fifty.append(i * 20000.0);
        QTest::newRow("0.02 s") << 0.02 << fifty;
    }

    void grid()
    {
        QFETCH(double, interval);
        QFETCH(QList<double>, expected);
        const LogFile *log = speedLog(0, 1, {{0.5, 7}});
        QVERIFY(log);
        const TorvakId id =
            addFormula(QStringLiteral("t"), QStringLiteral("TotalTSeconds"), interval);
        const ChannelIDToSimpleResults result = m_model->computeMathChannelValues(log);
        // Comparing the complete list of keys shows that the formula is present and that nothing
        // else was computed.
        QCOMPARE(result.keys(), QList<TorvakId>{id});
        QCOMPARE(times(result[id]), expected);
        // The formula returns its own time in seconds, so the value checks that it was told the
        // same time as is stored in x.
        for (const SimpleResult &s : result[id])
            QCOMPARE(s.y, s.x / 1e6);
    }

    // The log starts at 12.5 s, which shows that the total time is the log's own time and doesn't
    // count from zero at the first sample.
    void timeVariablesAtTheFirstSample()
    {
        const LogFile *log = speedLog(12.5, 14, {{13, 1}});
        const TorvakId total = addFormula(QStringLiteral("total"), QStringLiteral("TotalTSeconds"));
        const TorvakId delta =
            addFormula(QStringLiteral("delta"), QStringLiteral("DeltaTSeconds"), 0.1);
        const ChannelIDToSimpleResults result = m_model->computeMathChannelValues(log);
        QCOMPARE(result[total].first().y, 12.5);
        QCOMPARE(result[total].first().x, 12.5e6);
        // The first sample has no predecessor to measure from, yet it reports the full interval of
        // 0.1 s, as the last one does.
        QCOMPARE(result[delta].first().y, 0.1);
        QCOMPARE(result[delta].last().y, 0.1);
    }

    // The grid times are 0, 0.5, 1, 1.5, 2 and 2.5 s over samples of 10 at 1 s and 20 at 2 s. The
    // rows differ only at 1.5 s, where the line gives 15 and the held channel still 10.
    void interpolatedAndHeldInputs_data()
    {
        QTest::addColumn<quint32>("channel");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QList<double>>("expected");
        QTest::newRow("interpolated")
            << driveSpeed << "DriveSpeed" << QList<double>{10, 10, 10, 15, 20, 20};
        QTest::newRow("held") << tractionMode << "TractionControlMode"
                              << QList<double>{10, 10, 10, 10, 20, 20};
    }

    void interpolatedAndHeldInputs()
    {
        QFETCH(quint32, channel);
        QFETCH(QString, code);
        QFETCH(QList<double>, expected);
        // Both rows write the same times and values and change only the channel id, so a
        // difference in the result comes from how that channel is read.
        const LogFile *log = speedLog(0, 3, {{1, 10}, {2, 20}}, channel);
        const TorvakId id = addFormula(QStringLiteral("f"), code, 0.5);
        QVERIFY2(diagnosticsOf(QStringLiteral("f")).isEmpty(),
                 qPrintable(diagnosticsOf(QStringLiteral("f"))));
        QCOMPARE(values(m_model->computeMathChannelValues(log)[id]), expected);
    }

    // Of two samples at one time, a grid time at or after it takes the later, one before it
    // heads for the earlier.
    void duplicateTimestamps()
    {
        const LogFile *log = speedLog(0, 4, {{1, 10}, {2, 20}, {2, 30}, {3, 40}});
        const TorvakId id = addFormula(QStringLiteral("f"), QStringLiteral("DriveSpeed"), 0.5);
        // At 1.5 s the line runs from 10 towards the earlier sample, 20, and gives 15. At 2 s the
        // later sample, 30, counts, and at 2.5 s the line from 30 to 40 gives 35.
        QCOMPARE(values(m_model->computeMathChannelValues(log)[id]),
                 (QList<double>{10, 10, 10, 15, 30, 35, 40, 40}));
    }

    void nanSamplesAreDropped()
    {
        // The speed is ten times the time, so the grid reads 0, 5, 10 and 15. Only 15 is above 10;
        // the other three times evaluate 0 / 0 and vanish from the result, which leaves a single
        // sample at 1.5 s.
        const LogFile *log = speedLog(0, 2, {{0, 0}, {2, 20}});
        const TorvakId id = addFormula(QStringLiteral("f"),
                                       QStringLiteral("DriveSpeed > 10 ? DriveSpeed : 0 / 0"), 0.5);
        const QList<SimpleResult> samples = m_model->computeMathChannelValues(log)[id];
        QCOMPARE(times(samples), (QList<double>{1500000}));
        QCOMPARE(samples[0].y, 15.0);
    }

    // There are three reasons to be skipped here. An unknown name fails to compile and is
    // diagnosed. A known channel that this log lacks is no error, so it has no diagnostic. An
    // unusable interval is diagnosed and also logs a warning when values are computed.
    void skippedFormulas()
    {
        const LogFile *log = speedLog(0, 1, {{0.5, 7}});
        const TorvakId unknown =
            addFormula(QStringLiteral("unknown"), QStringLiteral("Nothing * 2"));
        const TorvakId notCarried =
            addFormula(QStringLiteral("not carried"), QStringLiteral("EngineSpeed * 2"));
        const TorvakId zero = addFormula(QStringLiteral("zero"), QStringLiteral("1"), 0);
        const TorvakId tiny = addFormula(QStringLiteral("tiny"), QStringLiteral("1"), 1e-9);
        const TorvakId nan = addFormula(QStringLiteral("nan"), QStringLiteral("1"), NaN);
        const TorvakId fine = addFormula(QStringLiteral("fine"), QStringLiteral("DriveSpeed"));
        QVERIFY(!diagnosticsOf(QStringLiteral("unknown")).isEmpty());
        QVERIFY(diagnosticsOf(QStringLiteral("not carried")).isEmpty());
        // Zero has a message of its own, while the tiny and the NaN interval share the one about
        // the minimum. NaN fails every ordinary comparison, so a check written as "too small"
        // alone would let it through.
        QVERIFY(diagnosticsOf(QStringLiteral("zero")).contains(QStringLiteral("must be > 0")));
        QVERIFY(diagnosticsOf(QStringLiteral("tiny")).contains(QStringLiteral("at least 0.01 s")));
        QVERIFY(diagnosticsOf(QStringLiteral("nan")).contains(QStringLiteral("at least 0.01 s")));
        // These have to be registered before the computation that logs them. Qt Test also fails
        // the test if an announced message doesn't arrive, so they prove that each warning was
        // given.
        QTest::ignoreMessage(QtWarningMsg, "Invalid sample interval for formula: \"zero\"");
        QTest::ignoreMessage(QtWarningMsg, "Invalid sample interval for formula: \"tiny\"");
        QTest::ignoreMessage(QtWarningMsg, "Invalid sample interval for formula: \"nan\"");
        const ChannelIDToSimpleResults result = m_model->computeMathChannelValues(log);
        QCOMPARE(result.keys(), QList<TorvakId>{fine});
        // One second in steps of 0.02 s is 50 samples, so the five skipped formulas didn't disturb
        // this one.
        QCOMPARE(result[fine].size(), 50);
        Q_UNUSED(unknown);
        Q_UNUSED(notCarried);
        Q_UNUSED(zero);
        Q_UNUSED(tiny);
        Q_UNUSED(nan);
        // With no log there is nothing to compute, and the answer is an empty result.
        QVERIFY(m_model->computeMathChannelValues(nullptr).isEmpty());
    }

    // (A log file always spans some time: the grid is tried directly.)
    void gridWithoutSpan()
    {
        // The formula reads no channel, so the evaluation below can run with an empty list of
        // inputs. The context is looked up by the formula's name, which has to match the one given
        // here.
        addFormula(QStringLiteral("f"), QStringLiteral("TotalTSeconds"));
        FormulaCompilationContext &context = m_model->compiler().context("f");
        QVERIFY(context.valid());
        QList<Input> inputs;
        QList<SimpleResult> out;
        // The span is in microseconds and the interval in seconds. First and last are equal here,
        // so there is no grid time, and that counts as finished, not as an error.
        QCOMPARE(evaluateGrid(context, inputs, 5e6, 5e6, 0.02, out), GridStatus::Done);
        QVERIFY(out.isEmpty());
        // The span is 0.01 s, shorter than the interval of 0.02 s, but the first time still lies
        // before the last. That leaves one sample, at 5 s.
        QCOMPARE(evaluateGrid(context, inputs, 5e6, 5.01e6, 0.02, out), GridStatus::Done);
        QCOMPARE(out.size(), 1);
        QCOMPARE(out[0].y, 5.0);
    }

    void stateRestartsForEveryEvaluation()
    {
        m_model->addFunction(QStringLiteral("count"));
        MathChannelsFunctionProperties f = m_model->functions()[0];
        f.code = QStringLiteral("n += step; n;");
        f.parameters = {{QStringLiteral("step"), NaN}};
        // The variable starts at 100 and the formula adds 1 per sample, so the four grid times at
        // 0, 0.25, 0.5 and 0.75 s give 101 to 104. If state were carried over, a second run would
        // begin with 105.
        f.persistentVariables = {{QStringLiteral("n"), 100}};
        m_model->updateFunction(0, f);
        const TorvakId id = addFormula(QStringLiteral("f"), QStringLiteral("count(1)"), 0.25);
        QVERIFY2(diagnosticsOf(QStringLiteral("f")).isEmpty(),
                 qPrintable(diagnosticsOf(QStringLiteral("f"))));
        const QList<double> expected{101, 102, 103, 104};
        const LogFile *log = speedLog(0, 1, {{0.5, 7}});
        QCOMPARE(values(m_model->computeMathChannelValues(log)[id]), expected);
        QCOMPARE(values(m_model->computeMathChannelValues(log)[id]), expected);
        // This opens a second log and thereby destroys the first, so `log` must not be used from
        // here on.
        const LogFile *other = speedLog(3, 4, {{3.5, 7}});
        QCOMPARE(values(m_model->computeMathChannelValues(other)[id]), expected);
    }

    // A grid that would need hundreds of megabytes is not made.
    void oversizedGridIsRefused()
    {
        // At 0.02 s this log would need 1e6 / 0.02 = 50 million samples, above the limit of 20
        // million that the diagnostic names. At 60 s it needs 16667, since 1e6 / 60 is 16666.7 and
        // the time at zero counts as well.
        const LogFile *log = speedLog(0, 1e6, {{1, 1}}); // eleven and a half days
        QVERIFY(log);
        const TorvakId id = addFormula(QStringLiteral("f"), QStringLiteral("DriveSpeed"));
        const TorvakId coarse =
            addFormula(QStringLiteral("coarse"), QStringLiteral("DriveSpeed"), 60);
        // Attached after the formulas were added, so it counts only what the computation itself
        // signals: one change, for the refused formula.
        QSignalSpy formulas(m_model.get(), &MathChannelsModel::formulasChanged);
        const ChannelIDToSimpleResults result = m_model->computeMathChannelValues(log);
        QVERIFY(!result.contains(id));
        QCOMPARE(result[coarse].size(), 16667);
        QCOMPARE(formulas.size(), 1);
        QVERIFY(diagnosticsOf(QStringLiteral("f")).contains(QStringLiteral("more than 20000000")));
    }

    // A formula that loops forever stops at its loop limit, with a diagnostic, and the other
    // formulas are still computed.
    void endlessLoopIsReported()
    {
        const LogFile *log = speedLog(0, 10, {{1, 1}});
        // The speed is 1 at every grid time and doesn't change while one sample is evaluated, so
        // the condition stays true and only the limit can end the loop.
        const TorvakId looping =
            addFormula(QStringLiteral("spin"),
                       QStringLiteral("var n := 0; while (DriveSpeed > 0) { n += 1; }; n"));
        const TorvakId fine = addFormula(QStringLiteral("fine"), QStringLiteral("DriveSpeed * 2"));
        QVERIFY(diagnosticsOf(QStringLiteral("spin")).isEmpty());
        QSignalSpy formulas(m_model.get(), &MathChannelsModel::formulasChanged);
        // No time budget is set here: the loop limit has to stop the formula by itself. The other
        // formula still gets its 10 / 0.02 = 500 samples.
        const ChannelIDToSimpleResults result = m_model->computeMathChannelValues(log);
        QVERIFY(!result.contains(looping));
        QCOMPARE(result[fine].size(), 500);
        QCOMPARE(formulas.size(), 1);
        QCOMPARE(diagnosticsOf(QStringLiteral("spin")),
                 QStringLiteral("ERR000 A loop of formula spin ran more than 1000000 times for "
                                "one sample, so its values were not computed."));
        // Reported once, however often it happens.
        m_model->computeMathChannelValues(log);
        QCOMPARE(formulas.size(), 1);
        // The next compile starts afresh.
        m_model->compileMathChannels();
        // A loop diagnostic is cleared by a compile even without an edit. The mark for a spent
        // time budget behaves differently and survives one, as outOfBudgetUntilEdited() checks.
        QVERIFY(diagnosticsOf(QStringLiteral("spin")).isEmpty());
    }

    // One sample of a careless formula may run for minutes. It is stopped within its budget
    // wherever its work is, marked, and the formulas after it are computed.
    void hostileFormulaStopsWithinItsBudget_data()
    {
        // The rows put the work in three places: in the formula's own loop, in a loop inside a
        // function, and in nested calls with no loop at all. The evaluation has to notice the time
        // in each of them.
        QTest::addColumn<QString>("code");
        QTest::newRow("loop over a long body") << spinningFormula();
        QTest::newRow("loop in a function") << "spin(DriveSpeed)";
        // 9900 runs of a 19 KB function per sample, just within the limit on calls.
        QTest::newRow("calls without loops") << sum(QStringLiteral("g(DriveSpeed)"), 99);
    }

    void hostileFormulaStopsWithinItsBudget()
    {
        QFETCH(QString, code);
        // One term with its separator takes 16 characters, so 1200 of them make the body about 19
        // KB. g then calls f 100 times. All three functions are added for each row, whether its
        // formula uses them or not.
        addFunction(QStringLiteral("f"), sum(QStringLiteral("(x * 0.5 + 1)"), 1200) + u';');
        addFunction(QStringLiteral("g"), sum(QStringLiteral("f(x)"), 100) + u';');
        // The same loop as in spinningFormula(), written over the parameter, so that the time is
        // spent inside a function call.
        addFunction(QStringLiteral("spin"),
                    QStringLiteral("var n := 0; for (var i := 0; i < 999999; i += 1) { n += ") +
                        sum(QStringLiteral("(x + i * 0.5)"), 780) + QStringLiteral("; }; n;"));
        const LogFile *log = speedLog(0, 0.1, {{0.05, 3}}); // five grid times
        const TorvakId hostile = addFormula(QStringLiteral("hostile"), code);
        const TorvakId fine = addFormula(QStringLiteral("fine"), QStringLiteral("DriveSpeed * 2"));
        QVERIFY2(diagnosticsOf(QStringLiteral("hostile")).isEmpty(),
                 qPrintable(diagnosticsOf(QStringLiteral("hostile"))));
        // The first number bounds one formula, the second the whole recomputation, both in
        // seconds. With 60 s for the whole, only the formula's own 0.3 s can run out here.
        m_model->setEvaluationBudgets({0.3, 60});

        QElapsedTimer clock;
        clock.start();
        const ChannelIDToSimpleResults result = m_model->computeMathChannelValues(log);
        const qint64 ms = clock.elapsed();
        // The time covers the whole recomputation, including the formula after the stopped one.
        // The limit is 300 + 700 = 1000 ms, far below what the formula would need if it were left
        // to run.
        QVERIFY2(ms < 300 + budgetSlackMs, qPrintable(QStringLiteral("%1 ms").arg(ms)));
        QVERIFY(!result.contains(hostile));
        QCOMPARE(result[fine].size(), 5);
        QCOMPARE(diagnosticsOf(QStringLiteral("hostile")),
                 QStringLiteral("ERR000 Formula hostile took longer than 0.3 s for one log, so its "
                                "values were not computed. It is computed again once it is "
                                "edited."));
    }

    // A formula that ran out of its budget is left out at once until it is edited: no
    // recomputation waits for it again, and the mark outlives compiles.
    void outOfBudgetUntilEdited()
    {
        const LogFile *log = speedLog(0, 0.1, {{0.05, 3}});
        const TorvakId hostile = addFormula(QStringLiteral("hostile"), spinningFormula());
        m_model->setEvaluationBudgets({0.2, 60});
        QVERIFY(!m_model->computeMathChannelValues(log).contains(hostile));
        const QString message = diagnosticsOf(QStringLiteral("hostile"));
        QVERIFY2(message.contains(QStringLiteral("took longer than 0.2 s for one log")),
                 qPrintable(message));

        // Attached after the first run, so the change that reported the spent budget isn't
        // counted.
        QSignalSpy formulas(m_model.get(), &MathChannelsModel::formulasChanged);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!m_model->computeMathChannelValues(log).contains(hostile));
        // Less than the budget of 200 ms: if the formula were started again it would use up its
        // budget first, so a faster return shows that it was skipped.
        QVERIFY(clock.elapsed() < 200);
        QCOMPARE(formulas.size(), 0); // nothing new to tell
        m_model->compileMathChannels();
        QCOMPARE(diagnosticsOf(QStringLiteral("hostile")), message);
        // Another formula's edit is not this one's.
        addFormula(QStringLiteral("other"), QStringLiteral("DriveSpeed"));
        QCOMPARE(diagnosticsOf(QStringLiteral("hostile")), message);
        QVERIFY(!m_model->computeMathChannelValues(log).contains(hostile));

        // The id stays with the formula, but updateFormula() takes a position, so that is looked
        // up just before the edit.
        const int index = indexOf(hostile);
        MathChannelsFormulaProperties f = m_model->formulas()[index];
        f.code = QStringLiteral("DriveSpeed + 1");
        m_model->updateFormula(index, f);
        // Changing the code lifts the mark, and the new code is computed on the same log: 0.1 s in
        // steps of 0.02 s gives 5 samples.
        QVERIFY(diagnosticsOf(QStringLiteral("hostile")).isEmpty());
        QCOMPARE(m_model->computeMathChannelValues(log)[hostile].size(), 5);
    }

    // One budget bounds all formulas of a recomputation. A formula stopped by it is not to
    // blame, so it is not marked; it and the formulas after it are reported as left out of
    // this recomputation only.
    void recomputationBudgetBoundsAllFormulas()
    {
        const LogFile *log = speedLog(0, 0.1, {{0.05, 3}});
        const TorvakId before = addFormula(QStringLiteral("before"), QStringLiteral("DriveSpeed"));
        addFormula(QStringLiteral("hostile"), spinningFormula());
        addFormula(QStringLiteral("after"), QStringLiteral("DriveSpeed"));
        // The reverse of the previous tests: 60 s for each formula and 0.3 s for all of them, so
        // only the shared budget can run out.
        m_model->setEvaluationBudgets({60, 0.3});

        QElapsedTimer clock;
        clock.start();
        const ChannelIDToSimpleResults result = m_model->computeMathChannelValues(log);
        const qint64 ms = clock.elapsed();
        QVERIFY2(ms < 300 + budgetSlackMs, qPrintable(QStringLiteral("%1 ms").arg(ms)));
        // The results finished before the budget ran out are kept. The formula after the stopped
        // one has no entry, although it would have been cheap.
        QCOMPARE(result.keys(), QList<TorvakId>{before});
        const QString leftOut =
            QStringLiteral("the math channels together took longer than 0.3 s for one log");
        QVERIFY2(diagnosticsOf(QStringLiteral("hostile")).contains(leftOut),
                 qPrintable(diagnosticsOf(QStringLiteral("hostile"))));
        QVERIFY(diagnosticsOf(QStringLiteral("after")).contains(leftOut));
        QVERIFY(diagnosticsOf(QStringLiteral("before")).isEmpty());
        // Neither formula was edited, and still a compile clears both messages. That is what
        // separates this case from a formula that spent its own budget.
        m_model->compileMathChannels();
        QVERIFY(diagnosticsOf(QStringLiteral("hostile")).isEmpty());
        QVERIFY(diagnosticsOf(QStringLiteral("after")).isEmpty());
    }

    // Broken off inside its functions by the recomputation's budget, a formula computes the
    // same values as ever the next time.
    void stoppedInsideAFunctionRunsAgain()
    {
        addFunction(QStringLiteral("f"), sum(QStringLiteral("(x * 0.5 + 1)"), 1200) + u';');
        addFunction(QStringLiteral("g"), sum(QStringLiteral("f(x)"), 100) + u';');
        const LogFile *log = speedLog(0, 0.1, {{0.05, 3}});
        // A thousand calls of a 19 KB function for each sample: far more than 10 ms.
        const TorvakId id =
            addFormula(QStringLiteral("heavy"), sum(QStringLiteral("g(DriveSpeed)"), 10));
        // The shared budget is the one set low. Had the formula spent its own, it would be marked
        // and skipped, and the second run below couldn't compute it.
        m_model->setEvaluationBudgets({60, 0.01});
        QVERIFY(!m_model->computeMathChannelValues(log).contains(id));
        QVERIFY(diagnosticsOf(QStringLiteral("heavy")).contains(QStringLiteral("together")));
        m_model->setEvaluationBudgets({60, 60});
        // The speed is 3 throughout, so a term is 3 * 0.5 + 1 = 2.5, f gives 1200 * 2.5 = 3000, g
        // gives 100 times that, and ten calls of g make 3e6. Anything left over from the
        // broken-off run would show in one of the five samples.
        QCOMPARE(values(m_model->computeMathChannelValues(log)[id]), QList<double>(5, 3e6));
    }

    // The dialog offers sample rates up to 100 Hz; a finer interval from a file is refused like
    // one typed nowhere: reported on the formula, which is not computed.
    void sampleIntervalsFromFiles_data()
    {
        // The rows approach the limit from both sides: 0.0099 s is refused and 0.01 s itself is
        // accepted. Each way of loading a formula is checked, the model's store and a single
        // formula file.
        QTest::addColumn<bool>("store");
        QTest::addColumn<double>("interval");
        QTest::addColumn<bool>("computed");
        QTest::newRow("store, 5 ms") << true << 0.005 << false;
        QTest::newRow("store, 1 ms") << true << 0.001 << false;
        QTest::newRow("store, just under 10 ms") << true << 0.0099 << false;
        QTest::newRow("store, 10 ms") << true << 0.01 << true;
        QTest::newRow("formula file, 5 ms") << false << 0.005 << false;
        QTest::newRow("formula file, 10 ms") << false << 0.01 << true;
    }

    void sampleIntervalsFromFiles()
    {
        QFETCH(bool, store);
        QFETCH(double, interval);
        QFETCH(bool, computed);
        const LogFile *log = speedLog(0, 1, {{0.5, 7}});
        // Both ways use this same object. The store wraps it in a list inside a model object,
        // while a formula file holds it alone.
        const QJsonObject formula{{"object", "MathChannelsFormulaProperties"},
                                  {"name", "fine"},
                                  {"code", "DriveSpeed"},
                                  {"sampleIntervalS", interval}};
        if (store) {
            const QString path = m_dir->filePath(QStringLiteral("stored.json"));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QJsonDocument(QJsonObject{{"object", "MathChannelsModel"},
                                                 {"version", 1},
                                                 {"formulas", QJsonArray{formula}}})
                           .toJson());
            // Closing writes out what is still buffered, so the file is complete when the model
            // reads it in the next step.
            file.close();
            // The model from init() is replaced because a store is read when a model is
            // constructed. The log was opened before that, so its channels are already known to
            // the manager.
            m_model = std::make_unique<MathChannelsModel>(nullptr, m_channels.get(),
                                                          MathChannelsModel::StorePaths{path, {}});
        } else {
            const QString path = m_dir->filePath(QStringLiteral("fine.qlform"));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QJsonDocument(formula).toJson());
            file.close();
            m_model->loadFormula(path);
            // Loading a formula file is followed by an explicit compile here, so that the
            // diagnostics checked below are up to date.
            m_model->compileMathChannels();
        }
        // A formula with a refused interval is still loaded and listed. It keeps its place and
        // carries the diagnostic, but gets no values.
        QCOMPARE(m_model->formulas().size(), 1);
        const TorvakId id = m_model->formulas()[0].id;
        if (!computed) {
            QCOMPARE(diagnosticsOf(QStringLiteral("fine")),
                     QStringLiteral("Sample interval must be a number of at least 0.01 s. Set a "
                                    "valid interval in the Math Channels panel."));
            QTest::ignoreMessage(QtWarningMsg, "Invalid sample interval for formula: \"fine\"");
            QVERIFY(!m_model->computeMathChannelValues(log).contains(id));
        } else {
            QVERIFY(diagnosticsOf(QStringLiteral("fine")).isEmpty());
            // One second at the smallest accepted interval of 0.01 s gives 100 samples.
            QCOMPARE(m_model->computeMathChannelValues(log)[id].size(), 100);
        }
    }

    void stoppedEvaluationsComputeNothing()
    {
        const LogFile *log = speedLog(0, 10, {{1, 1}});
        addFormula(QStringLiteral("f"), QStringLiteral("DriveSpeed"));
        // After this call a computation returns at once with nothing, even for a formula that
        // compiles and whose input is in the log.
        m_model->stopEvaluations();
        QVERIFY(m_model->computeMathChannelValues(log).isEmpty());
    }

    // On a generated session a formula reads the logged speed at every grid time.
    void speedOfAGeneratedSession()
    {
        SessionOptions options;
        options.durationSeconds = 60;
        const QString path = m_dir->filePath(QStringLiteral("session.qlo"));
        SessionSummary summary;
        QVERIFY(writeSessionLog(path, options, &summary));
        m_log = std::make_unique<LogFile>();
        QCOMPARE(m_log->open(path), 0);
        m_channels->populateFromLogFile(m_log.get(), path);

        const TorvakId id =
            addFormula(QStringLiteral("speed m/s"), QStringLiteral("DriveSpeed / 3.6"));
        const QList<SimpleResult> computed = m_model->computeMathChannelValues(m_log.get())[id];

        // The grid spans the log's own first and last record, not the 60 s asked for, so the
        // expected size and times have to be taken from the file.
        const double first = double(m_log->firstRecordTimestamp());
        const double last = double(m_log->lastRecordTimestamp());
        QList<SimpleResult> logged;
        // Reads the logged speed straight from the file, past the math channels, as the reference
        // for the comparison below.
        MultiChannelQuery query(QList<TorvakId>{driveSpeed}, m_log.get(), first, last);
        while (const auto s = query.next())
            logged.append(s->second);
        // Guards the comparison: with hardly any samples the check against the straight line would
        // say little.
        QVERIFY(logged.size() > 100);
        QCOMPARE(qint64(computed.size()), qint64(gridSize(first, last, 20000)));
        for (qsizetype k = 0; k < computed.size(); ++k) {
            // Each time is computed from its index and not by adding up steps, which would gather
            // rounding errors over some thousands of samples. The 20000 microseconds are
            // addFormula()'s default interval of 0.02 s.
            const double t = first + double(k) * 20000;
            QCOMPARE(computed[k].x, t);
            const double expected = interpolated(logged, t) / 3.6;
            // The tolerance is relative for large values but doesn't shrink below 1e-9, so a speed
            // at or near zero isn't held to an impossible precision.
            QVERIFY2(std::abs(computed[k].y - expected) <= 1e-9 * std::max(1.0, std::abs(expected)),
                     qPrintable(QStringLiteral("at %1: %2 instead of %3")
                                    .arg(t)
                                    .arg(computed[k].y)
                                    .arg(expected)));
        }
    }

    // Two inputs logged at unrelated rates: at every grid time each is read on its own, the
    // straight line through its own neighbours, worked out here by hand.
    void inputsAtDifferentRates()
    {
        QList<LogMessage> fast, slow;
        // These are 41 samples from 1 s to 3 s. The sine makes the slope differ from one interval
        // to the next, so reading the wrong neighbours would give a visibly different value.
        for (int i = 0; i <= 40; ++i) // every 50 ms
            fast.append(
                LogMessage((1.0 + i * 0.05) * 1e6, driveSpeed, 100 + 7 * std::sin(i * 0.3)));
        // These are 7 samples, the last at 1.1 + 6 * 0.33 = 3.08 s, which is also the end of the
        // log. The grid therefore begins before this channel's first sample and ends after the
        // faster channel's last one, so the holding at both ends is tested too.
        for (int i = 0; i <= 6; ++i) // every 330 ms, from 1.1 s
            slow.append(LogMessage((1.1 + i * 0.33) * 1e6, engineSpeed, 3000 + 250 * i * i));
        const LogFile *log = openLog(LogFixtures::merged({fast, slow}));
        QVERIFY(log);
        // The values as the log keeps them.
        QList<SimpleResult> fastSamples, slowSamples;
        MultiChannelQuery query(QList<TorvakId>{driveSpeed, engineSpeed}, log,
                                double(log->firstRecordTimestamp()),
                                double(log->lastRecordTimestamp()));
        // The query returns both channels in one stream, and each sample is sorted into its list
        // by its channel id.
        while (const auto s = query.next())
            (s->first == TorvakId(driveSpeed) ? fastSamples : slowSamples).append(s->second);
        QCOMPARE(fastSamples.size(), 41);
        QCOMPARE(slowSamples.size(), 7);
        const TorvakId id = addFormula(QStringLiteral("f"),
                                       QStringLiteral("DriveSpeed * 2 + EngineSpeed / 10"), 0.07);
        QVERIFY2(diagnosticsOf(QStringLiteral("f")).isEmpty(),
                 qPrintable(diagnosticsOf(QStringLiteral("f"))));
        const QList<SimpleResult> computed = m_model->computeMathChannelValues(log)[id];
        // The span of 2.08 s divided by 0.07 s is 29.7, so there are 30 times, the last at 1 + 29
        // * 0.07 = 3.03 s.
        QCOMPARE(computed.size(), 30); // 1 s to 3.08 s in 70 ms steps
        // The expected values stay well above zero, with the engine's part alone at 300 or more,
        // so a purely relative tolerance is enough.
        for (const SimpleResult &s : computed) {
            const double expected =
                interpolated(fastSamples, s.x) * 2 + interpolated(slowSamples, s.x) / 10;
            QVERIFY2(
                std::abs(s.y - expected) <= 1e-9 * std::abs(expected),
                qPrintable(
                    QStringLiteral("at %1: %2 instead of %3").arg(s.x).arg(s.y).arg(expected)));
        }
    }

    // A division by zero is a value (infinite, kept) or not a number (dropped), never a stop.
    void divisionByZero_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QList<double>>("expected");
        const double inf = std::numeric_limits<double>::infinity();
        // The library folds a variable over a literal zero to NaN.
        QTest::newRow("x / 0") << "DriveSpeed / 0" << QList<double>{};
        QTest::newRow("x / (x - x)")
            << "DriveSpeed / (DriveSpeed - DriveSpeed)" << QList<double>{inf, inf, inf, inf};
        QTest::newRow("(x - x) / (x - x)")
            << "(DriveSpeed - DriveSpeed) / (DriveSpeed - DriveSpeed)" << QList<double>{};
        // The speeds at the four grid times are 5, 5, 10 and 15. That gives 1 / -5 = -0.2 twice,
        // then 1 / 0, which is infinite and kept, and then 1 / 5 = 0.2.
        QTest::newRow("zero crossing")
            << "1 / (DriveSpeed - 10)" << QList<double>{-0.2, -0.2, inf, 0.2};
    }

    void divisionByZero()
    {
        QFETCH(QString, code);
        QFETCH(QList<double>, expected);
        const LogFile *log = speedLog(0, 2, {{0, 5}, {0.5, 5}, {1, 10}, {1.5, 15}});
        const TorvakId id = addFormula(QStringLiteral("f"), code, 0.5);
        const ChannelIDToSimpleResults result = m_model->computeMathChannelValues(log);
        // A formula that ran has an entry even when all its values were dropped and the list is
        // empty. A skipped formula has no entry at all.
        QVERIFY(result.contains(id));
        QCOMPARE(values(result[id]), expected);
    }

    // A formula's channel has no variable name: another formula cannot read it, and says so.
    void formulaReadingAnotherFormula()
    {
        const LogFile *log = speedLog(0, 1, {{0.5, 7}});
        const TorvakId base = addFormula(QStringLiteral("base"), QStringLiteral("DriveSpeed * 2"));
        // The name "base" isn't known to the compiler, so this formula fails to compile. The one
        // it tried to read isn't affected and is still computed.
        const TorvakId derived = addFormula(QStringLiteral("derived"), QStringLiteral("base + 1"));
        QVERIFY(!diagnosticsOf(QStringLiteral("derived")).isEmpty());
        const ChannelIDToSimpleResults result = m_model->computeMathChannelValues(log);
        QCOMPARE(result.keys(), QList<TorvakId>{base});
        Q_UNUSED(derived);
    }

    // Two logs open at once: a formula runs on the one that carries its input and on the
    // other leaves no entry, and a stateful function counts from its start in both.
    void inputMissingFromOneOfTwoLogs()
    {
        m_model->addFunction(QStringLiteral("count"));
        MathChannelsFunctionProperties f = m_model->functions()[0];
        f.code = QStringLiteral("n += step; n;");
        f.parameters = {{QStringLiteral("step"), NaN}};
        // Starts at 0 and is used by both formulas, with steps of 1 and 10. Each formula counts
        // separately: the speed's first value is 1 + 10 = 11, and not higher because the other
        // formula has run first.
        f.persistentVariables = {{QStringLiteral("n"), 0}};
        m_model->updateFunction(0, f);
        const TorvakId engine =
            addFormula(QStringLiteral("engine"), QStringLiteral("EngineSpeed + count(1)"), 0.5);
        const TorvakId speed =
            addFormula(QStringLiteral("speed"), QStringLiteral("DriveSpeed + count(10)"), 0.5);
        // Held in a local because m_log keeps only one log, and the speedLog() call below would
        // destroy the first. The steps of openLog() are therefore repeated by hand.
        auto withEngine = std::make_unique<LogFile>();
        const QString path = m_dir->filePath(QStringLiteral("engine.qlo"));
        QCOMPARE(LogFixtures::openLog(
                     *withEngine, path,
                     LogFixtures::merged(
                         {{LogMessage(0, driveSpeed, 1), LogMessage(0, engineSpeed, 1000),
                           LogMessage(2e6, driveSpeed, 1), LogMessage(2e6, engineSpeed, 1000)}})),
                 0);
        m_channels->populateFromLogFile(withEngine.get(), path);
        const LogFile *without = speedLog(0, 2, {{0, 1}, {2, 1}});
        // Compiles the formulas again once the channels of both logs have been taken in.
        m_model->compileMathChannels();
        const ChannelIDToSimpleResults a = m_model->computeMathChannelValues(withEngine.get());
        // The second log is computed after the first with the same compiled formulas, and its
        // count still starts at 11, so nothing is left over from the other log.
        const ChannelIDToSimpleResults b = m_model->computeMathChannelValues(without);
        QCOMPARE(values(a[engine]), (QList<double>{1001, 1002, 1003, 1004}));
        QCOMPARE(values(a[speed]), (QList<double>{11, 21, 31, 41}));
        QVERIFY(!b.contains(engine));
        QCOMPARE(values(b[speed]), (QList<double>{11, 21, 31, 41}));
    }

    // The formulas the program ships, over a generated session.
    void shippedDefaultOverASession()
    {
        // The second path names a resource with the shipped formulas. The store path is a file
        // that doesn't exist yet in the fresh directory, so no stored formulas can take their
        // place.
        m_model.reset();
        m_model = std::make_unique<MathChannelsModel>(
            nullptr, m_channels.get(),
            MathChannelsModel::StorePaths{
                m_dir->filePath(QStringLiteral("seeded.json")),
                QStringLiteral(":/mathchannels/default_math_channels.json")});
        SessionOptions options;
        options.durationSeconds = 30;
        const QString path = m_dir->filePath(QStringLiteral("session.qlo"));
        QVERIFY(writeSessionLog(path, options));
        m_log = std::make_unique<LogFile>();
        QCOMPARE(m_log->open(path), 0);
        m_channels->populateFromLogFile(m_log.get(), path);
        const ChannelIDToSimpleResults result = m_model->computeMathChannelValues(m_log.get());
        const qint64 grid = gridSize(double(m_log->firstRecordTimestamp()),
                                     double(m_log->lastRecordTimestamp()), 20000);
        // Every shipped formula needs an entry, so the generated session has to carry all the
        // channels they read.
        QCOMPARE(result.size(), m_model->formulas().size());
        for (const MathChannelsFormulaProperties &f : m_model->formulas()) {
            // A full grid also means that no value was NaN, since those are dropped. Infinite
            // values are kept, which is why each sample is checked for being finite as well.
            QCOMPARE(qint64(result[f.id].size()), grid);
            for (const SimpleResult &s : result[f.id])
                QVERIFY2(std::isfinite(s.y), qPrintable(f.name));
        }
        // The lateral grip is a smoothed magnitude of the lateral acceleration.
        const MathChannelsFormulaProperties grip = m_model->formulas()[1];
        // The formula is picked by its position, so this check catches a reordered default file
        // before the values of another formula are tested.
        QCOMPARE(grip.name, QStringLiteral("Lateral Grip"));
        const QList<double> gripValues = values(result[grip.id]);
        QVERIFY(*std::min_element(gripValues.cbegin(), gripValues.cend()) >= 0);
        // Asks for some real grip, as a formula stuck at zero would pass the check above.
        QVERIFY(*std::max_element(gripValues.cbegin(), gripValues.cend()) > 0.3);
    }
};

// Supplies main() with a core application and no GUI, so the test runs without a display. The
// include after it brings in the code moc generates, which a Q_OBJECT class defined in a .cpp file
// needs.
QTEST_GUILESS_MAIN(tst_MathChannelsEvaluation)
#include "tst_mathchannelsevaluation.moc"
