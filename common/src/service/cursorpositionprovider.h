#pragma once

#include <QObject>
#include <QPointF>

// Tells the user interface where the mouse pointer is on the whole desktop: QML knows it only
// relative to its items, and a frameless window's title bar needs it to move the window.
class CursorPositionProvider : public QObject
{
    Q_OBJECT

public:
    explicit CursorPositionProvider(QObject *parent = nullptr);

    // The pointer's position in desktop coordinates (device-independent pixels).
    Q_INVOKABLE QPointF cursorPos() const;
};
