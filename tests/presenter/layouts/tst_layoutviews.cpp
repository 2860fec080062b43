// The data view, the tab bar and the pane view of qml/view over a real layout presenter and its
// page files, in Qt Quick Test.

#include "layoutfixture.h"

#include "pages/pagepresenter.h"

#include <QFileInfo>
#include <QJSEngine>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

using namespace LayoutFixture;

// What the QML tests reach: a window layout made afresh for each test over the pages A, B and C
// (one pane each) and any further pages a test names, and the page files as they are on disk.
class LayoutViewFixture : public QObject
{
    Q_OBJECT

public:
    Q_INVOKABLE LayoutPresenter *freshLayout(const QStringList &morePages = {})
    {
        m_layout.reset();
        m_environment.reset();
        m_environment = std::make_unique<Environment>();
        for (const char *name : {"A", "B", "C"})
            writePage(QLatin1String(name), leaf({{1}}));
        for (const QString &name : morePages)
            writePage(name, leaf({{2}}));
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

    Q_INVOKABLE QString pagePath(const QString &name) const
    {
        return pagesFolder() + QLatin1Char('/') + name + QStringLiteral(".qlp");
    }

    // The names of the page files in the page folder, in name order.
    Q_INVOKABLE QStringList pageNames() const
    {
        QStringList names =
            QDir(pagesFolder()).entryList({QStringLiteral("*.qlp")}, QDir::Files, QDir::Name);
        for (QString &name : names)
            name.chop(4);
        return names;
    }

    // A folder outside the page folder, as the import and export dialogs reach, emptied for
    // each test.
    Q_INVOKABLE QString outsideFolder()
    {
        m_outside = std::make_unique<QTemporaryDir>();
        return m_outside->path();
    }

    Q_INVOKABLE bool fileExists(const QString &path) const { return QFileInfo(path).isFile(); }
    Q_INVOKABLE QString fileText(const QString &path) const
    {
        return QString::fromUtf8(readFile(path));
    }
    Q_INVOKABLE bool writeText(const QString &path, const QString &text) const
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0;
    }

    // Copies a page file to `path`.
    Q_INVOKABLE bool copyPage(const QString &name, const QString &path) const
    {
        return QFile::copy(pagePath(name), path);
    }

    void release()
    {
        m_outside.reset();
        m_layout.reset();
        m_environment.reset();
    }

private:
    SettingsPresenter m_settings;
    std::unique_ptr<Environment> m_environment;
    std::unique_ptr<LayoutPresenter> m_layout;
    std::unique_ptr<QTemporaryDir> m_outside;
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
        engine->addImportPath(QStringLiteral("qrc:/modules"));
    }
    void cleanupTestCase() { m_fixture->release(); }

private:
    std::unique_ptr<LayoutViewFixture> m_fixture;
};

QUICK_TEST_MAIN_WITH_SETUP(tst_layoutviews, LayoutViewsSetup)
#include "tst_layoutviews.moc"
