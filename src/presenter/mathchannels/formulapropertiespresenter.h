#pragma once

#include "mathchannels/stringdoublelistmodel.h"
#include "qtutil/property.h"

#include <QList>
#include <QObject>
#include <QString>

// The editable properties of the formula selected in the setup dialog. It checks nothing: the
// dialog's input limits, the model and the compiler decide what is acceptable, and the
// compiler's messages come back in `errors`.
class FormulaPropertiesPresenter : public QObject
{
    Q_OBJECT
    TV_PROPERTY(int, id)
    TV_PROPERTY(QString, name)
    TV_PROPERTY(QString, code)
    TV_PROPERTY(QString, units)
    // "#rrggbb" when filled from a formula; any colour name the toolkit parses when sent.
    TV_PROPERTY(QString, color)
    TV_PROPERTY(int, decPlaces)
    TV_PROPERTY(double, displayMin)
    TV_PROPERTY(double, displayMax)
    TV_PROPERTY(double, warningMin)
    TV_PROPERTY(double, warningMax)
    TV_PROPERTY(bool, interpolate)
    TV_PROPERTY(double, sampleIntervalS)
    TV_READONLY_PROPERTY(StringDoubleListModel *, errors)
    // The 0-based lines of the code that diagnostics point at, ascending, for the editor's
    // markers.
    TV_READONLY_PROPERTY(QList<int>, errorLines)
    TV_PROPERTY(bool, valid)

public:
    explicit FormulaPropertiesPresenter(QObject *parent = nullptr);

    // Stores the value without telling the check box that wrote it.
    Q_INVOKABLE void applyInterpolate(bool value) { m_interpolate = value; }
};
