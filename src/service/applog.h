#pragma once

#include <QString>
#include <QtGlobal>

// The application log: every Qt message of the running application, from any thread, appended
// as one line to "app.log" in the application-data folder, with the previous run's file kept
// as "app.log.old". Messages are passed on to the handler that was installed before.
namespace AppLog {

// The installed message handler: writes one line and passes the message on.
void fileMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

// Discards every message. A command-line client that shares its parent's console installs it
// so that only its reply is printed; `install` takes it out again.
void silentMessageHandler(QtMsgType type, const QMessageLogContext &context,
                          const QString &message);

// Moves a previous "app.log" in `folder` aside, opens a new one (creating the folder),
// installs `fileMessageHandler` and logs the start line. When the log cannot be opened the
// messages still reach the previous handler. Returns the handler messages are passed on to:
// Qt's default handler when the silent one was installed.
//
// Calling it again starts a new file and keeps passing messages to the same handler.
QtMessageHandler install(const QString &folder);

// `install` on the writable application-data folder.
QtMessageHandler install();

} // namespace AppLog
