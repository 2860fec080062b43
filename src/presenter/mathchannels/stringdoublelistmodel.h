#pragma once

#include "mathchannels/stringdoubleitem.h"

#include <QAbstractListModel>
#include <QList>

// The rows of a text and a number that the setup dialog edits in place: a user function's
// inputs and state variables, and the diagnostics of a formula or function. The owner reads
// the rows back with items() when it sends the record to the model.
class StringDoubleListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { StringValueRole = Qt::UserRole, DoubleValueRole };

    explicit StringDoubleListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_items.size()); }
    QList<StringDoubleItem> items() const { return m_items; }
    // Replaces every row inside one model reset.
    void setItems(const QList<StringDoubleItem> &items);
    void add(const StringDoubleItem &item);
    // Removes every row; nothing happens when there is none.
    void clear();

    Q_INVOKABLE void add(const QString &stringValue, double doubleValue);
    // Moves the row at `from` to `to`; indexes outside the list change nothing.
    Q_INVOKABLE void move(int from, int to);
    Q_INVOKABLE void remove(int row);

Q_SIGNALS:
    void countChanged(int count);

private:
    QList<StringDoubleItem> m_items;
};
