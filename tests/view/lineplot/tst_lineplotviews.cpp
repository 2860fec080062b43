// The line plot's QML: the gesture machine over its conversions, and the pane's view (axes that
// give way in small panes, the wheel, drops and the measurement panel), in Qt Quick Test over the
// real logs presenter, fed through the signals of a recording stand-in for the open-logs model.

#include "lineplot/lineplot.h"
#include "lineplot/lineplotinputhandler.h"
#include "logs/logsdatapresenter.h"
#include "openlogs/openlogstypes.h"
#include "plot/plotpresenter.h"
#include "settings/settingspresenter.h"

#include "../../presenter/logs/recordingopenlogsmodel.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QQmlContext>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QtQuickTest>

#include <chrono>
#include <memory>

// What the QML tests reach: a logs presenter made afresh for each test, a pane, and drawing
// information of a known data area.
class LinePlotViewFixture : public QObject
{
    Q_OBJECT

public:
    // A presenter over x from 0 to `rightX` in units of 1 (metres), showing [left, right] with
    // the cursor at `cursor`, and a reference and a first-overlay lap.
    Q_INVOKABLE LogsDataPresenter *freshPresenter(double rightX, double left, double right,
                                                  double cursor)
    {
        release();
        m_model = std::make_unique<RecordingOpenLogsModel>();
        m_presenter = std::make_unique<LogsDataPresenter>(nullptr, m_model.get(), nullptr);
        QJSEngine::setObjectOwnership(m_presenter.get(), QJSEngine::CppOwnership);
        deliver();
        Q_EMIT m_model->coordinateSystemChanged(0, rightX, left, right, {cursor}, 1.0,
                                                QStringLiteral("Distance (m)"),
                                                SettingsPresenter::Distance, 0);
        Q_EMIT m_model->logOpenChanged(true);
        deliver();
        return m_presenter.get();
    }

    // Shows a reference lap in section 0 and, when asked, an overlay lap in section 1.
    Q_INVOKABLE void showLaps(bool overlay)
    {
        const LapIdentifier reference{QStringLiteral("/logs/reference.qlo"), 1};
        const LapIdentifier first{QStringLiteral("/logs/overlay.qlo"), 2};
        LapIDToInt sections{{reference, 0}};
        if (overlay)
            sections.insert(first, 1);
        LogFileSummary referenceFile;
        referenceFile.id.path = referenceFile.pathAndFilename = reference.path;
        referenceFile.name = QStringLiteral("reference.qlo");
        LapSummary lap;
        lap.isReference = true;
        referenceFile.laps.append(lap);
        QList<LogFileSummary> files{referenceFile};
        if (overlay) {
            LogFileSummary overlayFile;
            overlayFile.id.path = overlayFile.pathAndFilename = first.path;
            overlayFile.name = QStringLiteral("overlay.qlo");
            LapSummary overlayLap;
            overlayLap.selectionIndex = 1;
            overlayFile.laps.append(overlayLap);
            files.append(overlayFile);
        }
        Q_EMIT m_model->fileSummariesChanged(files, sections, {});
        Q_EMIT m_model->referenceLapChanged({QStringLiteral("/logs/reference.qlo"), -1}, reference);
        deliver();
    }

    // Names a channel, so that the measurement panel can label it.
    Q_INVOKABLE void nameChannel(int id, const QString &name, const QString &units)
    {
        ChannelProperties properties;
        properties.set_name(name);
        properties.set_units(units);
        ChannelIdToProperties all = m_presenter->channelProperties();
        all.insert(TorvakId(TorvakId::Raw(id)), properties);
        Q_EMIT m_model->channelPropertiesChanged(all);
        deliver();
    }

    // A layout whose data area is (x, y, width, height) over the x window [xMin, xMax], with a
    // milestone strip at `strip` holding one box at `box` for the span [boxStart, boxEnd].
    Q_INVOKABLE QVariant drawingInformation(int x, int y, int width, int height, double xMin,
                                            double xMax, const QRect &strip = {},
                                            const QRect &box = {}, double boxStart = qQNaN(),
                                            double boxEnd = qQNaN()) const
    {
        LinePlotDrawing::PlotDrawingInformation information;
        information.plotArea = QRect(x, y, width, height);
        information.xMin = xMin;
        information.xMax = xMax;
        information.xPixelsPerUnit = width / (xMax - xMin);
        information.raceMilestoneArea.area = strip;
        if (!box.isNull()) {
            LinePlotDrawing::RaceMilestonUIElement element;
            element.rect = box;
            element.fullRect = box;
            element.info.startX = boxStart;
            element.info.endX = boxEnd;
            information.raceMilestoneArea.elements.append(element);
        }
        return QVariant::fromValue(information);
    }

    // A fresh leaf pane, a line plot of the channels given.
    Q_INVOKABLE PlotPresenter *freshPane(const QList<int> &channels)
    {
        m_pane = std::make_unique<PlotPresenter>();
        QJSEngine::setObjectOwnership(m_pane.get(), QJSEngine::CppOwnership);
        for (int id : channels)
            m_pane->addChannel(id);
        return m_pane.get();
    }

    // The calls the presenter queued for the model under `slot`, their arguments as lists.
    Q_INVOKABLE QVariantList modelCalls(const QString &slot) const
    {
        QVariantList out;
        const auto calls = m_model->callsTo(slot);
        for (const auto &call : calls)
            out.append(QVariant(call.args));
        return out;
    }

    void release()
    {
        m_pane.reset();
        m_presenter.reset();
        m_model.reset();
    }

private:
    static void deliver() { QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall); }

    std::unique_ptr<RecordingOpenLogsModel> m_model;
    std::unique_ptr<LogsDataPresenter> m_presenter;
    std::unique_ptr<PlotPresenter> m_pane;
};

class LinePlotViewsSetup : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable()
    {
        QStandardPaths::setTestModeEnabled(true);
        registerLinePlotTypes();
        registerLogsDataPresenter();
        registerPlotPresenter();
        registerPlotChannelSettingsMetaTypes();
        registerOpenLogsMetaTypes();
        m_fixture = std::make_unique<LinePlotViewFixture>();
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/modules"));
        engine->rootContext()->setContextProperty(QStringLiteral("fixtures"), m_fixture.get());
    }
    void cleanupTestCase() { m_fixture->release(); }

private:
    std::unique_ptr<LinePlotViewFixture> m_fixture;
};

int main(int argc, char **argv)
{
    // The software scene graph: the tests look at items, not at what a GPU would draw.
    qputenv("QT_QUICK_BACKEND", "software");
    QTEST_SET_MAIN_SOURCE_PATH
    LinePlotViewsSetup setup;
    return quick_test_main_with_setup(argc, argv, "tst_lineplotviews", QUICK_TEST_SOURCE_DIR,
                                      &setup);
}

#include "tst_lineplotviews.moc"
