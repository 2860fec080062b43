#include "service/singleinstance.h"

#include "platform/console.h"
#include "service/commandline.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QtDebug>

#include <cstdio>

namespace {

// A live instance accepts at once; the limit only matters when its listen queue is full.
constexpr int connectTimeoutMs = 500;
// Sending the request and receiving the whole reply, for one client run.
constexpr int replyTimeoutMs = 5000;
// How long a start keeps trying to reach an instance that holds the lock but does not accept
// connections: one still starting up (between taking the lock and listening) gets there in
// well under a second, a busy one may take longer.
constexpr int unreachableInstancePatienceMs = 5000;
constexpr unsigned long retryPauseMs = 100;
// The instance answers a request only once its line is complete; a longer line, or one that
// does not end in time, is refused instead of being buffered without limit.
constexpr qint64 maxRequestBytes = 64 * 1024;
constexpr int requestTimeoutMs = 5000;

const QString unknownCommandBody = QStringLiteral("ERROR: unknown command\n");
const QString okBody = QStringLiteral("OK\n");

enum class LockResult { Taken, HeldByLiveProcess, Unusable };

LockResult takeLock(std::unique_ptr<QLockFile> &lock)
{
    const QString path = SingleInstance::lockPath();
    if (path.isEmpty())
        return LockResult::Unusable;
    auto candidate = std::make_unique<QLockFile>(path);
    // An instance runs for hours, so the lock's age says nothing; it is stale only when the
    // process that took it is gone, which QLockFile checks by itself.
    candidate->setStaleLockTime(0);
    if (candidate->tryLock(0)) {
        lock = std::move(candidate);
        return LockResult::Taken;
    }
    return candidate->error() == QLockFile::LockFailedError ? LockResult::HeldByLiveProcess
                                                            : LockResult::Unusable;
}

// The lock a start took when it found no instance, until its InstanceServer takes it over.
std::unique_ptr<QLockFile> &keptLock()
{
    static std::unique_ptr<QLockFile> lock;
    return lock;
}

int runClient(QLocalSocket &socket, const QString &request)
{
    const QDeadlineTimer deadline(replyTimeoutMs);
    socket.write(request.toUtf8() + '\n');
    socket.flush();
    while (socket.bytesToWrite() > 0 && !deadline.hasExpired() &&
           socket.waitForBytesWritten(int(deadline.remainingTime()))) {
    }

    // The reply may come in several pieces; it is complete with its "END\n" or when the
    // instance closes the connection.
    QByteArray reply;
    for (;;) {
        reply += socket.readAll();
        if (reply.contains("END\n") || socket.state() != QLocalSocket::ConnectedState ||
            deadline.hasExpired())
            break;
        if (!socket.waitForReadyRead(int(deadline.remainingTime()))) {
            reply += socket.readAll();
            break;
        }
    }

    const QByteArray output = SingleInstance::clientOutput(reply);
    std::fwrite(output.constData(), 1, size_t(output.size()), stdout);
    std::fflush(stdout);
    socket.disconnectFromServer();
    platform::Console::pushEnter();
    return 0;
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

QString trimBlanks(const QString &text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

namespace SingleInstance {

QString folder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        return {};
    const QString path = runtime + QStringLiteral("/Quintrel");
    constexpr QFileDevice::Permissions ownerOnly =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    // Created owner-only from the start, and an older folder is made so: the socket and the
    // lock must be out of reach of other users even if the runtime folder is not.
    if (!QDir().mkdir(path, ownerOnly) && !QFileInfo(path).isDir())
        return {};
    QFile::setPermissions(path, ownerOnly);
    return path;
}

QString socketPath()
{
    const QString dir = folder();
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/socket");
}

QString lockPath()
{
    const QString dir = folder();
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/instance.lock");
}

std::optional<int> runAsClientIfInstanceRuns(const QCommandLineParser &parser)
{
    const QString path = socketPath();
    if (path.isEmpty())
        return std::nullopt;
    const QDeadlineTimer patience(unreachableInstancePatienceMs);
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (socket.waitForConnected(connectTimeoutMs))
            return runClient(socket, CommandLine::clientRequest(parser));

        std::unique_ptr<QLockFile> lock;
        switch (takeLock(lock)) {
        case LockResult::Taken:
            keptLock() = std::move(lock);
            return std::nullopt;
        case LockResult::Unusable:
            // Without a usable lock there is no protocol at all; the start still runs as the
            // application, which then takes no commands.
            return std::nullopt;
        case LockResult::HeldByLiveProcess:
            break;
        }
        if (patience.hasExpired()) {
            std::fputs("Quintrel is already running but does not answer.\n", stderr);
            std::fflush(stderr);
            return 1;
        }
        QThread::msleep(retryPauseMs);
    }
}

QByteArray clientOutput(const QByteArray &reply)
{
    if (reply.isEmpty())
        return {};
    QByteArray text = reply;
    text.replace("END\n", "");
    return '\n' + text;
}

} // namespace SingleInstance

InstanceServer::InstanceServer(InstanceActions actions, QObject *parent)
    : QObject(parent), m_actions(std::move(actions)), m_server(new QLocalServer(this))
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &InstanceServer::acceptConnections);
}

InstanceServer::~InstanceServer()
{
    // The socket goes before the lock, so that a start that takes the lock next never
    // finds this instance still listening.
    m_server->close();
}

bool InstanceServer::listen()
{
    if (m_server->isListening())
        return true;
    if (!m_lock) {
        std::unique_ptr<QLockFile> &kept = keptLock();
        if (kept && kept->fileName() == SingleInstance::lockPath())
            m_lock = std::move(kept);
        else if (takeLock(m_lock) != LockResult::Taken)
            return false;
    }
    // Only the lock holder gets here, so a socket in place belongs to an instance that ended
    // without cleaning up, never to a live one.
    const QString path = SingleInstance::socketPath();
    QLocalServer::removeServer(path);
    if (!m_server->listen(path)) {
        qWarning().noquote() << "Cannot listen for commands on" << path << ":"
                             << m_server->errorString();
        return false;
    }
    return true;
}

bool InstanceServer::isListening() const
{
    return m_server->isListening();
}

void InstanceServer::stopListening()
{
    m_server->close();
}

void InstanceServer::acceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // Unread bytes beyond the limit stay with the system rather than in memory.
        socket->setReadBufferSize(maxRequestBytes);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
        auto *timeout = new QTimer(socket);
        timeout->setSingleShot(true);
        connect(timeout, &QTimer::timeout, this,
                [this, socket] { reply(socket, unknownCommandBody); });
        timeout->start(requestTimeoutMs);
    }
}

void InstanceServer::readRequest(QLocalSocket *socket)
{
    // The bytes stay in the socket's buffer until the line is complete, which may take
    // several reads.
    const QByteArray pending = socket->peek(maxRequestBytes);
    qsizetype begin = 0;
    while (begin < pending.size() && isBlank(QLatin1Char(pending.at(begin))))
        ++begin;
    const qsizetype end = pending.indexOf('\n', begin);
    if (end < 0) {
        if (pending.size() >= maxRequestBytes)
            reply(socket, unknownCommandBody);
        return;
    }
    reply(socket, execute(trimBlanks(QString::fromUtf8(pending.mid(begin, end - begin)))));
}

QString InstanceServer::execute(const QString &request)
{
    if (request == QLatin1String("LIST_LOGS")) {
        QString body;
        for (const QString &path : m_actions.openLogPaths())
            body += path + QLatin1Char('\n');
        return body.isEmpty() ? QStringLiteral("(no logs loaded)\n") : body;
    }
    if (request == QLatin1String("LIST_LOG")) {
        const QString path = m_actions.referenceLogPath();
        return path.isEmpty() ? QStringLiteral("(no log open)\n") : path + QLatin1Char('\n');
    }
    if (request == QLatin1String("CLOSE_LOGS")) {
        m_actions.closeLogs();
        return okBody;
    }
    if (request == QLatin1String("FOCUS")) {
        m_actions.focusWindows();
        return okBody;
    }

    struct PathCommand
    {
        QLatin1String prefix;
        bool closeFirst;
        bool focus;
    };
    static const PathCommand pathCommands[] = {
        {QLatin1String("OPEN\t"), false, false},
        {QLatin1String("OPEN_FOCUS\t"), false, true},
        {QLatin1String("REPLACE\t"), true, false},
        {QLatin1String("REPLACE_FOCUS\t"), true, true},
    };
    for (const PathCommand &command : pathCommands) {
        if (!request.startsWith(command.prefix))
            continue;
        // The prefix ends in a tab, which trimming would have removed from a request without
        // a path, so the path is never empty here.
        const QString path = request.mid(command.prefix.size());
        if (command.closeFirst)
            m_actions.closeLogs();
        QMetaObject::invokeMethod(
            this, [this, path] { m_actions.openLog(path); }, Qt::QueuedConnection);
        if (command.focus)
            m_actions.focusWindows();
        return okBody;
    }
    return unknownCommandBody;
}

void InstanceServer::reply(QLocalSocket *socket, const QString &body)
{
    // One reply per connection: later data and the request timer no longer count.
    disconnect(socket, nullptr, this, nullptr);
    if (auto *timeout = socket->findChild<QTimer *>(QString(), Qt::FindDirectChildrenOnly))
        timeout->stop();
    socket->write((body + QStringLiteral("END\n")).toUtf8());
    socket->flush();
    // Closes once everything is written; `disconnected` then deletes the socket.
    socket->disconnectFromServer();
}
