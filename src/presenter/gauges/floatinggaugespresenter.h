#pragma once

#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

// One set of floating gauges: small live read-outs of a channel that the user places freely over
// a window or inside a plot pane. The only place where gauges are created, changed and stored;
// the owner (a window's layout or a pane) writes the set into its own document with `toJson`,
// reads it back with `fromJson`, and saves whenever `gaugesModified` fires.
//
// A gauge is a QVariantMap; keys the presenter does not know stay in the map and are written back
// unchanged. Every gauge has a unique int "id" of 1 or more: the setters cannot change it, and a
// load gives missing, unusable or repeated ids fresh ones, so every gauge stays reachable.
//
// GUI thread only.
class FloatingGaugesPresenter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList gauges READ gauges NOTIFY gaugesChanged)

public:
    explicit FloatingGaugesPresenter(QObject *parent = nullptr);

    // The published copy of the set, one QVariantMap per gauge, in drawing order (a later gauge
    // lies above an earlier one).
    QVariantList gauges() const { return m_gauges; }

    // Appends a gauge with every key at its default; returns its id.
    Q_INVOKABLE int addGauge();
    // Appends a copy of the gauge, moved by 50 pixels and unlocked; returns the new id, or -1
    // when no gauge has that id.
    Q_INVOKABLE int cloneGauge(int id);
    Q_INVOKABLE void removeGauge(int id);
    // Sets one key of the gauge ("id" is refused). Values from the QML engine are stored as
    // plain variants.
    Q_INVOKABLE void setGaugeProperty(int id, const QString &key, const QVariant &value);
    // Sets every key of `properties` on the gauge, with one notification ("id" is skipped).
    Q_INVOKABLE void setGaugeProperties(int id, const QVariantMap &properties);

    // Replaces the whole set by the objects of `array`, filling the keys the views need; emits
    // `gaugesChanged` when the list differs, never `gaugesModified`.
    void fromJson(const QJsonArray &array);
    QJsonArray toJson() const;

    // The colour bands a new gauge starts with.
    static QVariantList defaultColorBands();

Q_SIGNALS:
    void gaugesChanged(QVariantList gauges);
    // After every edit that found its gauge (also when the value did not change); not on load.
    void gaugesModified();

private:
    int indexOfGauge(int id) const;
    int takeNextGaugeId();
    void publishGauges();

    QVariantList m_gauges;
    // Wider than the ids, so that the id after the largest int is recognised as used up.
    qint64 m_nextGaugeId = 1;
    QList<QVariantMap> m_gaugeMaps;
};

// Registers the presenter with QML as the uncreatable type FloatingGaugesPresenter of module
// Torvak 1.0.
void registerFloatingGaugesPresenter();
