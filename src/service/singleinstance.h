#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QCommandLineParser;
class QLocalServer;
class QLocalSocket;
class QLockFile;

// One running Quintrel per user. The instance serves a local socket in the folder "Quintrel" of
// the user's runtime folder, which only the user may enter; a lock file next to it tells which
// process is the instance. A later start sends the instance one command of its command line,
// prints the reply and ends.
//
// Protocol: one request per connection, a UTF-8 line ended by "\n"; the reply is zero or more
// lines ended by "\n", then the line "END\n", after which the instance closes the connection.
namespace SingleInstance {

// The folder holding the socket and the lock, created owner-only (mode 0700) if needed. Empty
// when the system has no runtime folder.
QString folder();

// The socket the instance listens on; empty as `folder`.
QString socketPath();

// The lock file whose holder is the instance; empty as `folder`.
QString lockPath();

// The decision a start takes right after parsing its command line. When an instance answers,
// sends it the request of `parser` (CommandLine::clientRequest), prints what it replies and
// returns the exit code (0). Returns nothing when this process is to become the instance; it
// then holds the lock until an InstanceServer takes it over, so no other start can become the
// instance in between.
//
// A start finding no instance is not delayed: a missing socket fails at once. When the lock
// is held by a live process that does not accept the connection (it is still starting or
// is busy), the start keeps trying for a few seconds; if the instance still cannot be reached,
// it says so on standard error and returns 1 instead of becoming a second instance.
std::optional<int> runAsClientIfInstanceRuns(const QCommandLineParser &parser);

// What a client prints for the raw bytes of a reply: nothing when nothing came back, else a
// line feed and the reply without any of its "END\n".
QByteArray clientOutput(const QByteArray &reply);

} // namespace SingleInstance

// What the running application does for the commands of the protocol. The server knows
// nothing of logs or windows; every member must be set.
struct InstanceActions
{
    // "LIST_LOGS": the paths of the open logs, in the order the application lists them.
    std::function<QStringList()> openLogPaths;
    // "LIST_LOG": the path of the reference log, empty when there is none.
    std::function<QString()> referenceLogPath;
    // "CLOSE_LOGS" and the first step of "REPLACE": closes every open log.
    std::function<void()> closeLogs;
    // "OPEN" and "REPLACE": opens the log at the path. It runs from the event loop after the
    // reply has been sent, so that a slow open never keeps the client waiting.
    std::function<void(const QString &path)> openLog;
    // "FOCUS" and the "_FOCUS" commands: brings every window to the front.
    std::function<void()> focusWindows;
};

// The instance's side of the protocol: listens on SingleInstance::socketPath and answers
// each connection on the thread it lives on (the GUI thread).
//
// Requests: "LIST_LOGS", "LIST_LOG", "CLOSE_LOGS", "FOCUS", and "OPEN\t", "OPEN_FOCUS\t",
// "REPLACE\t", "REPLACE_FOCUS\t" each followed by a path; blanks, tabs and line breaks around
// the request do not count. Anything else, a request longer than 64 KiB or one that does not
// end within 5 seconds is answered "ERROR: unknown command".
class InstanceServer : public QObject
{
    Q_OBJECT

public:
    explicit InstanceServer(InstanceActions actions, QObject *parent = nullptr);
    ~InstanceServer() override;

    // Becomes the instance: takes the lock (or the one runAsClientIfInstanceRuns kept), only
    // then removes a socket left behind by an instance that ended abnormally, and listens for
    // connections of this user only. Returns false, leaving everything as it is, when another
    // live process holds the lock; returns false also when listening fails, but keeps the lock
    // then, since this process is the instance even if it cannot take commands.
    bool listen();

    bool isListening() const;

    // Takes no more connections and removes the socket, but keeps the lock until the server is
    // destroyed: for an instance whose event loop has ended and that can no longer answer. A
    // start coming then finds nothing to talk to and waits for the lock instead of waiting for
    // a reply that never comes.
    void stopListening();

private:
    void acceptConnections();
    void readRequest(QLocalSocket *socket);
    QString execute(const QString &request);
    void reply(QLocalSocket *socket, const QString &body);

    InstanceActions m_actions;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};
