// The data view, the tab bar and the pane view of qml/view over a real layout presenter and its
// page files, in Qt Quick Test.

#include "layoutfixture.h"

#include "pages/pagepresenter.h"

#include <QJSEngine>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

using namespace LayoutFixture;

// What the QML tests reach: a window layout made afresh for each test over the pages A, B and C
// (one pane each), and the page files as they are on disk.
class LayoutViewFixture : public QObject
{
    Q_OBJECT

public:
    Q_INVOKABLE LayoutPresenter *freshLayout()
    {
        m_layout.reset();
        m_environment.reset();
        m_environment = std::make_unique<Environment>();
        for (const char *name : {"A", "B", "C"})
            writePage(QLatin1String(name), leaf({{1}}));
        m_layout = std::make_unique<LayoutPresenter>(&m_settings);
        QJSEngine::setObjectOwnership(m_layout.get(), QJSEngine::CppOwnership);
        return m_layout.get();
    }

    // The page file of a page, parsed.
    Q_INVOKABLE QVariantMap pageFile(const QString &name) const
    {
        return QJsonDocument::fromJson(
                   readFile(pagesFolder() + QLatin1Char('/') + name + QStringLiteral(".qlp")))
            .object()
            .toVariantMap();
    }

    void release()
    {
        m_layout.reset();
        m_environment.reset();
    }

private:
    SettingsPresenter m_settings;
    std::unique_ptr<Environment> m_environment;
    std::unique_ptr<LayoutPresenter> m_layout;
};

class LayoutViewsSetup : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable()
    {
        QStandardPaths::setTestModeEnabled(true);
        m_fixture = std::make_unique<LayoutViewFixture>();
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->rootContext()->setContextProperty(QStringLiteral("fixtures"), m_fixture.get());
    }
    void cleanupTestCase() { m_fixture->release(); }

private:
    std::unique_ptr<LayoutViewFixture> m_fixture;
};

QUICK_TEST_MAIN_WITH_SETUP(tst_layoutviews, LayoutViewsSetup)
#include "tst_layoutviews.moc"
