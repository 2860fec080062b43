#include "layouts/channelvaluelistmodel.h"

#include <cmath>
#include <limits>

namespace {

// A legacy id (its current-scheme bit clear) is marked after the number, so that two channels
// without names stay apart in the panel.
QString unnamedChannelText(TorvakId id)
{
    QString text = QString::number(id.raw());
    if (!(id.raw() & TorvakId::versionBit))
        text += QStringLiteral(" †");
    return text;
}

} // namespace

ChannelValueListModel::ChannelValueListModel(QObject *parent, ChannelDataSource *dataSource)
    : ChannelIdListModel(parent, dataSource)
{
    if (!dataSource)
        return;
    connect(dataSource, &ChannelDataSource::cursorMeasurementsChanged, this, [this] {
        allRowsChanged({ValuesRole, DeltaRole, FormattedValuesRole, FormattedDeltaRole});
    });
    connect(dataSource, &ChannelDataSource::channelPropertiesChanged, this,
            [this] { allRowsChanged({}); });
    connect(dataSource, &ChannelDataSource::channelsWithAvailableDataInAtLeastOneLogChanged, this,
            [this] { resetRows(); });
}

QVariant ChannelValueListModel::data(const QModelIndex &index, int role) const
{
    const std::optional<TorvakId> row = idAt(index);
    if (!row)
        return {};
    const TorvakId id = *row;
    switch (role) {
    case Qt::DisplayRole:
    case NameRole: {
        const QString name = m_dataSource->channelProperties(id).name();
        return name.isEmpty() ? unnamedChannelText(id) : name;
    }
    case ValuesRole:
        return QVariantList(m_dataSource->cursorChannelValues(id));
    case UnitsRole:
        return m_dataSource->channelProperties(id).units();
    case ChannelIdRole:
        return uint(id.raw());
    case DeltaRole:
        return m_dataSource->cursorDeltaValue(id);
    case FormattedValuesRole:
        return formattedValues(id, m_dataSource->channelProperties(id));
    case FormattedDeltaRole:
        // Enumeration channels too: a difference of two states is a number.
        return formatChannelValue(m_dataSource->channelProperties(id),
                                  m_dataSource->cursorDeltaValue(id));
    default:
        return {};
    }
}

QHash<int, QByteArray> ChannelValueListModel::roleNames() const
{
    return {{NameRole, "name"},
            {ValuesRole, "values"},
            {UnitsRole, "units"},
            {ChannelIdRole, "channelID"},
            {DeltaRole, "delta"},
            {FormattedValuesRole, "formattedValues"},
            {FormattedDeltaRole, "formattedDelta"}};
}

QString ChannelValueListModel::formatChannelValue(const ChannelProperties &channel, double value)
{
    // An infinity has no number to show either, as the line plot's read-out and the gauges
    // have it.
    if (!std::isfinite(value))
        return {};
    return QString::number(value, 'f', channel.decPlaces());
}

QVariantList ChannelValueListModel::formattedValues(TorvakId id,
                                                    const ChannelProperties &properties) const
{
    const bool isEnum = m_dataSource->isEnumChannel(id.raw());
    QVariantList texts;
    const QList<QVariant> values = m_dataSource->cursorChannelValues(id);
    texts.reserve(values.size());
    for (const QVariant &entry : values) {
        const double value = entry.toDouble();
        if (!isEnum) {
            texts.append(formatChannelValue(properties, value));
            continue;
        }
        // A state is a whole number; a slot without a value (NaN), or one no int can hold, has
        // no state to name, and converting it to int would be undefined.
        const double state = std::trunc(value);
        if (!std::isfinite(state) || state < double(std::numeric_limits<int>::min()) ||
            state > double(std::numeric_limits<int>::max())) {
            texts.append(QString());
            continue;
        }
        texts.append(m_dataSource->enumChannelValue(id.raw(), int(state)));
    }
    return texts;
}
