/*
 * Builds a page from a JSON object or a page file and writes it back when its panes or preview
 * channel change. Both constructors end in connectInternals, which connects the preview channel to
 * saveToDisk and sets m_built; until then setRootPlot skips its write. From there on, a layout
 * notice of the root, a new root or a new preview channel leads to saveToDisk, which takes the
 * text from toJsonText and replaces the file through QSaveFile. A changed name or path alone
 * writes nothing.
 */
#include "pages/pagepresenter.h"

#include "logging/logcategories.h"
#include "plot/jsontextwriter.h"
#include "plot/jsonvalues.h"
#include "presenter/toastmanager.h"
#include "qtutil/readfile.h"
#include "qtutil/savefile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

namespace {

const QLatin1String nameKey("name");
const QLatin1String previewIdKey("previewId");
const QLatin1String rootKey("rootPresenter");

// A page of 64 panes with 20 channels each takes about half a megabyte.
constexpr qint64 maxFileSize = 64 * 1024 * 1024;

} // namespace

PagePresenter::PagePresenter(QObject *parent, const QJsonObject &page) : QObject(parent)
{
    // An object without a valid pane tree leaves the root null, and saveToDisk refuses to write
    // while it is.
    fromJson(page);
    connectInternals();
}

PagePresenter::PagePresenter(QObject *parent, const QString &filePath)
    : QObject(parent), m_filePath(filePath)
{
    QFile file(filePath);
    if (!filePath.isEmpty() && file.open(QIODevice::ReadOnly)) {
        // Read no further than any page could reach, whatever the path names.
        const QByteArray content = qtutil::readUpTo(file, maxFileSize);
        // Oversized content becomes a null document and so takes the same way as text that is no
        // JSON: fromJson gets an empty object and returns false.
        const QJsonDocument document =
            content.size() > maxFileSize ? QJsonDocument() : QJsonDocument::fromJson(content);
        if (!fromJson(document.isObject() ? document.object() : QJsonObject()))
            qCWarning(presenterLayoutCategory)
                << "Page file holds no panes; it is shown empty and left as it is:" << filePath;
        // Replaces the name that fromJson took from the object. baseName stops at the first dot,
        // so "race.wet.json" gives "race".
        setName(QFileInfo(filePath).baseName());
    } else {
        // The new pane is not written here, as m_built is still false; the file first appears with
        // the first change.
        setRootPlot(new PlotPresenter(this));
    }
    connectInternals();
}

void PagePresenter::connectInternals()
{
    connect(this, &PagePresenter::previewChannelIdChanged, this,
            &PagePresenter::previewSettingsChanged);
    connect(this, &PagePresenter::previewSettingsChanged, this, &PagePresenter::saveToDisk);
    m_built = true;
}

bool PagePresenter::fromJson(const QJsonObject &page)
{
    const QJsonValue root = page.value(rootKey);
    if (!root.isObject())
        return false;
    // The tree is parsed before any member is touched, so a failure leaves the old name, preview
    // channel and root in place.
    auto *plot = new PlotPresenter(this);
    if (!plot->fromJson(root.toObject())) {
        // The plot is already a child of the page and would otherwise live as long as the page
        // does.
        delete plot;
        return false;
    }
    // An id is the raw bits of a 32-bit identifier, which files spell signed.
    set_previewChannelId(TorvakId::Raw(plotjson::readInt(page, previewIdKey, 0)));
    const QJsonValue name = page.value(nameKey);
    setName(name.isString() ? name.toString() : QStringLiteral("unknown"));
    setRootPlot(plot);
    return true;
}

QJsonObject PagePresenter::toJson() const
{
    // The cast keeps the 32 bits and changes only the spelling: 0x80000000 is written as
    // -2147483648, and fromJson casts it back.
    QJsonObject page{{nameKey, m_name}, {previewIdKey, qint32(m_previewChannelId)}};
    if (m_rootPlot)
        page.insert(rootKey, m_rootPlot->toJson());
    return page;
}

// Writes the same members as toJson without calling it, so a member added to one has to be added
// to the other.
QByteArray PagePresenter::toJsonText() const
{
    // Reserves an eighth more than the last text took, 9000 bytes after 8000, so a page that grew
    // a little needs no reallocation.
    JsonTextWriter writer(m_lastTextSize + m_lastTextSize / 8);
    writer.beginObject();
    writer.key(nameKey);
    writer.value(m_name);
    writer.key(previewIdKey);
    writer.value(qint32(m_previewChannelId));
    if (m_rootPlot) {
        writer.key(rootKey);
        m_rootPlot->writeJson(writer);
    }
    writer.endObject();
    QByteArray text = writer.take();
    m_lastTextSize = text.size();
    return text;
}

void PagePresenter::setName(const QString &name)
{
    if (m_name == name)
        return;
    m_name = name;
    Q_EMIT nameChanged(m_name);
}

void PagePresenter::setFilePath(const QString &filePath)
{
    if (m_filePath == filePath)
        return;
    m_filePath = filePath;
    Q_EMIT filePathChanged(m_filePath);
}

bool PagePresenter::renameFile(const QString &newPath)
{
    if (!QFile::rename(m_filePath, newPath))
        return false;
    // The path follows only a completed move, so later saves keep going to the file that exists.
    // QFile::rename refuses a target that is already there.
    setFilePath(newPath);
    return true;
}

void PagePresenter::setRootPlot(PlotPresenter *plot)
{
    if (!plot)
        return;
    if (m_rootPlot != plot) {
        // The previous root is on its way out; its last notices must not write this page.
        if (m_rootPlot)
            disconnect(m_rootPlot, nullptr, this, nullptr);
        m_rootPlot = plot;
        Q_EMIT rootPlotChanged(m_rootPlot);
    }
    // Passing the current root again skips the swap above but still connects, saves and notifies;
    // Qt::UniqueConnection keeps its notices from arriving twice.
    connect(plot, &PlotPresenter::childPlottedChannelIdsChanged, this,
            &PagePresenter::childPlottedChannelIdsChanged, Qt::UniqueConnection);
    connect(plot, &PlotPresenter::childDrawnEventIdsChanged, this,
            &PagePresenter::childDrawnEventIdsChanged, Qt::UniqueConnection);
    connect(plot, &PlotPresenter::layoutChanged, this, &PagePresenter::onRootLayoutChanged,
            Qt::UniqueConnection);
    // A new root after a pane was removed is a change of the page like any other; while the page
    // is being read, nothing is written.
    if (m_built)
        saveToDisk();
    Q_EMIT layoutChanged();
}

void PagePresenter::onRootLayoutChanged()
{
    saveToDisk();
    Q_EMIT layoutChanged();
}

bool PagePresenter::saveToDisk()
{
    if (!m_rootPlot) {
        qCInfo(presenterLayoutCategory) << "Page without panes is not saved:" << m_filePath;
        return false;
    }
    if (m_filePath.isEmpty()) {
        qCInfo(presenterLayoutCategory)
            << "Failed to save page" << m_name << "(it has no file yet)";
        return false;
    }
    QSaveFile file(m_filePath);
    const QByteArray bytes = toJsonText();
    // A short write counts as a failure, hence the comparison of sizes. The first step that fails
    // ends the chain, so incomplete text is not committed over the old file.
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() &&
        qtutil::commitSaveFile(file)) {
        Q_EMIT saved();
        return true;
    }
    // Taken before cancelWriting, so that the message is the one of the step that failed.
    const QString reason = file.errorString();
    file.cancelWriting();
    qCInfo(presenterLayoutCategory) << "Failed to save page" << m_filePath << reason;
    ToastManager::instance()->show(
        tr("Failed to save page %1: %2").arg(QFileInfo(m_filePath).fileName(), reason),
        ToastManager::Error);
    return false;
}
