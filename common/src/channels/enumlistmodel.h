#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QMap>
#include <QString>

// The enumerations of a channel catalogue for QML: one row per enumeration with its id, its
// name and its values (number, name and short name), ordered by the raw enumeration id.
class EnumListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum EnumRole { EnumIdRole = Qt::UserRole + 1, ValuesRole, EnumNameRole };
    Q_ENUM(EnumRole)

    // Value number to value text, and the same keyed by the raw enumeration id.
    using ValueTexts = QMap<int, QString>;
    using EnumValueTexts = QMap<quint32, ValueTexts>;
    using EnumNames = QMap<quint32, QString>;

    explicit EnumListModel(QObject *parent = nullptr);

    // One row per entry of `values`. An enumeration without a name is named by its id in
    // decimal; ids that only `names` or `shortNames` know make no row.
    void setEnums(const EnumValueTexts &values, const EnumNames &names,
                  const EnumValueTexts &shortNames);
    void clear();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    struct Row
    {
        quint32 id = 0;
        QString name;
        ValueTexts valueNames;
        ValueTexts shortNames;
    };

    QVariantList values(const Row &row) const;

    QList<Row> m_rows;
};
