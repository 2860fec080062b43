#include "presenter/helppresenter.h"

#include "qtutil/tvtabbarmodel.h"

#include <QDesktopServices>
#include <QUrl>

namespace {

// The page of `helpId` below `baseUrl`, or an invalid URL when the pair must not be opened.
// The id is percent-encoded into the path, so that characters such as '?', '#' or ':' stay
// part of the page name instead of starting a query, a fragment or another address; its '/'
// separate path segments as the documentation's identifiers expect. Only web addresses are
// opened: the desktop would hand a file or script address to whatever program claims it.
QUrl helpUrl(const QString &baseUrl, const QString &helpId)
{
    QUrl url(baseUrl, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty())
        return {};
    const QStringList segments = helpId.split(QLatin1Char('/'));
    for (const QString &segment : segments) {
        // A dot segment would climb out of the documentation once the browser resolves it.
        if (segment == QLatin1String(".") || segment == QLatin1String(".."))
            return {};
    }
    QString path = url.path(QUrl::FullyEncoded) +
                   QString::fromLatin1(QUrl::toPercentEncoding(helpId, QByteArrayLiteral("/")));
    // A URL with a host needs an absolute path.
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    url.setPath(path, QUrl::StrictMode);
    return url;
}

} // namespace

HelpPresenter::HelpPresenter(const QString &baseUrl, QObject *parent)
    : QObject(parent), m_baseUrl(baseUrl)
{}

void HelpPresenter::open(const QString &helpId)
{
    const QUrl url = helpUrl(m_baseUrl, helpId);
    if (!url.isValid()) {
        qCWarning(displayToUserCategory)
            << "Not opening help page" << helpId << "below" << m_baseUrl;
        return;
    }
    QDesktopServices::openUrl(url);
}
