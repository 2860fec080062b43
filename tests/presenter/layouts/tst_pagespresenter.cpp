/*
 * Tests a list of page tabs by driving it through adding, closing, stepping and selecting, then
 * comparing its index, current page, tab names and signal counts. The pages belong to a helper
 * declared before the list in each test, so they outlive the list that holds bare pointers to
 * them. Spies are created after the setup steps wherever only the tested step should count. Where
 * a step is expected to warn, the warning is announced before the call.
 */
#include "layouts/pagespresenter.h"
#include "pages/pagepresenter.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <vector>

namespace {

// Pages made without files: a tab list only needs their names.
struct Pages
{
    // Growing the vector moves the owning pointers, not the pages, so a pointer handed out earlier
    // stays valid while more pages are made.
    std::vector<std::unique_ptr<PagePresenter>> pages;

    // The caller gets a borrowed pointer; the page lives until this object goes, even after a list
    // has closed it.
    PagePresenter *make(const QString &name)
    {
        pages.push_back(std::make_unique<PagePresenter>(nullptr, QJsonObject()));
        pages.back()->setName(name);
        return pages.back().get();
    }
};

// Reads the names from the pages themselves, not from tabNames(), so comparing the two shows a tab
// name that was not updated.
QStringList names(const PagesPresenter &list)
{
    QStringList out;
    for (const PagePresenter *page : list.pagePresenters())
        out.append(page->name());
    return out;
}

// The invariant of the list: the current page is the one at the selected index, or none.
bool consistent(const PagesPresenter &list)
{
    const int index = list.selectedPageIndex();
    // Any index outside the list expects no page: -1, 0 on an empty list, and 7 with two pages all
    // give nullptr.
    const PagePresenter *expected = index >= 0 && index < list.pagePresenters().size()
                                        ? list.pagePresenters().at(index)
                                        : nullptr;
    return list.currentPage() == expected && list.tabNames() == names(list);
}

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data fills the rows for the test of
// the same name and is not run on its own.
class TestPagesPresenter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void construction()
    {
        PagesPresenter list(nullptr, 3, false);
        QCOMPARE(list.index(), 3);
        QVERIFY(!list.singlePageOnly());
        QCOMPARE(list.selectedPageIndex(), -1);
        QVERIFY(!list.currentPage());
        QVERIFY(list.tabNames().isEmpty());
        QVERIFY(PagesPresenter(nullptr, 0, true).singlePageOnly());
    }

    // Pages A, B, C with one selected; one closed: who is current after it.
    void closeFollowsTheNeighbourRule_data()
    {
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("closed");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QString>("current");
        QTest::addColumn<int>("index");
        // C moves from position 2 to 1 when A goes, so the index must drop by one for the same
        // page to stay current.
        QTest::newRow("another page before the current one")
            << 2 << 0 << QStringList{"B", "C"} << "C" << 1;
        QTest::newRow("another page after the current one")
            << 0 << 2 << QStringList{"A", "B"} << "A" << 0;
        // There is no page before A, so B takes over; it slides into position 0 and the index
        // keeps its value although the page changes.
        QTest::newRow("the current first page: the one after")
            << 0 << 0 << QStringList{"B", "C"} << "B" << 0;
        QTest::newRow("the current middle page: the one before")
            << 1 << 1 << QStringList{"A", "C"} << "A" << 0;
        QTest::newRow("the current last page: the one before")
            << 2 << 2 << QStringList{"A", "B"} << "B" << 1;
        // With three pages the last valid position is 2, so 3 is the first one past the end and
        // must change nothing.
        QTest::newRow("a position outside the list")
            << 1 << 3 << QStringList{"A", "B", "C"} << "B" << 1;
        QTest::newRow("a negative position") << 1 << -1 << QStringList{"A", "B", "C"} << "B" << 1;
    }

    void closeFollowsTheNeighbourRule()
    {
        QFETCH(int, selected);
        QFETCH(int, closed);
        QFETCH(QStringList, left);
        QFETCH(QString, current);
        QFETCH(int, index);
        Pages pages;
        PagesPresenter list(nullptr, 1, false);
        // The second argument has to equal the list's own index, here 1, or the page is not taken
        // in. Each added page becomes current, so C is selected after the loop.
        for (const char *name : {"A", "B", "C"})
            list.addPage(pages.make(QLatin1String(name)), 1);
        list.set_selectedPageIndex(selected);
        // Created after the pages are added and selected, so both spies count only what closePage
        // emits.
        QSignalSpy visible(&list, &PagesPresenter::visiblePagesChanged);
        QSignalSpy presenters(&list, &PagesPresenter::pagePresentersChanged);
        // The selection is final when the tab names change, so a view that moves its
        // highlight then highlights the right tab.
        int indexAtTabNames = -2;
        // List and test live in one thread, so the lambda runs inside the emission and sees the
        // index as it is at that moment. The starting value -2 is no index the list reports here,
        // so finding it later means the signal never came.
        connect(&list, &PagesPresenter::tabNamesChanged, this,
                [&] { indexAtTabNames = list.selectedPageIndex(); });

        list.closePage(closed);
        QCOMPARE(names(list), left);
        QVERIFY(list.currentPage());
        QCOMPARE(list.currentPage()->name(), current);
        QCOMPARE(list.selectedPageIndex(), index);
        QVERIFY(consistent(list));
        const bool inside = closed >= 0 && closed < 3;
        // One close gives one signal, whether or not the current page changes with it; a position
        // outside the list gives none.
        QCOMPARE(visible.size(), inside ? 1 : 0);
        QCOMPARE(presenters.size(), inside ? 1 : 0);
        QCOMPARE(indexAtTabNames, inside ? index : -2);
    }

    void closingTheOnlyPage()
    {
        Pages pages;
        PagesPresenter list(nullptr, 1, false);
        list.addPage(pages.make("A"), 1);
        QSignalSpy current(&list, &PagesPresenter::currentPageChanged);
        list.closePage(0);
        QCOMPARE(list.selectedPageIndex(), -1);
        QVERIFY(!list.currentPage());
        // The step from A to no page is reported once, not once for the index and again for the
        // page.
        QCOMPARE(current.size(), 1);
        QVERIFY(list.tabNames().isEmpty());
    }

    void nextAndPrevious_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("selected");
        QTest::addColumn<bool>("next");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("warned");
        // Three pages have indexes 0 to 2, so the step after 2 goes back to 0.
        QTest::newRow("next wraps from the last") << 3 << 2 << true << 0 << false;
        QTest::newRow("previous wraps from the first") << 3 << 0 << false << 2 << false;
        QTest::newRow("next in the middle") << 3 << 1 << true << 2 << false;
        // Stepping forward from -1 gives 0, which is outside an empty list, hence the warning;
        // stepping back leaves -1 and stays silent.
        QTest::newRow("next on an empty list") << 0 << -1 << true << 0 << true;
        QTest::newRow("previous on an empty list") << 0 << -1 << false << -1 << false;
    }

    void nextAndPrevious()
    {
        QFETCH(int, count);
        QFETCH(int, selected);
        QFETCH(bool, next);
        QFETCH(int, index);
        QFETCH(bool, warned);
        Pages pages;
        PagesPresenter list(nullptr, 2, false);
        for (int i = 0; i < count; ++i)
            list.addPage(pages.make(QString::number(i)), 2);
        // For the empty rows this sets -1, the value a new list already has.
        list.set_selectedPageIndex(selected);
        // Must come before the step: Qt Test matches messages as they arrive, and it fails the
        // test if an announced one never does.
        if (warned)
            QTest::ignoreMessage(QtWarningMsg, "Selected page index out of bounds: 0");
        if (next)
            list.selectNextPage();
        else
            list.selectPreviousPage();
        QCOMPARE(list.selectedPageIndex(), index);
        // Holds for index 0 on an empty list too, because the expected page is then null.
        QVERIFY(consistent(list));
    }

    // After selectNextPage on an empty list the index is already 0; the page added next must
    // still become current, not leave its tab highlighted over an empty area.
    void addAfterNextOnAnEmptyList()
    {
        Pages pages;
        PagesPresenter list(nullptr, 1, false);
        QTest::ignoreMessage(QtWarningMsg, "Selected page index out of bounds: 0");
        list.selectNextPage();
        QSignalSpy current(&list, &PagesPresenter::currentPageChanged);
        PagePresenter *a = pages.make("A");
        list.addPage(a, 1);
        // The index is 0 both before and after the add, so the new page can become current only if
        // the list does not rely on the index changing.
        QCOMPARE(list.selectedPageIndex(), 0);
        QCOMPARE(list.currentPage(), a);
        QCOMPARE(current.size(), 1);
        QVERIFY(consistent(list));
    }

    void addingPages()
    {
        Pages pages;
        PagesPresenter list(nullptr, 1, false);
        PagePresenter *a = pages.make("A");
        PagePresenter *b = pages.make("B");
        QSignalSpy added(&list, &PagesPresenter::pagePresentersChanged);
        QSignalSpy visible(&list, &PagesPresenter::visiblePagesChanged);

        list.addPage(a, 2); // another subwindow's
        QVERIFY(list.pagePresenters().isEmpty());
        QCOMPARE(added.size(), 0);

        list.addPage(a, 1);
        list.addPage(b, 1);
        QCOMPARE(list.currentPage(), b);
        QCOMPARE(list.selectedPageIndex(), 1);
        // Two pages were accepted and each was announced once; the page meant for index 2 added
        // nothing to the count.
        QCOMPARE(added.size(), 2);
        QCOMPARE(visible.size(), 2);

        // An open page is selected, not opened twice.
        list.addPage(a, 1);
        QCOMPARE(names(list), (QStringList{"A", "B"}));
        QCOMPARE(list.currentPage(), a);
        // Selecting a page that is already open changes the current page but not which pages are
        // open, so the count stays at 2.
        QCOMPARE(visible.size(), 2);

        // A renamed page renames its tab at once; a closed one no longer does.
        a->setName("Brakes");
        QCOMPARE(list.tabNames(), (QStringList{"Brakes", "B"}));
        list.removePage(a);
        a->setName("Elsewhere");
        QCOMPARE(list.tabNames(), QStringList{"B"});
        // Removing a page that is no longer in the list does nothing.
        list.removePage(a);
        QCOMPARE(list.tabNames(), QStringList{"B"});
    }

    void singlePageList()
    {
        Pages pages;
        PagesPresenter list(nullptr, 0, true);
        PagePresenter *a = pages.make("A");
        PagePresenter *b = pages.make("B");
        list.addPage(a, 0);
        // Connected after A is added, so it records only the replacement of A by B, in order.
        QList<PagePresenter *> seen;
        connect(&list, &PagesPresenter::currentPageChanged, this,
                [&](PagePresenter *page) { seen.append(page); });
        list.addPage(b, 0);
        QCOMPARE(names(list), QStringList{"B"});
        QCOMPARE(list.selectedPageIndex(), 0);
        QCOMPARE(list.currentPage(), b);
        // The first page goes before the second comes.
        QCOMPARE(seen, (QList<PagePresenter *>{nullptr, b}));
    }

    void closeAll()
    {
        Pages pages;
        PagesPresenter list(nullptr, 1, false);
        PagePresenter *a = pages.make("A");
        list.addPage(a, 1);
        list.addPage(pages.make("B"), 1);
        QSignalSpy visible(&list, &PagesPresenter::visiblePagesChanged);
        QSignalSpy presenters(&list, &PagesPresenter::pagePresentersChanged);
        list.closeAllPages();
        QVERIFY(list.pagePresenters().isEmpty());
        QCOMPARE(list.selectedPageIndex(), -1);
        QVERIFY(!list.currentPage());
        QVERIFY(list.tabNames().isEmpty());
        // Closing two pages at once is announced once, not once per page.
        QCOMPARE(visible.size(), 1);
        QCOMPARE(presenters.size(), 1);
        // The page still exists in the helper, so this rename would reach the tabs if closing had
        // left the list listening to it.
        a->setName("gone");
        QVERIFY(list.tabNames().isEmpty());
    }

    void outOfRangeSelectionShowsNoPage()
    {
        Pages pages;
        PagesPresenter list(nullptr, 1, false);
        list.addPage(pages.make("A"), 1);
        list.addPage(pages.make("B"), 1);
        QTest::ignoreMessage(QtWarningMsg, "Selected page index out of bounds: 7");
        // The setter accepts 7 although only 0 and 1 have pages: it returns true, warns, and
        // leaves no current page. A later valid index brings the page back.
        QVERIFY(list.set_selectedPageIndex(7));
        QVERIFY(!list.currentPage());
        QVERIFY(list.set_selectedPageIndex(0));
        QCOMPARE(list.currentPage()->name(), QStringLiteral("A"));
    }
};

// Starts the tests with a core application only, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestPagesPresenter)
#include "tst_pagespresenter.moc"
