/*
 * Checks how a base address and a help id are joined into the page to open, and which combinations
 * are refused. Handlers registered with QDesktopServices send the opened addresses to a recorder,
 * so no real browser starts. Each table row builds a presenter, opens one id and compares the
 * recorder's list with the expected address, or expects a warning and an empty list. A last test
 * swaps the message handler to see under which category a refusal is logged.
 */
#include "presenter/helppresenter.h"

#include <QDesktopServices>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>

namespace {

// At namespace scope because a Qt message handler is a plain function and cannot capture a test
// object.
QStringList loggedCategories;

void recordCategory(QtMsgType, const QMessageLogContext &context, const QString &)
{
    // Copies the text, so the list does not depend on the context after the handler returns.
    loggedCategories.append(QString::fromLatin1(context.category));
}

} // namespace

// Stands in for the browser: records what the desktop services were asked to open.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

class TestHelpPresenter : public QObject
{
    Q_OBJECT

    UrlRecorder recorder;
    // Covers the refused schemes as well as the two web ones: if the presenter wrongly opened a
    // file or mail address, the recorder would see it instead of the desktop.
    const QStringList schemes{QStringLiteral("http"), QStringLiteral("https"),
                              QStringLiteral("file"), QStringLiteral("javascript"),
                              QStringLiteral("mailto")};

private Q_SLOTS:
    void initTestCase()
    {
        // The handler is looked up by name, so "open" has to be an invokable slot that takes a
        // QUrl.
        for (const QString &scheme : schemes)
            QDesktopServices::setUrlHandler(scheme, &recorder, "open");
    }

    void cleanupTestCase()
    {
        // The registration outlives the test functions, so it is removed while the recorder still
        // exists.
        for (const QString &scheme : schemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }

    // QTest runs this before each data row too, so an address opened by one row cannot satisfy the
    // next.
    void init() { recorder.opened.clear(); }

    void open_data()
    {
        QTest::addColumn<QString>("baseUrl");
        QTest::addColumn<QString>("helpId");
        // Empty when nothing may be opened.
        QTest::addColumn<QString>("expected");

        const QString docs = QStringLiteral("https://docs.torvak.example/quintrel/");
        QTest::newRow("help id appended") << docs << "functions/imu"
                                          << "https://docs.torvak.example/quintrel/functions/imu";
        QTest::newRow("another id")
            << docs << "functions/switch-logic"
            << "https://docs.torvak.example/quintrel/functions/switch-logic";
        QTest::newRow("plain http") << "http://docs.torvak.example/help/"
                                    << "functions/maths"
                                    << "http://docs.torvak.example/help/functions/maths";
        // The id is appended as it is; no slash is put between "page-" and "imu".
        QTest::newRow("base without slash") << "https://docs.torvak.example/page-"
                                            << "imu"
                                            << "https://docs.torvak.example/page-imu";
        // With no path at all, a slash is needed, or the id would run into the host name.
        QTest::newRow("base without path") << "https://docs.torvak.example"
                                           << "functions/imu"
                                           << "https://docs.torvak.example/functions/imu";
        // The id goes to the end of the path, before the query: "/h/" becomes "/h/imu" and
        // "?lang=de" follows.
        QTest::newRow("query of the base stays") << "https://docs.torvak.example/h/?lang=de"
                                                 << "imu"
                                                 << "https://docs.torvak.example/h/imu?lang=de";
        QTest::newRow("empty id opens the base") << docs << "" << docs;
        // Characters that would end the path stay in it.
        QTest::newRow("question mark and hash")
            << docs << "functions/imu?x=1#top"
            << "https://docs.torvak.example/quintrel/functions/imu%3Fx%3D1%23top";
        // The id is plain text, not already encoded: the blank becomes %20 and the percent sign
        // itself %25, so "%20" turns into "%2520".
        QTest::newRow("blank and percent") << docs << "a b%20c"
                                           << "https://docs.torvak.example/quintrel/a%20b%2520c";
        // The id stays a path below the base. Its colon is encoded, its slashes are kept.
        QTest::newRow("another address in the id")
            << docs << "https://elsewhere.example/x"
            << "https://docs.torvak.example/quintrel/https%3A//elsewhere.example/x";
        QTest::newRow("non-ASCII") << docs << "fonctions/accéléromètre"
                                   << "https://docs.torvak.example/quintrel/fonctions/"
                                      "acc%C3%A9l%C3%A9rom%C3%A8tre";
        // Only a whole segment of "." or ".." is refused; dots within a name are ordinary
        // characters.
        QTest::newRow("dots inside a name") << docs << "v1.2/imu..old"
                                            << "https://docs.torvak.example/quintrel/v1.2/imu..old";

        // Resolved, this path would climb out of /quintrel/ and end at /admin on the same host.
        QTest::newRow("dot-dot segment") << docs << "functions/../../admin"
                                         << "";
        QTest::newRow("dot segment") << docs << "./imu"
                                     << "";
        QTest::newRow("file base") << "file:///usr/share/doc/"
                                   << "imu"
                                   << "";
        QTest::newRow("script base") << "javascript:alert(1)//"
                                     << "imu"
                                     << "";
        QTest::newRow("mail base") << "mailto:help@torvak.example?subject="
                                   << "imu"
                                   << "";
        QTest::newRow("relative base") << "docs/"
                                       << "imu"
                                       << "";
        // With no base, an id that is a complete address must not be opened in its place.
        QTest::newRow("empty base") << ""
                                    << "https://elsewhere.example/"
                                    << "";
        QTest::newRow("malformed base") << "https://docs torvak/"
                                        << "imu"
                                        << "";
    }

    void open()
    {
        QFETCH(QString, baseUrl);
        QFETCH(QString, helpId);
        QFETCH(QString, expected);
        HelpPresenter presenter(baseUrl);
        // Has to be announced before open() runs. QTest also fails the row if the warning does not
        // come, so a silent refusal is caught.
        if (expected.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Not opening help page"));
        presenter.open(helpId);
        if (expected.isEmpty()) {
            QCOMPARE(recorder.opened, QList<QUrl>());
        } else {
            // Checked before at(0), which needs a non-empty list.
            QCOMPARE(recorder.opened.size(), 1);
            // The fully encoded form keeps escapes such as %3F visible; a decoded form could hide
            // a wrong encoding.
            QCOMPARE(recorder.opened.at(0).toString(QUrl::FullyEncoded), expected);
        }
    }

    // A refused page is logged for the user, who asked for help and sees nothing open.
    void refusalLoggedForTheUser()
    {
        HelpPresenter presenter(QStringLiteral("file:///usr/share/doc/"));
        loggedCategories.clear();
        const QtMessageHandler previous = qInstallMessageHandler(recordCategory);
        presenter.open(QStringLiteral("imu"));
        // The former handler is put back before the checks, because a failing QCOMPARE returns at
        // once and would leave the recording handler installed.
        qInstallMessageHandler(previous);
        // Compares the whole list, so a second message or another category fails as well.
        QCOMPARE(loggedCategories, QStringList({"displayToUser"}));
        QCOMPARE(recorder.opened, QList<QUrl>());
    }
};

QTEST_MAIN(TestHelpPresenter)
#include "tst_helppresenter.moc"
