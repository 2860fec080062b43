#pragma once

#include "logs/lapmodel.h"

#include "qtutil/listmodel.h"

#include <QAbstractItemModel>
#include <QSet>

using LapListModel = ListModel<LapModel, true>;

// One open-log row of the log explorer with its own list of lap rows. The lap list is a
// member, so a row cannot be copied; `lapModel` points at it for the row's whole life.
class LogModel
{
    Q_GADGET
    Q_PROPERTY(QString name READ name)
    Q_PROPERTY(QString pathAndFilename READ pathAndFilename)
    Q_PROPERTY(bool expanded READ expanded WRITE set_expanded)
    Q_PROPERTY(QAbstractItemModel *lapModel READ lapModel)

public:
    LogModel() = default;
    // A row for the log with one lap row per lap entry, hidden where invisibleLaps lists it.
    explicit LogModel(const LogFileSummary &summary, const QSet<LapIdentifier> &invisibleLaps = {});
    LogModel(const LogModel &) = delete;
    LogModel &operator=(const LogModel &) = delete;

    // Refreshes the row from a newer summary of the same log. With as many laps as before the
    // lap rows are refreshed in place, each changed one announced alone, and the result says
    // whether the name or path changed; otherwise the lap rows are rebuilt and the result is
    // true.
    bool update(LogFileSummary summary, QSet<LapIdentifier> invisibleLaps);

    QString name() const { return m_name; }
    QString pathAndFilename() const { return m_pathAndFilename; }
    bool expanded() const { return m_expanded; }
    QAbstractItemModel *lapModel() const { return const_cast<LapListModel *>(&m_laps); }
    LapListModel &laps() { return m_laps; }
    const LapListModel &laps() const { return m_laps; }

    void set_name(const QString &value) { m_name = value; }
    void set_pathAndFilename(const QString &value) { m_pathAndFilename = value; }
    void set_expanded(bool value) { m_expanded = value; }

private:
    void appendLaps(const LogFileSummary &summary, const QSet<LapIdentifier> &invisibleLaps);

    QString m_name;
    QString m_pathAndFilename;
    bool m_expanded = false;
    LapListModel m_laps;
};

using LogListModel = ListModel<LogModel, true>;
