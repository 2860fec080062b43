// Page files from arbitrary bytes: the reader must give a page with a sound pane tree or a page
// without panes, and what it accepts must survive what the user does with it: written and read
// back unchanged, and every pane removed again without harm.

#include "pages/pagepresenter.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <cstdlib>
#include <memory>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

int paneDepth(const PlotPresenter *pane)
{
    int depth = 0;
    for (QObject *ancestor = pane->parent(); qobject_cast<PlotPresenter *>(ancestor);
         ancestor = ancestor->parent())
        ++depth;
    return depth;
}

// The tree's invariants; returns the number of panes.
int checkTree(const PlotPresenter *pane, const QObject *parent)
{
    check(pane->parent() == parent);
    check(pane->canRemove() == (qobject_cast<const PlotPresenter *>(parent) != nullptr));
    check(pane->canSplit() == (paneDepth(pane) <= PlotPresenter::maxSplitDepth));
    int count = 1;
    if (!pane->hasChildren()) {
        check(!pane->firstChild() && !pane->secondChild());
        QSet<qint64> ids;
        const QJsonArray gauges = pane->toJson().value(QStringLiteral("floatingGauges")).toArray();
        for (const QJsonValue &gauge : gauges) {
            // Every gauge reachable by an id of its own.
            const QJsonValue id = gauge.toObject().value(QStringLiteral("id"));
            check(id.isDouble() && id.toInteger() >= 1);
            check(!ids.contains(id.toInteger()));
            ids.insert(id.toInteger());
        }
        for (const PlotChannelSettings &settings : pane->channelSettings()) {
            check(settings.colorPoints.size() <= PlotChannelSettings::maxListCount);
            check(settings.rangeCentres.size() <= PlotChannelSettings::maxListCount);
        }
        return count;
    }
    check(pane->splitRatio() >= 0.0 && pane->splitRatio() <= 1.0);
    for (const PlotPresenter *child : {pane->firstChild(), pane->secondChild()}) {
        if (child)
            count += checkTree(child, pane);
    }
    return count;
}

PlotPresenter *firstLeafBelowRoot(PlotPresenter *pane)
{
    while (pane && pane->hasChildren())
        pane = pane->firstChild() ? pane->firstChild() : pane->secondChild();
    return pane;
}

void deleteLaterNow()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication application(*argc, *argv);
    // Reader and save notices (no file to write to) are not findings.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    // What the page's file constructor reads: the root object, or an empty one.
    PagePresenter page(nullptr, document.isObject() ? document.object() : QJsonObject());
    PlotPresenter *root = page.rootPlot();
    if (!root) {
        check(!page.saveToDisk());
        return 0;
    }
    const int panes = checkTree(root, &page);
    check(root->collectPlottedChannelIds().size() >= 0);
    root->collectDrawnEventIds();

    // Written and read back, as an object and as the file's text, the page is the same page.
    const QJsonObject written = page.toJson();
    const PagePresenter again(nullptr, written);
    check(again.rootPlot() != nullptr);
    check(again.toJson() == written);
    const QByteArray text = page.toJsonText();
    QJsonParseError error;
    const QJsonDocument reread = QJsonDocument::fromJson(text, &error);
    check(error.error == QJsonParseError::NoError && reread.isObject());
    const PagePresenter fromText(nullptr, reread.object());
    check(fromText.rootPlot() != nullptr);
    check(fromText.toJsonText() == text);

    // The user removes panes until one is left: every removal keeps the tree sound.
    for (int removals = 0; removals < panes && page.rootPlot()->hasChildren(); ++removals) {
        PlotPresenter *leaf = firstLeafBelowRoot(page.rootPlot());
        check(leaf != nullptr);
        if (leaf == page.rootPlot())
            break;
        leaf->remove();
        deleteLaterNow();
        checkTree(page.rootPlot(), &page);
    }
    // And splits the last one.
    PlotPresenter *last = firstLeafBelowRoot(page.rootPlot());
    last->addRight();
    checkTree(page.rootPlot(), &page);
    return 0;
}
