#include "logfile/mappedfile.h"

#include <QTest>

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr size_t hugePage = 2 * 1024 * 1024;

// Whether any page of [at, at + bytes) is still mapped: mincore() fails with ENOMEM on a range
// with unmapped pages in it, and succeeds on one whose pages are all mapped.
bool fullyUnmapped(const char *at, size_t bytes)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    unsigned char resident = 0;
    for (size_t offset = 0; offset < bytes; offset += page) {
        if (mincore(const_cast<char *>(at + offset), page, &resident) == 0)
            return false;
        if (errno != ENOMEM)
            return false;
    }
    return true;
}

} // namespace

class TestMappedFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A working array has room for at least what was asked; one of a megabyte or more is whole
    // huge pages from a huge page boundary, so that all of it can be huge. All the room it
    // reports can be written, and all of it goes back when the array does.
    void hugePageArrayRoom_data()
    {
        QTest::addColumn<size_t>("count");
        QTest::addColumn<size_t>("capacity");
        QTest::addColumn<bool>("aligned");
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        QTest::newRow("nothing") << size_t(0) << page << false;
        QTest::newRow("a few bytes") << size_t(100) << page << false;
        QTest::newRow("just under a megabyte") << (hugePage / 2 - 1) << (hugePage / 2) << false;
        QTest::newRow("a megabyte") << (hugePage / 2) << hugePage << true;
        QTest::newRow("a huge page") << hugePage << hugePage << true;
        QTest::newRow("a byte more") << (hugePage + 1) << 2 * hugePage << true;
        QTest::newRow("several") << (5 * hugePage + 12345) << 6 * hugePage << true;
    }
    void hugePageArrayRoom()
    {
        QFETCH(size_t, count);
        QFETCH(size_t, capacity);
        QFETCH(bool, aligned);
        const char *start = nullptr;
        {
            const HugePageArray<char> array = makeHugePageArray<char>(count);
            QVERIFY(array);
            QCOMPARE(capacityOf(array), capacity);
            if (aligned)
                QCOMPARE(quintptr(array.get()) % hugePage, quintptr(0));
            std::memset(array.get(), 0x5A, capacityOf(array));
            QCOMPARE(array[capacityOf(array) - 1], char(0x5A));
            start = array.get();
        }
        QVERIFY(fullyUnmapped(start, capacity));
    }

    // The room is counted in elements, whatever their size.
    void capacityInElements()
    {
        const HugePageArray<quint64> array = makeHugePageArray<quint64>(hugePage / 8 + 1);
        QCOMPARE(capacityOf(array), 2 * hugePage / 8);
    }
};

QTEST_GUILESS_MAIN(TestMappedFile)
#include "tst_mappedfile.moc"
