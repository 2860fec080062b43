#pragma once

// Several list models of one row layout shown as one list, one after the other, under the
// role names QML delegates bind to. Every source is expected to use the first source's roles.

#include <QConcatenateTablesProxyModel>

class ListModelConcatenator : public QConcatenateTablesProxyModel
{
    Q_OBJECT

public:
    explicit ListModelConcatenator(QObject *parent = nullptr);

    QHash<int, QByteArray> roleNames() const override;
};
