#include "service/startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

namespace Startup {

void setSceneGraphEnvironment()
{
    if (!qEnvironmentVariableIsSet("QSG_RHI_BACKEND"))
        qputenv("QSG_RHI_BACKEND", "opengl");
    if (!qEnvironmentVariableIsSet("QSG_RENDER_LOOP"))
        qputenv("QSG_RENDER_LOOP", "threaded");
}

void loadApplicationFonts()
{
    // The faces come from Debian's font packages, which fontconfig already knows by family.
    // A face that is bundled as a resource is added from there; a face that is neither
    // bundled nor installed falls back quietly to the nearest family Qt finds.
    static const char *const faces[] = {
        "MaterialIconsOutlined-Regular.otf",
        "MaterialSymbolsOutlined.ttf",
        "Exo2-VariableFont_wght.ttf",
        "Exo2-Italic-VariableFont_wght.ttf",
        "Inconsolata-VariableFont_wdth,wght.ttf",
        "Inter-VariableFont_opsz,wght.ttf",
        "Inter-Italic-VariableFont_opsz,wght.ttf",
        "JetBrainsMono-VariableFont_wght.ttf",
        "JetBrainsMono-Italic-VariableFont_wght.ttf",
    };
    for (const char *face : faces) {
        const QString path = QStringLiteral(":/fonts/") + QLatin1String(face);
        if (QFile::exists(path))
            QFontDatabase::addApplicationFont(path);
    }
    QFont::insertSubstitution(QStringLiteral("monospace"), QStringLiteral("Inconsolata"));
    QFont font(QStringLiteral("Inter"));
    font.setItalic(false);
    font.setPixelSize(13);
    QGuiApplication::setFont(font);
}

void setApplicationIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Torvak"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("torvak.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Quintrel"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(applicationVersion));
}

QString startUpFile(const QString &open, const QString &replace, const QStringList &positional)
{
    if (!open.isEmpty())
        return open;
    if (!replace.isEmpty())
        return replace;
    return positional.value(0);
}

} // namespace Startup
