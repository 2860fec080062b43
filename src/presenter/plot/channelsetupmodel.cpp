/*
 * Shows a pane's channel settings as rows, fetching them from the pane on each read and handing
 * edits and moves to it. Changes come back through the pane's channelSettingsChanged, which resets
 * the model, so neither setData nor moveRow announces anything itself. The pane is held by a
 * QPointer; once it is gone, the model has no rows.
 */
#include "plot/channelsetupmodel.h"

#include "plot/plotpresenter.h"

ChannelSetupModel::ChannelSetupModel(PlotPresenter *pane, QObject *parent)
    : QAbstractListModel(parent), m_pane(pane)
{
    if (pane)
        connect(pane, &PlotPresenter::channelSettingsChanged, this,
                &ChannelSetupModel::onChannelSettingsChanged);
}

int ChannelSetupModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_pane)
        return 0;
    return m_pane->channelSettingsCount();
}

bool ChannelSetupModel::isValidRow(const QModelIndex &index) const
{
    // The count is taken from the pane at each check, so an index kept from before channels were
    // removed fails here. Without a pane the count is 0 and no row passes, which is why callers
    // use m_pane after this check without testing it.
    return index.isValid() && index.model() == this && index.column() == 0 && index.row() >= 0 &&
           index.row() < rowCount();
}

QVariant ChannelSetupModel::data(const QModelIndex &index, int role) const
{
    if (!isValidRow(index))
        return {};
    const PlotChannelSettings &settings = m_pane->channelSettings().at(index.row());
    switch (role) {
    case ChannelIDRole:
        // QML gets the id as a signed int, so an id whose top bit is set appears negative.
        return int(settings.channelID.raw());
    case PlotColorRole:
        return settings.plotColor;
    case LapStatModeRole:
        return settings.lapStatMode;
    case MinMaxOverrideRole:
        return settings.minMaxOverride;
    case MinOverrideRole:
        return settings.minOverride;
    case MaxOverrideRole:
        return settings.maxOverride;
    case ColorPointsRole:
        return QVariant::fromValue(settings.colorPoints);
    default:
        return {};
    }
}

bool ChannelSetupModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!isValidRow(index))
        return false;
    QString name;
    // The pane takes a setting by its name. Channel id, colour and colour points have no case here
    // and cannot be changed through the model, although flags marks each valid row editable.
    switch (role) {
    case LapStatModeRole:
        name = QStringLiteral("lapStatMode");
        break;
    case MinMaxOverrideRole:
        name = QStringLiteral("minMaxOverride");
        break;
    case MinOverrideRole:
        name = QStringLiteral("minOverride");
        break;
    case MaxOverrideRole:
        name = QStringLiteral("maxOverride");
        break;
    default:
        return false;
    }
    // No dataChanged here: the pane's change notice resets the model.
    return m_pane->setChannelSetting(index.row(), name, value);
}

Qt::ItemFlags ChannelSetupModel::flags(const QModelIndex &index) const
{
    if (!isValidRow(index))
        return Qt::NoItemFlags;
    return Qt::ItemIsEditable | Qt::ItemIsEnabled;
}

QHash<int, QByteArray> ChannelSetupModel::roleNames() const
{
    return {
        {ChannelIDRole, "channelID"},     {PlotColorRole, "plotColor"},
        {LapStatModeRole, "lapStatMode"}, {MinMaxOverrideRole, "minMaxOverride"},
        {MinOverrideRole, "minOverride"}, {MaxOverrideRole, "maxOverride"},
        {ColorPointsRole, "colorPoints"},
    };
}

void ChannelSetupModel::moveRow(int from, int to)
{
    // A missing pane gives a count of 0, so the range test below also covers that case.
    const int count = rowCount();
    if (from == to || from < 0 || from >= count || to < 0 || to >= count)
        return;
    m_pane->moveChannelSettings(from, to);
}

void ChannelSetupModel::onChannelSettingsChanged()
{
    // Nothing happens between the two calls because the rows live in the pane; the reset makes
    // views drop their indexes and read again.
    beginResetModel();
    endResetModel();
}
