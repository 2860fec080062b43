#include "support/testenvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include <filesystem>
#include <system_error>

namespace {

class PrivateHome
{
public:
    PrivateHome()
    {
        QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/quintrel-test-home-XXXXXX"));
        // Running on in the user's home is what this exists to prevent.
        if (!folder.isValid())
            qFatal("No private home for the test: %s", qPrintable(folder.errorString()));
        folder.setAutoRemove(false);
        m_path = folder.path();
        m_removal = std::filesystem::path(QFile::encodeName(m_path).toStdString());

        const QDir home(m_path);
        const auto point = [&home](const char *variable, const QString &relative) {
            home.mkpath(relative);
            qputenv(variable, QFile::encodeName(home.filePath(relative)));
        };
        qputenv("HOME", QFile::encodeName(m_path));
        point("XDG_DATA_HOME", QStringLiteral(".local/share"));
        point("XDG_STATE_HOME", QStringLiteral(".local/state"));
        point("XDG_CONFIG_HOME", QStringLiteral(".config"));
        point("XDG_CACHE_HOME", QStringLiteral(".cache"));
        // Qt turns down a runtime folder that others can enter.
        point("XDG_RUNTIME_DIR", QStringLiteral("runtime"));
        QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    ~PrivateHome()
    {
        // Not through Qt: this runs after main, when Qt's own globals may already be gone.
        std::error_code ignored;
        std::filesystem::remove_all(m_removal, ignored);
    }

    PrivateHome(const PrivateHome &) = delete;
    PrivateHome &operator=(const PrivateHome &) = delete;

    const QString &path() const { return m_path; }

private:
    QString m_path;
    std::filesystem::path m_removal;
};

const PrivateHome &privateHome()
{
    static const PrivateHome home;
    return home;
}

// Made while the program's globals are initialised, before main creates the application.
[[maybe_unused]] const PrivateHome &madeBeforeMain = privateHome();

} // namespace

namespace TestEnvironment {

QString home()
{
    return privateHome().path();
}

} // namespace TestEnvironment
