// quintrel-channeldb: builds the channel database from its SQL source and writes the QML id
// constants that go with it.
//
//   quintrel-channeldb [--database <channels.db>] [--qml <TorvakIds.qml>] <channels.sql>

#include "channeldb/sqlscript.h"
#include "channeldb/torvakidsqml.h"
#include "channels/channeldatabase.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

#include "qtutil/savefile.h"
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

// Returns the exit code as well, so main can report and leave in one statement.
int fail(const QString &message)
{
    std::fprintf(stderr, "quintrel-channeldb: %s\n", qPrintable(message));
    return 1;
}

// Runs the script into a new database file at `path`, in one transaction.
bool buildDatabase(const QString &scriptPath, const QString &path, QString &error)
{
    // Returns false with the reason in `error`. The file at `path` may then exist half made, so
    // the caller must not use it.
    QFile file(scriptPath);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: %2").arg(scriptPath, file.errorString());
        return false;
    }
    // The whole script is split before a database is opened, and each statement keeps its starting
    // line for the messages below.
    const QList<SqlStatement> statements = splitSqlScript(QString::fromUtf8(file.readAll()));

    const QString connection = QStringLiteral("channeldb");
    bool ok = true;
    {
        // The inner block ends the life of `db` and of the queries before removeDatabase below: Qt
        // requires that nothing still uses a connection when it is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        if (!db.open()) {
            error = QStringLiteral("cannot create %1: %2").arg(path, db.lastError().text());
            ok = false;
        }
        // With one transaction, SQLite syncs to disk once instead of after each statement, and
        // nothing is kept unless all of them succeed.
        if (ok)
            db.transaction();
        // Stops at the first failure, so `error` describes the statement that caused it. If the
        // database did not open, none is run.
        for (const SqlStatement &statement : statements) {
            if (!ok)
                break;
            QSqlQuery query(db);
            if (!query.exec(statement.text)) {
                // Gives the usual file:line: message form, for example channels.sql:42: followed
                // by the database's own text.
                error = QStringLiteral("%1:%2: %3")
                            .arg(scriptPath)
                            .arg(statement.line)
                            .arg(query.lastError().text());
                ok = false;
            }
        }
        // After a failed statement there is no commit, and closing the connection discards the
        // open transaction.
        if (ok && !db.commit()) {
            error = QStringLiteral("cannot write %1: %2").arg(path, db.lastError().text());
            ok = false;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Builds channels.db from its SQL source and the QML id constants."));
    parser.addHelpOption();
    const QCommandLineOption databaseOption(QStringLiteral("database"),
                                            QStringLiteral("Write the database to <file>."),
                                            QStringLiteral("file"));
    const QCommandLineOption qmlOption(QStringLiteral("qml"),
                                       QStringLiteral("Write the QML id constants to <file>."),
                                       QStringLiteral("file"));
    parser.addOption(databaseOption);
    parser.addOption(qmlOption);
    parser.addPositionalArgument(QStringLiteral("script"), QStringLiteral("The SQL source."));
    // Handles --help and unknown options itself by ending the program, so the code below sees only
    // valid options.
    parser.process(app);
    if (parser.positionalArguments().size() != 1)
        return fail(QStringLiteral("expects one SQL script"));

    // Built aside and moved into place at the end, so a failed run never leaves a partial
    // database where the build would take it for a finished one.
    QTemporaryDir work;
    if (!work.isValid())
        return fail(QStringLiteral("cannot make a working folder: %1").arg(work.errorString()));
    const QString built = work.filePath(QStringLiteral("channels.db"));
    QString error;
    // Runs even when neither output is asked for; the call then just checks that the script
    // executes.
    if (!buildDatabase(parser.positionalArguments().constFirst(), built, error))
        return fail(error);

    if (parser.isSet(qmlOption)) {
        // The constants come from the database just built, not from the script, so both outputs
        // describe the same contents.
        const std::optional<ChannelDatabaseContents> contents = readChannelDatabase(built);
        if (!contents)
            return fail(QStringLiteral("cannot read back the database"));
        QString qml;
        if (!torvakIdsQml(*contents, qml, error))
            return fail(error);
        // QSaveFile writes to a temporary file until it is committed, so an error before that
        // leaves an existing file as it was.
        QSaveFile out(parser.value(qmlOption));
        if (!out.open(QIODevice::WriteOnly) || out.write(qml.toUtf8()) < 0 ||
            !qtutil::commitSaveFile(out))
            return fail(
                QStringLiteral("cannot write %1: %2").arg(out.fileName(), out.errorString()));
    }

    // Comes after the constants: if those cannot be made or written, the target database is not
    // touched.
    if (parser.isSet(databaseOption)) {
        const std::filesystem::path target = parser.value(databaseOption).toStdString();
        std::error_code ec;
        std::filesystem::create_directories(target.parent_path(), ec);
        // rename() replaces the target in one step; across file systems copy next to it first.
        const std::filesystem::path staged = target.string() + ".tmp";
        // The call sets `ec` afresh, so a folder that could not be created is reported as a failed
        // copy. A staged file left by an earlier run is overwritten.
        std::filesystem::copy_file(built.toStdString(), staged,
                                   std::filesystem::copy_options::overwrite_existing, ec);
        // Skipped after a failed copy, which keeps the old database and the first error.
        if (!ec)
            std::filesystem::rename(staged, target, ec);
        if (ec)
            return fail(
                QStringLiteral("cannot write %1: %2")
                    .arg(parser.value(databaseOption), QString::fromStdString(ec.message())));
    }
    return 0;
}
