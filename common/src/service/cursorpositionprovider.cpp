/*
 * Forwards each position query to QCursor, keeping no copy itself.
 */
#include "service/cursorpositionprovider.h"

#include <QCursor>

CursorPositionProvider::CursorPositionProvider(QObject *parent) : QObject(parent) {}

QPointF CursorPositionProvider::cursorPos() const
{
    return QCursor::pos();
}
