// The setup dialogs of the line plot and the lap matrix, and channels dragged from the lists
// onto a line plot, in Qt Quick Test over real panes and the real logs presenter, which a
// recording stand-in for the open-logs model feeds with named channels.

#include "lapmatrix/lapmatrixpresenter.h"
#include "lineplot/lineplot.h"
#include "logs/logsdatapresenter.h"
#include "openlogs/lapmatrixtypes.h"
#include "openlogs/openlogstypes.h"
#include "plot/plotpresenter.h"
#include "qtutil/bossmodelfilter.h"
#include "settings/settingspresenter.h"

#include "../../presenter/logs/recordingopenlogsmodel.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QLocale>
#include <QQmlContext>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QtQuickTest>

#include <memory>

// What the QML tests reach: a logs presenter with an open log and named channels, made afresh
// for each test, and panes.
class PlotSetupFixture : public QObject
{
    Q_OBJECT

public:
    // An open log over x 0 to 1000 whose channels, all with data, are `channels` (an object of
    // id to [name, units]); the event channels among them go to the event list.
    Q_INVOKABLE LogsDataPresenter *freshPresenter(const QVariantMap &channels)
    {
        release();
        m_model = std::make_unique<RecordingOpenLogsModel>();
        m_presenter = std::make_unique<LogsDataPresenter>(nullptr, m_model.get(), nullptr);
        QJSEngine::setObjectOwnership(m_presenter.get(), QJSEngine::CppOwnership);
        deliver();
        Q_EMIT m_model->coordinateSystemChanged(0, 1000, 0, 100, {50}, 1.0,
                                                QStringLiteral("Distance (m)"),
                                                SettingsPresenter::Distance, 0);
        showChannels(channels);
        Q_EMIT m_model->logOpenChanged(true);
        deliver();
        return m_presenter.get();
    }

    // The open logs now carry `channels` (as for freshPresenter), as when a log finishes opening
    // or is closed while a dialog is open.
    Q_INVOKABLE void showChannels(const QVariantMap &channels)
    {
        ChannelIdToProperties properties;
        QList<TorvakId> ids;
        for (auto it = channels.cbegin(); it != channels.cend(); ++it) {
            const TorvakId id(TorvakId::Raw(it.key().toUInt()));
            const QStringList text = it.value().toStringList();
            ChannelProperties channel;
            channel.set_name(text.value(0));
            channel.set_units(text.value(1));
            properties.insert(id, channel);
            ids.append(id);
        }
        Q_EMIT m_model->channelPropertiesChanged(properties);
        Q_EMIT m_model->allIdsChanged(ids);
        Q_EMIT m_model->channelsWithAvailableDataInSelectedLogChanged(ids);
        Q_EMIT m_model->channelsWithAvailableDataInAtLeastOneLogChanged(ids);
        deliver();
    }

    // A fresh leaf pane of the type given (PlotPresenter::PlotType), with the channels given.
    Q_INVOKABLE PlotPresenter *freshPane(int plotType, const QList<int> &channels)
    {
        auto pane = std::make_unique<PlotPresenter>();
        QJSEngine::setObjectOwnership(pane.get(), QJSEngine::CppOwnership);
        pane->set_plotType(PlotPresenter::PlotType(plotType));
        for (int id : channels)
            pane->appendChannelSettings(id);
        m_panes.push_back(std::move(pane));
        return m_panes.back().get();
    }

    void release()
    {
        m_panes.clear();
        m_presenter.reset();
        m_model.reset();
    }

private:
    static void deliver() { QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall); }

    std::unique_ptr<RecordingOpenLogsModel> m_model;
    std::unique_ptr<LogsDataPresenter> m_presenter;
    std::vector<std::unique_ptr<PlotPresenter>> m_panes;
};

class PlotSetupTestSetup : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable()
    {
        QStandardPaths::setTestModeEnabled(true);
        // A machine whose language writes a decimal comma: the dialogs' numbers are typed with a
        // point all the same, as everywhere else in the application.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        registerLinePlotTypes();
        registerLogsDataPresenter();
        registerPlotPresenter();
        registerLapMatrixPresenter();
        registerOpenLogsMetaTypes();
        registerLapMatrixMetaTypes();
        qmlRegisterType<BossModelFilter>("Torvak", 1, 0, "BossModelFilter");
        m_fixture = std::make_unique<PlotSetupFixture>();
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/modules"));
        engine->rootContext()->setContextProperty(QStringLiteral("fixtures"), m_fixture.get());
    }
    void cleanupTestCase() { m_fixture->release(); }

private:
    std::unique_ptr<PlotSetupFixture> m_fixture;
};

int main(int argc, char **argv)
{
    // The software scene graph: the tests look at items, not at what a GPU would draw.
    qputenv("QT_QUICK_BACKEND", "software");
    QTEST_SET_MAIN_SOURCE_PATH
    PlotSetupTestSetup setup;
    return quick_test_main_with_setup(argc, argv, "tst_plotsetup", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "tst_plotsetup.moc"
