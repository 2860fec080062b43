#pragma once

// A list model over owned rows of one reflected type, so QML delegates see each row property
// under its own name without a hand-written role table.
//
// Rows are either value types with gadget reflection (IsGadget = true) or QObjects
// (IsGadget = false). The roles are the properties the row type declares itself, numbered from
// Qt::UserRole in declaration order. An edit from a view never changes a value row: it is only
// reported through changeRequested, and the owner decides whether and how to apply it (for
// example on another thread). An edit of an object row writes the property on the object.

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QMetaObject>
#include <QMetaProperty>
#include <QString>
#include <QVariant>

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

// The part of ListModel that carries the meta-object: a template cannot declare Q_OBJECT, and
// QML calls the row accessors through these slots.
class ListModelSignals : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit ListModelSignals(QObject *parent = nullptr);

Q_SIGNALS:
    // A view asked to change `property` of row `pos` to `value` on a value row.
    void changeRequested(int pos, const QString &property, const QVariant &value);

public Q_SLOTS:
    virtual bool setRowRoleData(int rowIndex, const QVariant &value, const QString &roleName) = 0;
    virtual QVariant getRowRoleData(int rowIndex, const QString &roleName) = 0;
};

namespace qtutil {

// The role whose name is `name` (byte for byte), or -1.
inline int roleForName(const QHash<int, QByteArray> &roles, const QByteArray &name)
{
    for (auto it = roles.cbegin(); it != roles.cend(); ++it) {
        if (it.value() == name)
            return it.key();
    }
    return -1;
}

// The roles of a row type: its own properties (inherited ones such as objectName are left
// out), from Qt::UserRole in declaration order. Built once per type, on first use.
template <typename T> const QHash<int, QByteArray> &listModelRoleNames()
{
    static const QHash<int, QByteArray> roles = [] {
        QHash<int, QByteArray> table;
        const QMetaObject &mo = T::staticMetaObject;
        for (int i = mo.propertyOffset(); i < mo.propertyCount(); ++i)
            table.insert(Qt::UserRole + i - mo.propertyOffset(), mo.property(i).name());
        return table;
    }();
    return roles;
}

} // namespace qtutil

template <typename T, bool IsGadget> class ListModel : public ListModelSignals
{
    static_assert(IsGadget || std::is_base_of_v<QObject, T>,
                  "object rows must derive from QObject");

public:
    using Rows = std::vector<std::unique_ptr<T>>;

    explicit ListModel(QObject *parent = nullptr) : ListModelSignals(parent) {}

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        // A list has no children below its rows; tree views rely on that.
        return parent.isValid() ? 0 : int(m_rows.size());
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        const T *row = rowOf(index);
        const QMetaProperty property = propertyOf(role);
        if (!row || !property.isValid())
            return {};
        if constexpr (IsGadget)
            return property.readOnGadget(row);
        else
            return property.read(row);
    }

    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        T *row = rowOf(index);
        const QMetaProperty property = propertyOf(role);
        // A row or role that does not exist has nothing to change, so it is not reported.
        if (!row || !property.isValid())
            return false;
        if constexpr (IsGadget) {
            Q_EMIT changeRequested(index.row(), QString::fromLatin1(property.name()), value);
            return false;
        } else {
            if (!property.write(row, value))
                return false;
            Q_EMIT dataChanged(index, index, {});
            return true;
        }
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        // The root is no item, so it stays without flags.
        const Qt::ItemFlags base = QAbstractListModel::flags(index);
        return index.isValid() ? base | Qt::ItemIsEditable : base;
    }

    QHash<int, QByteArray> roleNames() const override { return qtutil::listModelRoleNames<T>(); }

    bool setRowRoleData(int rowIndex, const QVariant &value, const QString &roleName) override
    {
        // Callers learn of the edit through the model's signals; the result is always false.
        const int role = roleFromName(roleName);
        if (role >= 0)
            setData(index(rowIndex, 0), value, role);
        return false;
    }

    QVariant getRowRoleData(int rowIndex, const QString &roleName) override
    {
        const int role = roleFromName(roleName);
        if (role < 0)
            return {};
        return data(index(rowIndex, 0), role);
    }

    // Takes ownership of `row` and adds it at the end. An object row must have no parent, since
    // the model deletes it.
    void append(std::unique_ptr<T> row)
    {
        Q_ASSERT(row);
        if constexpr (!IsGadget)
            Q_ASSERT(!row->parent());
        const int pos = int(m_rows.size());
        beginInsertRows(QModelIndex(), pos, pos);
        m_rows.push_back(std::move(row));
        endInsertRows();
    }

    void clear()
    {
        beginResetModel();
        m_rows.clear();
        endResetModel();
    }

    bool remove(int row)
    {
        if (row < 0 || row >= int(m_rows.size()))
            return false;
        beginRemoveRows(QModelIndex(), row, row);
        m_rows.erase(m_rows.begin() + row);
        endRemoveRows();
        return true;
    }

    T *at(int row) const
    {
        if (row < 0 || row >= int(m_rows.size()))
            return nullptr;
        return m_rows[size_t(row)].get();
    }

    // For owners that change a row in place: they announce it with rowChanged, since the model
    // does not watch its rows.
    const Rows &rows() const { return m_rows; }

    // Announces that the row at `row` changed in place (every role). False for no such row.
    bool rowChanged(int row)
    {
        if (row < 0 || row >= int(m_rows.size()))
            return false;
        const QModelIndex changed = index(row, 0);
        Q_EMIT dataChanged(changed, changed, {});
        return true;
    }

private:
    T *rowOf(const QModelIndex &index) const
    {
        if (!index.isValid() || index.model() != this || index.column() != 0)
            return nullptr;
        return at(index.row());
    }

    // The property behind `role`, invalid for roles below Qt::UserRole or past the last one.
    static QMetaProperty propertyOf(int role)
    {
        const QMetaObject &mo = T::staticMetaObject;
        const int own = mo.propertyCount() - mo.propertyOffset();
        if (role < Qt::UserRole || role - Qt::UserRole >= own)
            return {};
        return mo.property(mo.propertyOffset() + role - Qt::UserRole);
    }

    int roleFromName(const QString &roleName) const
    {
        return qtutil::roleForName(roleNames(), roleName.toUtf8());
    }

    Rows m_rows;
};
