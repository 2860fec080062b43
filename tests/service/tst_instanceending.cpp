// The running application as it ends: the program's own entry point, started on a generated
// session, is quit while another start of the program comes to it. The event loop has stopped,
// so the ending instance can no longer answer; a start that still reached it would take it for
// a live instance, wait for a reply that never comes and end without doing anything, and the
// file it was asked to open would be lost. The ending instance must stop taking connections
// before it tears down its windows and models.

#include "logs/logsdatapresenter.h"
#include "panetestsupport.h"
#include "service/entrypoint.h"
#include "service/singleinstance.h"
#include "service/startup.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

using namespace PaneTestSupport;

namespace {

// What a start that sends "FOCUS" to the instance's socket meets.
enum class Outcome { NotRun, Refused, Replied, ClosedWithoutReply, NoReplyInTime };

const char *name(Outcome outcome)
{
    switch (outcome) {
    case Outcome::NotRun:
        return "not run";
    case Outcome::Refused:
        return "refused";
    case Outcome::Replied:
        return "replied";
    case Outcome::ClosedWithoutReply:
        return "closed without a reply";
    case Outcome::NoReplyInTime:
        return "no reply within 5 s";
    }
    return "?";
}

// A client without Qt, in a process of its own (only calls a forked child of a threaded process
// may make): it runs while the application object is being destroyed.
Outcome sendFocus(const QByteArray &socketPath)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (socketPath.isEmpty() || size_t(socketPath.size()) >= sizeof address.sun_path)
        return Outcome::NotRun;
    std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Outcome::NotRun;
    Outcome outcome = Outcome::NoReplyInTime;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        outcome = Outcome::Refused;
    } else {
        const char request[] = "FOCUS\n";
        if (::send(fd, request, sizeof request - 1, MSG_NOSIGNAL) < 0) {
            outcome = Outcome::ClosedWithoutReply;
        } else {
            pollfd waiting = {fd, POLLIN, 0};
            if (::poll(&waiting, 1, 5000) > 0) {
                char byte = 0;
                outcome =
                    ::recv(fd, &byte, 1, 0) > 0 ? Outcome::Replied : Outcome::ClosedWithoutReply;
            }
        }
    }
    ::close(fd);
    return outcome;
}

} // namespace

int main(int, char **argv)
{
    QTemporaryDir home;
    if (!usePrivateHome(home.path(), QStringLiteral(QUINTREL_CHANNELS_DB)))
        qFatal("No private home with the channel database");
    Startup::setApplicationIdentity();
    QTemporaryDir sessions;

    Outcome outcome = Outcome::NotRun;
    pid_t secondStart = -1;
    QElapsedTimer ending;
    bool opened = false;

    QByteArray program(argv[0]);
    char *arguments[] = {program.data(), nullptr};
    const int exitCode = runQuintrel(1, arguments, [&](Application &app) {
        // Whatever happens here, the program's own event loop ends as soon as it starts; a quit
        // posted now would be spent while the session loads.
        const auto quitOnceRunning = qScopeGuard(
            [] { QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit); });
        const QString session = writeSessionWithTrack(sessions.path(), 300);
        if (session.isEmpty())
            return;
        app.logsDataPresenter()->openFile(session);
        opened = QTest::qWaitFor(
            [&] {
                return app.openLogPaths() == QStringList{session} &&
                       !app.logsDataPresenter()->loadingOrClosing();
            },
            60000);
        if (!opened)
            return;
        // Connected after the instance's own handlers, as a start that comes once the
        // engineer has quit.
        const QByteArray socketPath = QFile::encodeName(SingleInstance::socketPath());
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                         [&, socketPath] {
                             ending.start();
                             secondStart = ::fork();
                             if (secondStart == 0)
                                 ::_exit(int(sendFocus(socketPath)));
                         });
    });
    const qint64 endingMs = ending.isValid() ? ending.elapsed() : -1;
    int status = 0;
    if (secondStart > 0 && ::waitpid(secondStart, &status, 0) == secondStart && WIFEXITED(status))
        outcome = Outcome(WEXITSTATUS(status));

    std::fprintf(stderr, "session opened: %s; ending took %lld ms; a start meanwhile: %s\n",
                 opened ? "yes" : "no", static_cast<long long>(endingMs), name(outcome));
    if (!opened || exitCode != 0)
        return 1;
    // Refused: the start waits for the ending instance's lock and then runs as the instance.
    return outcome == Outcome::Refused || outcome == Outcome::Replied ? 0 : 1;
}
