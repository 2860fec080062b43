/*
 * Filters and orders a source list by what the user types. A pattern change reorders the rows at
 * once and restarts a single-shot timer, whose timeout refilters them. filterAcceptsRow and
 * lessThan both read their text through filterText, using role numbers looked up from role names.
 * Those numbers are looked up again when a name or the source model changes, before the rows are
 * filtered anew.
 */
#include "qtutil/bossmodelfilter.h"

#include "qtutil/listmodel.h"

#include <QStringList>

#include <algorithm>

BossModelFilter::BossModelFilter(QObject *parent)
    : QSortFilterProxyModel(parent), m_delayTimer(this)
{
    m_filterDelayMs = 400;
    m_delayTimer.setSingleShot(true);
    m_delayTimer.setInterval(m_filterDelayMs);

    connect(this, &BossModelFilter::patternChanged, this, &BossModelFilter::onPatternChanged);
    connect(this, &BossModelFilter::removedIdsChanged, this, &BossModelFilter::invalidateFilter);
    connect(this, &BossModelFilter::idRoleNameChanged, this, [this] {
        resolveIdRole();
        invalidateFilter();
    });
    // Refiltering splits every row's text into words, so it runs once per pause in typing.
    connect(&m_delayTimer, &QTimer::timeout, this, &BossModelFilter::invalidate);
    connect(this, &BossModelFilter::filterTextRoleNameChanged, this, [this] {
        resolveFilterTextRole();
        invalidateFilter();
    });
    connect(this, &BossModelFilter::ignoreEmptyRoleNameChanged, this, [this] {
        resolveIgnoreEmptyRole();
        invalidateFilter();
    });
    connect(this, &QAbstractProxyModel::sourceModelChanged, this, [this] {
        resolveRoles();
        invalidateFilter();
    });
    // A negative delay is taken as 0, which refilters on the next pass of the event loop.
    connect(this, &BossModelFilter::filterDelayMsChanged, this,
            [this](int ms) { m_delayTimer.setInterval(std::max(ms, 0)); });
}

void BossModelFilter::classBegin() {}

void BossModelFilter::componentComplete()
{
    // Without a source there are no roles to look up; the sourceModelChanged handler does this
    // work once one is set.
    if (!sourceModel())
        return;
    resolveRoles();
    invalidateFilter();
}

void BossModelFilter::onPatternChanged()
{
    // Each change restarts the countdown: with the default delay, two letters typed 100 ms apart
    // cause one refilter, 400 ms after the second.
    m_delayTimer.start();
    if (m_pattern.isEmpty()) {
        // Column -1 puts the rows back in source order; the rows hidden by the search return when
        // the timer fires.
        sort(-1, Qt::AscendingOrder);
        return;
    }
    resolveFilterTextRole();
    // sort() does nothing when the proxy is already sorted on that column, but the order
    // depends on the pattern, so drop back to source order first to force a fresh sort.
    if (sortColumn() == 0)
        sort(-1, Qt::AscendingOrder);
    sort(0, Qt::AscendingOrder);
}

int BossModelFilter::roleNameToRole(const QByteArray &roleName) const
{
    return sourceModel() ? qtutil::roleForName(roleNames(), roleName) : -1;
}

void BossModelFilter::resolveFilterTextRole()
{
    const int role = roleNameToRole(m_filterTextRoleName.toLatin1());
    // An unknown name falls back to the display text, so searching still has something to read.
    // The other two roles stay at -1 instead, which switches their rules off.
    m_filterTextRole = role < 0 ? int(Qt::DisplayRole) : role;
}

void BossModelFilter::resolveIdRole()
{
    m_idRole = roleNameToRole(m_idRoleName.toLatin1());
}

void BossModelFilter::resolveIgnoreEmptyRole()
{
    m_ignoreEmptyRole = roleNameToRole(m_ignoreEmptyRoleName.toLatin1());
}

// All three roles follow the source model: QML may assign the role names before the model.
void BossModelFilter::resolveRoles()
{
    resolveFilterTextRole();
    resolveIdRole();
    resolveIgnoreEmptyRole();
}

int BossModelFilter::filteredRowToSourceRow(int rowIndex) const
{
    if (!sourceModel())
        return -1;
    const QModelIndex filtered = index(rowIndex, 0);
    if (!filtered.isValid())
        return -1;
    return mapToSource(filtered).row();
}

int BossModelFilter::sourceRowToFilteredRow(int rowIndex) const
{
    // Without a source the row is returned unchanged, whereas the opposite mapping gives -1.
    if (!sourceModel())
        return rowIndex;
    const QModelIndex source = sourceModel()->index(rowIndex, 0);
    if (!source.isValid())
        return -1;
    const QModelIndex filtered = mapFromSource(source);
    // A source row that the filter hides has no proxy index and gives -1.
    return filtered.isValid() ? filtered.row() : -1;
}

int BossModelFilter::indexOfValue(const QVariant &value, int role) const
{
    const QAbstractItemModel *source = sourceModel();
    if (!source)
        return -1;
    const int rows = source->rowCount();
    for (int row = 0; row < rows; ++row) {
        if (source->data(source->index(row, 0), role) == value)
            return row;
    }
    return -1;
}

QString BossModelFilter::filterText(const QModelIndex &sourceIndex) const
{
    return sourceIndex.data(m_filterTextRole).toString();
}

bool BossModelFilter::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    // Until something is typed the list is the source list: the rules that hide rows are part
    // of searching.
    if (m_pattern.isEmpty())
        return true;

    const QModelIndex source = sourceModel()->index(sourceRow, 0, sourceParent);
    // Both hiding rules apply only when their role was found in the source model.
    if (m_idRole >= 0 && m_removedIds.contains(source.data(m_idRole).toInt()))
        return false;
    if (m_ignoreEmptyRole >= 0 && source.data(m_ignoreEmptyRole).toString().isEmpty())
        return false;

    const QString text = filterText(source);
    if (text.isEmpty())
        return false;

    const QStringList patternWords = m_pattern.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QStringList textWords = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // A text with fewer words than the pattern cannot match, and leaving here keeps lastStart from
    // going negative. A pattern of spaces alone has no words and so matches every text that has at
    // least one.
    if (textWords.isEmpty() || patternWords.size() > textWords.size())
        return false;

    // For "oil te" against "Engine Oil Temp" lastStart is 1. Start 0 fails on "Engine"; start 1
    // matches "Oil" and "Temp", so the row passes. "oil en" fails at both starts, since the words
    // must follow one another in order.
    const qsizetype lastStart = textWords.size() - patternWords.size();
    for (qsizetype start = 0; start <= lastStart; ++start) {
        bool matches = true;
        for (qsizetype i = 0; i < patternWords.size() && matches; ++i)
            matches = textWords.at(start + i).startsWith(patternWords.at(i), Qt::CaseInsensitive);
        if (matches)
            return true;
    }
    return false;
}

// Both indexes belong to the source model, so comparing their rows compares source order. For
// "oil", "Oil Temp" comes before the longer "Oil Pressure", and both come before "Engine Oil",
// which only contains the word further on.
bool BossModelFilter::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    if (m_pattern.isEmpty())
        return left.row() < right.row();

    const QString leftText = filterText(left);
    const QString rightText = filterText(right);
    const bool leftLeads = leftText.startsWith(m_pattern, Qt::CaseInsensitive);
    const bool rightLeads = rightText.startsWith(m_pattern, Qt::CaseInsensitive);

    if (leftLeads && rightLeads) {
        // Equal lengths fall back to source order, whatever order the proxy had before.
        if (leftText.size() != rightText.size())
            return leftText.size() < rightText.size();
        return left.row() < right.row();
    }
    if (leftLeads)
        return true;
    // Only a right-hand text that leads must come first; if neither leads, source order decides.
    return !rightLeads && left.row() < right.row();
}
