#include "logdata/displayvaluestreamer.h"

#include <QNetworkProxy>
#include <QUdpSocket>
#include <QtEndian>
#include <QtGlobal>

#include <cstring>

namespace {

constexpr char targetVariable[] = "QUINTREL_STREAMING_TARGET";

} // namespace

DisplayValueStreamer::DisplayValueStreamer(QObject *parent)
    : QObject(parent), m_socket(new QUdpSocket(this))
{
    // Datagrams go straight to a numeric address; asking the proxy settings on every model
    // thread's first send would only add a shared lookup that no UDP listener needs.
    m_socket->setProxy(QNetworkProxy::NoProxy);
    const QString target = qEnvironmentVariable(targetVariable);
    if (target.isEmpty()) {
        m_targetAddress = QHostAddress(QHostAddress::LocalHostIPv6);
    } else if (!m_targetAddress.setAddress(target)) {
        // Host names are not looked up: with no address every send would fail unseen.
        qWarning().nospace() << targetVariable << " is not a numeric IPv4 or IPv6 address ("
                             << target << "): channel values are not streamed";
    }
}

QList<QByteArray> DisplayValueStreamer::datagrams(const QMap<TorvakId, double> &values)
{
    QList<QByteArray> out;
    QByteArray buffer;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (buffer.isEmpty()) {
            buffer.reserve(maxDatagramSize);
            buffer.append(char(1));
        }
        char record[recordSize];
        qToLittleEndian<quint32>(it.key().raw(), record);
        quint64 bits;
        const double value = it.value();
        std::memcpy(&bits, &value, sizeof bits); // the bits as they are, NaN payloads included
        qToLittleEndian<quint64>(bits, record + 4);
        buffer.append(record, recordSize);
        if (buffer.size() + recordSize > maxDatagramSize) {
            out.append(buffer);
            buffer.clear();
        }
    }
    if (!buffer.isEmpty())
        out.append(buffer);
    return out;
}

void DisplayValueStreamer::sendValues(const QMap<TorvakId, double> &values)
{
    if (m_targetAddress.isNull())
        return;
    for (const QByteArray &datagram : datagrams(values))
        m_socket->writeDatagram(datagram, m_targetAddress, port);
}
