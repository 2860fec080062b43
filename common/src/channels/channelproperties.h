#pragma once

#include "channels/torvakid.h"

#include <QColor>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>

// How a channel is presented: names, units, colour, decimal places, limits, interpolation and
// the name formulas use for it. A plain value; its set_ slots assign unconditionally.
class ChannelProperties
{
    Q_GADGET
    Q_PROPERTY(QString name READ name WRITE set_name)
    Q_PROPERTY(QString abbreviation READ abbreviation WRITE set_abbreviation)
    Q_PROPERTY(QString units READ units WRITE set_units)
    Q_PROPERTY(QColor color READ color WRITE set_color)
    Q_PROPERTY(QString quantity READ quantity WRITE set_quantity)
    Q_PROPERTY(QString category READ category WRITE set_category)
    Q_PROPERTY(int decPlaces READ decPlaces WRITE set_decPlaces)
    Q_PROPERTY(double displayMin READ displayMin WRITE set_displayMin)
    Q_PROPERTY(double displayMax READ displayMax WRITE set_displayMax)
    Q_PROPERTY(double warningMin READ warningMin WRITE set_warningMin)
    Q_PROPERTY(double warningMax READ warningMax WRITE set_warningMax)
    Q_PROPERTY(bool interpolate READ interpolate WRITE set_interpolate)
    Q_PROPERTY(QString variableName READ variableName WRITE set_variableName)

public:
    QString name() const { return m_name; }
    QString abbreviation() const { return m_abbreviation; }
    QString units() const { return m_units; }
    QColor color() const { return m_color; }
    QString quantity() const { return m_quantity; }
    QString category() const { return m_category; }
    int decPlaces() const { return m_decPlaces; }
    double displayMin() const { return m_displayMin; }
    double displayMax() const { return m_displayMax; }
    double warningMin() const { return m_warningMin; }
    double warningMax() const { return m_warningMax; }
    bool interpolate() const { return m_interpolate; }
    QString variableName() const { return m_variableName; }

    Q_INVOKABLE void set_name(const QString &v) { m_name = v; }
    Q_INVOKABLE void set_abbreviation(const QString &v) { m_abbreviation = v; }
    Q_INVOKABLE void set_units(const QString &v) { m_units = v; }
    Q_INVOKABLE void set_color(const QColor &v) { m_color = v; }
    Q_INVOKABLE void set_quantity(const QString &v) { m_quantity = v; }
    Q_INVOKABLE void set_category(const QString &v) { m_category = v; }
    Q_INVOKABLE void set_decPlaces(int v) { m_decPlaces = v; }
    Q_INVOKABLE void set_displayMin(double v) { m_displayMin = v; }
    Q_INVOKABLE void set_displayMax(double v) { m_displayMax = v; }
    Q_INVOKABLE void set_warningMin(double v) { m_warningMin = v; }
    Q_INVOKABLE void set_warningMax(double v) { m_warningMax = v; }
    Q_INVOKABLE void set_interpolate(bool v) { m_interpolate = v; }
    Q_INVOKABLE void set_variableName(const QString &v) { m_variableName = v; }

    // The variable name takes no part: it is derived, not a presentation choice.
    friend bool operator==(const ChannelProperties &a, const ChannelProperties &b);

    // Twelve keys, the colour as "#rrggbb" (empty without a colour); the variable name is not
    // written.
    QJsonObject toJson() const;
    // Reads what toJson writes. A missing, empty or unreadable colour reads as no colour; the
    // variable name keeps the value it had.
    void fromJson(const QJsonObject &json);

private:
    QString m_name;
    QString m_abbreviation;
    QString m_units;
    QColor m_color;
    QString m_quantity;
    QString m_category;
    int m_decPlaces = 3;
    double m_displayMin = 0;
    double m_displayMax = 0;
    double m_warningMin = 0;
    double m_warningMax = 0;
    bool m_interpolate = true;
    QString m_variableName;
};

using ChannelIdToProperties = QMap<TorvakId, ChannelProperties>;

Q_DECLARE_METATYPE(ChannelProperties)
