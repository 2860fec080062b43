#pragma once

#include "channels/torvakid.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>

class QUdpSocket;

// Sends channel values as UDP datagrams, so that another program can follow the values at the
// cursor. Each datagram is the byte 1 followed by up to 42 records of the raw channel id
// (4 bytes) and the value (8-byte IEEE double), little-endian, in ascending id.
//
// The target is the numeric address in QUINTREL_STREAMING_TARGET ("::1" when it is unset or
// empty), port 20666, read once when the streamer is made.
class DisplayValueStreamer : public QObject
{
    Q_OBJECT

public:
    static constexpr quint16 port = 20666;
    static constexpr int maxDatagramSize = 512;
    static constexpr int recordSize = 12;

    explicit DisplayValueStreamer(QObject *parent = nullptr);

    QHostAddress targetAddress() const { return m_targetAddress; }

    // The datagrams that carry `values`, in sending order; none for an empty map.
    static QList<QByteArray> datagrams(const QMap<TorvakId, double> &values);

public Q_SLOTS:
    void sendValues(const QMap<TorvakId, double> &values);

private:
    QHostAddress m_targetAddress;
    QUdpSocket *m_socket;
};
