#include "print/printpresenter.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickWindow>
#include <QSharedPointer>

#include <algorithm>
#include <functional>

namespace {

// Every print fills this box, whatever the item's own size, so a page looks the same from any
// window size.
constexpr QSize grabBox(2500, 1773);

// The item's shape fitted into the box: grabbing at the box's own shape would stretch a page
// that is taller or wider than an A4 sheet.
QSize grabSizeOf(const QQuickItem *item)
{
    const QSizeF size = item->size();
    if (size.isEmpty())
        return grabBox;
    const QSize fitted = size.scaled(QSizeF(grabBox), Qt::KeepAspectRatio).toSize();
    return fitted.expandedTo(QSize(1, 1));
}

using Handler = std::function<void(const QPointer<PrintPresenter> &, const QImage &)>;

// `image` over `backdrop`. Where no item draws, some scene-graph backends leave a grab
// transparent and others fill it: what shows there on screen is the window's colour, and the
// print shows the same whichever backend drew it.
QImage onBackdrop(const QImage &image, const QColor &backdrop)
{
    if (image.isNull() || !image.hasAlphaChannel())
        return image;
    QImage opaque(image.size(), QImage::Format_RGB32);
    opaque.setDevicePixelRatio(image.devicePixelRatio());
    opaque.fill(backdrop.rgb());
    QPainter painter(&opaque);
    painter.drawImage(QPointF(0, 0), image);
    painter.end();
    return opaque;
}

// One request between its grab and its handling. It owns the grab result, which the scene
// graph renders into, so the result lives until its image is ready even when the presenter
// is destroyed before that; the handler then no longer runs. If the window goes first, the
// image never comes and the request goes with the window.
class GrabRequest : public QObject
{
public:
    GrabRequest(QSharedPointer<QQuickItemGrabResult> result, QQuickWindow *window,
                PrintPresenter *presenter, Handler handler)
        : m_result(std::move(result)), m_backdrop(window->color()), m_presenter(presenter),
          m_handler(std::move(handler))
    {
        connect(m_result.get(), &QQuickItemGrabResult::ready, this, &GrabRequest::handle);
        connect(window, &QObject::destroyed, this, &QObject::deleteLater);
    }

private:
    void handle()
    {
        // Later, not now: the grab result is still emitting `ready`.
        deleteLater();
        if (m_presenter)
            m_handler(m_presenter, onBackdrop(m_result->image(), m_backdrop));
    }

    QSharedPointer<QQuickItemGrabResult> m_result;
    QColor m_backdrop;
    QPointer<PrintPresenter> m_presenter;
    Handler m_handler;
};

// Starts grabbing `item`; false when it cannot be grabbed.
bool startGrab(PrintPresenter *presenter, QQuickItem *item, Handler handler)
{
    QSharedPointer<QQuickItemGrabResult> result = item->grabToImage(grabSizeOf(item));
    if (!result)
        return false;
    new GrabRequest(std::move(result), item->window(), presenter, std::move(handler));
    return true;
}

// Scales `image` to fit the printable area of the page, keeping its aspect ratio, centred.
bool paintImage(QPrinter &printer, const QImage &image)
{
    // A failed render gives an empty image, which no scale would fit.
    if (image.isNull())
        return false;
    const QRectF page = printer.pageRect(QPrinter::DevicePixel);
    const qreal scale = std::min(page.width() / image.width(), page.height() / image.height());
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    painter.translate(page.width() / 2, page.height() / 2);
    painter.scale(scale, scale);
    painter.translate(-image.width() / 2.0, -image.height() / 2.0);
    painter.drawImage(QPointF(0, 0), image);
    return painter.end();
}

// Whether `path` holds a whole PDF. The PDF engine does not report failed writes, so a disk
// that fills up leaves a file cut short of its end-of-file marker and a painting that "succeeded".
bool isWholePdf(const QString &path)
{
    QFile file(path);
    constexpr qint64 tail = 32;
    if (!file.open(QIODevice::ReadOnly) || file.size() < tail || !file.seek(file.size() - tail))
        return false;
    return file.read(tail).contains("%%EOF");
}

} // namespace

PrintPresenter::PrintPresenter(QObject *parent) : QObject(parent) {}

void PrintPresenter::printToPdf(QQuickItem *item, const QUrl &filepath)
{
    if (!item)
        return;
    // A URL that names no local file has nowhere to write to.
    const QString path = filepath.toLocalFile();
    const bool started =
        !path.isEmpty() &&
        startGrab(
            this, item, [path](const QPointer<PrintPresenter> &presenter, const QImage &image) {
                QPrinter printer(QPrinter::HighResolution);
                printer.setOutputFormat(QPrinter::PdfFormat);
                printer.setOutputFileName(path);
                printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                                  QMarginsF(10, 10, 10, 10),
                                                  QPageLayout::Millimeter, QMarginsF(0, 0, 0, 0)));
                const bool painted = paintImage(printer, image);
                Q_EMIT presenter->printComplete(painted && isWholePdf(path));
            });
    if (!started)
        Q_EMIT printComplete(false);
}

void PrintPresenter::print(QQuickItem *item)
{
    if (!item)
        return;
    const bool started =
        startGrab(this, item, [](const QPointer<PrintPresenter> &presenter, const QImage &image) {
            QPrinter printer(QPrinter::HighResolution);
            QPrintDialog dialog(&printer);
            if (dialog.exec() != QDialog::Accepted)
                return;
            const bool painted = paintImage(printer, image);
            // The dialog ran an event loop, in which the presenter may have been destroyed.
            if (presenter)
                Q_EMIT presenter->printComplete(painted);
        });
    if (!started)
        Q_EMIT printComplete(false);
}
