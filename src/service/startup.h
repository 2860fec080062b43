#pragma once

#include <QString>
#include <QStringList>

class QApplication;

// The parts of start-up that run before and right after the application object exists.
namespace Startup {

// Version of the application, written to the log and shown in the title.
inline constexpr char applicationVersion[] = QUINTREL_VERSION;

// Scene-graph variables the windows need. A value already in the environment wins, so a
// user or a test run can choose another back end (offscreen, software).
void setSceneGraphEnvironment();

// Fonts, the monospace substitution and the application font.
void loadApplicationFonts();

// The dark colours and the control style every control of the windows draws with: legible on
// a laptop in daylight beside the black plots. Call before the first QML engine.
void setApplicationPalette();

// Organisation and application names and version: they decide where settings and the
// application-data folder live.
void setApplicationIdentity();

// The file to open at start-up: the value of "open", else of "replace", else the first
// positional argument, else empty.
QString startUpFile(const QString &open, const QString &replace, const QStringList &positional);

} // namespace Startup
