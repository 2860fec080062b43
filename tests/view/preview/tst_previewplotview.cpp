// The preview strip's QML wrapper in Qt Quick Test: its selection bar's hit test, edge and
// middle drags and lap selection, on the real logs presenter fed through the signals of a
// recording stand-in for the open-logs model.
#include "preview/previewplot.h"

#include "../lineplot/lineplottestsupport.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlPropertyMap>
#include <QtQuickTest>

using namespace LinePlotTest;

// What the QML tests reach: a 100-second log (1e6 x units a second) with the speed's preview
// over a reference lap, three lap milestones, and the visible window.
class PreviewViewFixture : public QObject
{
    Q_OBJECT

public:
    PreviewViewFixture()
    {
        Q_EMIT m_presenter.model->logOpenChanged(true);
        deliverQueuedCalls();
        m_presenter.showLaps(0);
        m_presenter.setPreviews(
            {{TorvakId(1),
              {{referenceLap, plottest::barPerPoint({{0, 10}, {50e6, 80}, {100e6, 30}})}}}});
        m_presenter.setMilestones(
            {lapMilestone(1, 0, 30e6), lapMilestone(2, 30e6, 70e6), lapMilestone(3, 70e6, 100e6)});
    }

    LogsDataPresenter *presenter() const { return m_presenter.presenter.get(); }

    // Sets the visible window as a user action does.
    Q_INVOKABLE void setWindow(double left, double right)
    {
        m_presenter.presenter->setVisibleWindowLeftAndRight(left, right);
    }
    // The model's answer to the last window request: the window's bars have arrived.
    Q_INVOKABLE void answer()
    {
        m_presenter.showWindow(m_presenter.presenter->navigationLeftX(),
                               m_presenter.presenter->navigationRightX());
    }
    Q_INVOKABLE double left() const { return m_presenter.presenter->navigationLeftX(); }
    Q_INVOKABLE double right() const { return m_presenter.presenter->navigationRightX(); }

private:
    PresenterFixture m_presenter;
};

class Setup : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable()
    {
        registerPreviewPlotTypes();
        m_fixture = std::make_unique<PreviewViewFixture>();
        m_layout = std::make_unique<QQmlPropertyMap>();
        m_layout->insert(QStringLiteral("previewChannelId"), 1);
        m_layout->insert(QStringLiteral("showLaps"), true);
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/modules"));
        QQmlContext *context = engine->rootContext();
        context->setContextProperty(QStringLiteral("logsDataPresenter"), m_fixture->presenter());
        context->setContextProperty(QStringLiteral("layoutPresenter"), m_layout.get());
        context->setContextProperty(QStringLiteral("fixture"), m_fixture.get());
    }
    void cleanupTestCase()
    {
        m_layout.reset();
        m_fixture.reset();
    }

private:
    std::unique_ptr<PreviewViewFixture> m_fixture;
    std::unique_ptr<QQmlPropertyMap> m_layout;
};

QUICK_TEST_MAIN_WITH_SETUP(tst_previewplotview, Setup)
#include "tst_previewplotview.moc"
