#pragma once

#include <QObject>
#include <QString>

// Carries status-line texts from whoever has one to whatever status line shows them.
class StatusPresenter : public QObject
{
    Q_OBJECT

public:
    explicit StatusPresenter(QObject *parent = nullptr) : QObject(parent) {}

Q_SIGNALS:
    void newMessage(const QString &message);
};
