#pragma once

#include <QObject>
#include <QUrl>

class QQuickItem;

// Prints a QML item on a printer the user chooses, or exports it as a one-page A4 landscape
// PDF. The item is grabbed at a fixed size and scaled to fit the page, centred. Hosts expose
// an instance to the views that print; each request reports its outcome with `printComplete`.
class PrintPresenter : public QObject
{
    Q_OBJECT

public:
    explicit PrintPresenter(QObject *parent = nullptr);

Q_SIGNALS:
    void printComplete(bool success);

public Q_SLOTS:
    void printToPdf(QQuickItem *item, const QUrl &filepath);
    void print(QQuickItem *item);
};
