/*
 * Checks a set of logging categories through a table that pairs each accessor function with the
 * name it must report. Every row runs through the same checks: name, object identity, enabled
 * levels and delivery of a real warning to a message handler. A second test changes the
 * process-wide filter rules, then clears them again.
 */
#include "logging/logcategories.h"

#include <QTest>

namespace {

using Accessor = const QLoggingCategory &(*)();

// A message handler is a plain function and cannot capture, so it hands its result to the test
// here.
QString lastCategory;

void recordCategory(QtMsgType, const QMessageLogContext &context, const QString &)
{
    lastCategory = QString::fromLatin1(context.category);
}

} // namespace

Q_DECLARE_METATYPE(Accessor)

class tst_LogCategories : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The names are the interface: users filter by them in their logging rules.
    void categories_data()
    {
        QTest::addColumn<Accessor>("accessor");
        QTest::addColumn<QString>("name");
        // The cast gives the cell the column's exact type, which QTest checks as data is streamed
        // in.
        QTest::newRow("general") << Accessor(generalCategory) << "general";
        QTest::newRow("milestones")
            << Accessor(generatorMilestonesCategory) << "generator.milestones";
        QTest::newRow("track map") << Accessor(loaderTrackmapCategory) << "loader.trackmap";
        QTest::newRow("aggregates") << Accessor(managerAggCategory) << "manager.agg";
        QTest::newRow("channels") << Accessor(managerChannelsCategory) << "manager.channels";
        QTest::newRow("log data") << Accessor(modelLogDataCategory) << "model.log.data";
        QTest::newRow("intervals")
            << Accessor(multilapIntervalSelectionCategory) << "multilap.intervalselection";
        QTest::newRow("layout") << Accessor(presenterLayoutCategory) << "presenter.layout";
        QTest::newRow("logs presenter")
            << Accessor(presenterLogDataCategory) << "presenter.log.data";
    }
    void categories()
    {
        QFETCH(Accessor, accessor);
        QFETCH(QString, name);
        const QLoggingCategory &category = accessor();
        QCOMPARE(QString::fromLatin1(category.categoryName()), name);
        // Repeated calls must return the same object, since the enabled levels are held in it.
        QCOMPARE(&accessor(), &category);
        QVERIFY(category.isDebugEnabled());
        QVERIFY(category.isInfoEnabled());
        QVERIFY(category.isWarningEnabled());
        QVERIFY(category.isCriticalEnabled());

        // The name reaches the message handler, which writes it into the application log.
        lastCategory.clear();
        const QtMessageHandler previous = qInstallMessageHandler(recordCategory);
        // The macro calls its argument, so a function pointer works like a category's name.
        qCWarning(accessor) << "message";
        // Restored before comparing, because a failed QCOMPARE returns from the function at once.
        qInstallMessageHandler(previous);
        QCOMPARE(lastCategory, name);
    }

    // Logging rules switch a category off by its name, leaving the others alone.
    void rulesApplyByName()
    {
        // The ".debug" suffix limits the rule to that level, so warnings stay enabled.
        QLoggingCategory::setFilterRules(QStringLiteral("presenter.log.data.debug=false"));
        QVERIFY(!presenterLogDataCategory().isDebugEnabled());
        QVERIFY(presenterLogDataCategory().isWarningEnabled());
        QVERIFY(presenterLayoutCategory().isDebugEnabled());
        QLoggingCategory::setFilterRules(QString());
        QVERIFY(presenterLogDataCategory().isDebugEnabled());
    }
};

QTEST_GUILESS_MAIN(tst_LogCategories)
#include "tst_logcategories.moc"
