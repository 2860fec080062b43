// The sample-data generator's command line: every numeric option outside its range stops the run
// with a message and writes nothing, and the values at the ends of the ranges are taken.

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// Runs the generator as a child process once for each row, with its output in a temporary folder
// of that run. The refusal column picks the outcome to check: an empty one asks for exit code 0
// and an output with content, while a text asks for a failing exit code, that text in the error
// output and no output file.
class TestQuintrelGen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void numericOptions_data();
    void numericOptions();
};

void TestQuintrelGen::numericOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Empty: the run succeeds.
    QTest::addColumn<QString>("refusal");
    // Arguments are split at single spaces, so a value cannot contain a space and a doubled space
    // would pass an empty argument.
    const auto row = [](const char *name, const QString &arguments, const QString &refusal) {
        QTest::newRow(name) << arguments.split(QLatin1Char(' ')) << refusal;
    };
    // The value the review found: converted to int beyond its range, nothing written, exit 0.
    row("garbage beyond int", QStringLiteral("--garbage 3000000000"),
        QStringLiteral("--garbage takes a number from 0 to 1073741824, not 3000000000"));
    row("garbage negative", QStringLiteral("--garbage -1"), QStringLiteral("--garbage"));
    row("garbage not a whole number", QStringLiteral("--garbage 2.5"), QStringLiteral("--garbage"));
    row("seed beyond 64 bits", QStringLiteral("--seed 18446744073709551616"),
        QStringLiteral("--seed"));
    row("duration not a number", QStringLiteral("--duration nan"), QStringLiteral("--duration"));
    // Ten days are 10 * 86400 = 864000 seconds; this is one more.
    row("duration beyond ten days", QStringLiteral("--duration 864001"),
        QStringLiteral("--duration"));
    row("rate zero", QStringLiteral("--rate 0"), QStringLiteral("--rate"));
    row("rate too fast", QStringLiteral("--rate 10001"), QStringLiteral("--rate"));
    row("extra channels negative", QStringLiteral("--extra-channels -1"),
        QStringLiteral("--extra-channels"));
    row("extra channels too many", QStringLiteral("--extra-channels 4097"),
        QStringLiteral("--extra-channels"));
    row("records beyond int64", QStringLiteral("--records 9223372036854775808"),
        QStringLiteral("--records"));
    // This count fits in 64 bits, so the longer text makes sure it is refused for the time it
    // takes and not for its range.
    row("records longer than ten days", QStringLiteral("--records 999999999999"),
        QStringLiteral("--records 999999999999 takes more than"));
    row("cut body negative", QStringLiteral("--cut-body-at -1"), QStringLiteral("--cut-body-at"));
    row("fragment zero", QStringLiteral("--fragment 0"), QStringLiteral("--fragment"));
    row("fragment a whole record", QStringLiteral("--fragment 18"), QStringLiteral("--fragment"));

    // These values border on the refused ones above: the seed is one below 2^64, rate 1 sits next
    // to 0 and fragment 17 next to 18.
    row("ends of the ranges",
        QStringLiteral("--seed 18446744073709551615 --rate 1 --duration 20 --fragment 17 "
                       "--garbage 0 --cut-body-at 0"),
        QString());
    row("records", QStringLiteral("--records 500 --rate 10000 --extra-channels 4096"), QString());
}

void TestQuintrelGen::numericOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString output = dir.filePath(QStringLiteral("session.qlo"));
    QProcess gen;
    gen.start(QStringLiteral(QUINTREL_GEN),
              QStringList{QStringLiteral("--output"), output} + arguments);
    QVERIFY(gen.waitForFinished(120'000));
    const QString errors = QString::fromLocal8Bit(gen.readAllStandardError());
    // Checked before the exit code, which means nothing after a crash and could pass for a
    // refusal.
    QCOMPARE(gen.exitStatus(), QProcess::NormalExit);
    if (refusal.isEmpty()) {
        QVERIFY2(gen.exitCode() == 0, qPrintable(errors));
        QVERIFY(QFileInfo(output).size() > 0);
        return;
    }
    QVERIFY(gen.exitCode() != 0);
    QVERIFY2(errors.startsWith(QStringLiteral("quintrel-gen: ")) && errors.contains(refusal),
             qPrintable(errors));
    QVERIFY(!QFileInfo::exists(output));
}

QTEST_GUILESS_MAIN(TestQuintrelGen)
#include "tst_quintrelgen.moc"
