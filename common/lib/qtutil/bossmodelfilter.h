#pragma once

// The search filter QML puts between a list model and a list view wherever the user types to
// narrow a list. A row passes when the typed words match, as case-insensitive prefixes,
// consecutive words of the row's text; rows whose text begins with the whole typed text come
// first, shortest first. Refiltering waits for a pause in typing, while the order follows
// every keystroke. While something is typed, rows can also be hidden by id and by an empty
// value of a given role; with nothing typed every source row shows, in source order.

#include "qtutil/property.h"

#include <QByteArray>
#include <QList>
#include <QQmlParserStatus>
#include <QSortFilterProxyModel>
#include <QString>
#include <QTimer>
#include <QVariant>

class BossModelFilter : public QSortFilterProxyModel, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    TV_PROPERTY(QString, idRoleName)
    TV_PROPERTY(QString, filterTextRoleName)
    TV_PROPERTY(QString, ignoreEmptyRoleName)
    TV_PROPERTY(QList<int>, removedIds)
    TV_PROPERTY(QString, pattern)
    TV_PROPERTY(int, filterDelayMs)

public:
    explicit BossModelFilter(QObject *parent = nullptr);

    void classBegin() override;
    void componentComplete() override;

public Q_SLOTS:
    // The source model's role called `roleName`, or -1.
    int roleNameToRole(const QByteArray &roleName) const;
    int filteredRowToSourceRow(int rowIndex) const;
    int sourceRowToFilteredRow(int rowIndex) const;
    // The first source row (filtered out or not) whose `role` data equals `value`, or -1.
    int indexOfValue(const QVariant &value, int role) const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    void onPatternChanged();
    void resolveFilterTextRole();
    void resolveIdRole();
    void resolveIgnoreEmptyRole();
    void resolveRoles();
    QString filterText(const QModelIndex &sourceIndex) const;

    int m_idRole = -1;
    int m_filterTextRole = Qt::DisplayRole;
    int m_ignoreEmptyRole = -1;
    QTimer m_delayTimer;
};
