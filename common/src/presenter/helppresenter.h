#pragma once

#include <QObject>
#include <QString>

// Opens a page of the online help in the user's web browser. Help identifiers such as
// "functions/imu" are appended to the base URL of the documentation.
class HelpPresenter : public QObject
{
    Q_OBJECT

public:
    explicit HelpPresenter(const QString &baseUrl, QObject *parent = nullptr);

public Q_SLOTS:
    void open(const QString &helpId);

private:
    QString m_baseUrl;
};
