#pragma once

#include <QAbstractListModel>
#include <QPointer>

class PlotPresenter;

// A list model over one pane's channel settings for the setup dialogs: one row per setting, in
// the pane's order, read straight from the pane (it keeps no copy). Edits go through the pane,
// whose change notice resets the model. The pane creates it and deletes it with itself.
class ChannelSetupModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Roles {
        ChannelIDRole = Qt::UserRole,
        PlotColorRole,
        LapStatModeRole,
        MinMaxOverrideRole,
        MinOverrideRole,
        MaxOverrideRole,
        ColorPointsRole,
    };
    Q_ENUM(Roles)

    explicit ChannelSetupModel(PlotPresenter *pane, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Moves one channel within the pane; rows out of range, or the same row twice, do nothing.
    Q_INVOKABLE void moveRow(int from, int to);

private Q_SLOTS:
    void onChannelSettingsChanged();

private:
    bool isValidRow(const QModelIndex &index) const;

    QPointer<PlotPresenter> m_pane;
};
