#pragma once

#include "mathchannels/stringdoubleitem.h"
#include "qtutil/property.h"

#include <QAbstractListModel>
#include <QList>

// The rows of a text and a number that the setup dialog edits in place: a user function's
// inputs and state variables, and the diagnostics of a formula or function. The owner reads
// the rows back with items() when it sends the record to the model.
//
// A move is shown to views as changed data over the rows it shifts, not as a move of rows: the
// dialog's rows are edited in place and keep their places on the screen.
class StringDoubleListModel : public QAbstractListModel
{
    Q_OBJECT
    // A free text for debugging; nothing reads it.
    TV_PROPERTY(QString, debugString)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { StringValueRole = Qt::UserRole, DoubleValueRole };

    explicit StringDoubleListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    // Writes the text (as text) or the number (as a number, 0 when the value is none) of a row.
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The number of rows, for QML bindings; equal to rowCount() whenever an operation returns.
    int count() const { return m_count; }
    const QList<StringDoubleItem> &items() const { return m_items; }
    // Replaces every row inside one model reset.
    void setItems(const QList<StringDoubleItem> &items);
    void add(const StringDoubleItem &item);
    // Removes every row; nothing happens when there is none.
    void clear();

    // Moves the row at `from` to `to`, the rows between shifting by one; indexes outside the
    // list change nothing.
    Q_INVOKABLE void move(int from, int to);
    Q_INVOKABLE void remove(int row);
    Q_INVOKABLE void add(const QString &stringValue, double doubleValue);

Q_SIGNALS:
    void countChanged(int count);

private:
    void refreshCount();

    QList<StringDoubleItem> m_items;
    int m_count = 0;
};
