#pragma once

#include "logdata/logfilesummary.h"
#include "logdata/logxvalue.h"

#include <QObject>
#include <QString>

// The text of a lap time in the log explorer: "mm:ss.zzz" below an hour, "h:mm:ss.zzz" from an
// hour up, with a leading "-" for a negative time; whole milliseconds, cut towards zero. Empty
// for a time that is not a finite number or too large to count in milliseconds.
QString formatLapTime(double seconds);

// One lap row of the log explorer, built and refreshed from the lap's summary. Its roles are
// its properties; QML never writes them (edits go through the list model's changeRequested).
class LapModel
{
    Q_GADGET
    Q_PROPERTY(LapIdentifier id READ id WRITE set_id)
    Q_PROPERTY(QString name READ name WRITE set_name)
    Q_PROPERTY(QString time READ time WRITE set_time)
    Q_PROPERTY(bool reference READ reference WRITE set_reference)
    Q_PROPERTY(int overlayIndex READ overlayIndex WRITE set_overlayIndex)
    Q_PROPERTY(bool lapVisible READ lapVisible WRITE set_lapVisible)
    Q_PROPERTY(bool best READ best WRITE set_best)
    Q_PROPERTY(bool inOut READ inOut WRITE set_inOut)
    Q_PROPERTY(bool expanded READ expanded WRITE set_expanded)
    Q_PROPERTY(double offsetX READ offsetX WRITE set_offsetX)
    Q_PROPERTY(double minimumOffsetX READ minimumOffsetX WRITE set_minimumOffsetX)
    Q_PROPERTY(double maximumOffsetX READ maximumOffsetX WRITE set_maximumOffsetX)

public:
    LapModel() = default;
    // A row shows the lap as the summary has it, visible unless the model hides it.
    explicit LapModel(const LapSummary &lap, bool visible = true);

    // Copies every field of the summary that differs, and the visibility; true when any did.
    // The offset editor's expanded flag is the panel's own and stays as it is.
    bool updateFrom(const LapSummary &lap, bool visible);
    // Stores the text of `seconds` when it differs from the current one; true when it did.
    bool setTimeFromSeconds(double seconds);

    LapIdentifier id() const { return m_id; }
    QString name() const { return m_name; }
    QString time() const { return m_time; }
    bool reference() const { return m_reference; }
    int overlayIndex() const { return m_overlayIndex; }
    bool lapVisible() const { return m_lapVisible; }
    bool best() const { return m_best; }
    bool inOut() const { return m_inOut; }
    bool expanded() const { return m_expanded; }
    double offsetX() const { return m_offsetX; }
    double minimumOffsetX() const { return m_minimumOffsetX; }
    double maximumOffsetX() const { return m_maximumOffsetX; }

    void set_id(const LapIdentifier &value) { m_id = value; }
    void set_name(const QString &value) { m_name = value; }
    void set_time(const QString &value) { m_time = value; }
    void set_reference(bool value) { m_reference = value; }
    void set_overlayIndex(int value) { m_overlayIndex = value; }
    void set_lapVisible(bool value) { m_lapVisible = value; }
    void set_best(bool value) { m_best = value; }
    void set_inOut(bool value) { m_inOut = value; }
    void set_expanded(bool value) { m_expanded = value; }
    void set_offsetX(double value) { m_offsetX = value; }
    void set_minimumOffsetX(double value) { m_minimumOffsetX = value; }
    void set_maximumOffsetX(double value) { m_maximumOffsetX = value; }

private:
    LapIdentifier m_id;
    QString m_name;
    QString m_time;
    bool m_reference = false;
    int m_overlayIndex = 0;
    bool m_lapVisible = false;
    bool m_best = false;
    bool m_inOut = false;
    bool m_expanded = false;
    double m_offsetX = 0;
    double m_minimumOffsetX = -100.0;
    double m_maximumOffsetX = 100.0;
};
