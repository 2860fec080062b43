#include "service/startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <QQuickStyle>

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

void setApplicationPalette()
{
    QPalette palette;
    const QColor text(0xe6, 0xe6, 0xe6);
    const QColor dimmed(0x8a, 0x8a, 0x8a);
    palette.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, QColor(0x16, 0x16, 0x16));
    palette.setColor(QPalette::AlternateBase, QColor(0x22, 0x22, 0x22));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x2b, 0x2b, 0x2b));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Light, QColor(0x3a, 0x3a, 0x3a));
    palette.setColor(QPalette::Midlight, QColor(0x33, 0x33, 0x33));
    palette.setColor(QPalette::Mid, QColor(0x2a, 0x2a, 0x2a));
    palette.setColor(QPalette::Dark, QColor(0x10, 0x10, 0x10));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Highlight, QColor(0x2e, 0x7d, 0xd7));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, QColor(0x2b, 0x2b, 0x2b));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, dimmed);
    palette.setColor(QPalette::Link, QColor(0x5a, 0xa0, 0xf0));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, dimmed);
    QGuiApplication::setPalette(palette);
    // Fusion on every platform, so the look is the same everywhere, with the few controls it
    // draws invisibly in these colours replaced. Its files lie on every engine's import path.
    QQuickStyle::setStyle(QStringLiteral("Torvak.Theme"));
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
