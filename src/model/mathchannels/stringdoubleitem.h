#pragma once

#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>

#include <cmath>

// A text with a number: a user function's input (its name; the number is not used) or state
// variable (its name and initial value).
struct StringDoubleItem
{
    QString stringValue;
    double doubleValue = std::nan("");

    // Numbers compare as values, NaN equal to NaN: an item read from a file without a number
    // must equal itself, or an unchanged function would count as edited on every comparison.
    friend bool operator==(const StringDoubleItem &a, const StringDoubleItem &b)
    {
        return a.stringValue == b.stringValue &&
               (a.doubleValue == b.doubleValue ||
                (std::isnan(a.doubleValue) && std::isnan(b.doubleValue)));
    }

    // Sets the text from "string" (empty when missing or not a string) and the number from
    // "double" (NaN when missing or not a number). Always succeeds.
    bool fromJson(const QJsonObject &object);
    // {"string": text, "double": number}; a number that is not finite is written as null.
    QJsonObject toJson() const;
};

Q_DECLARE_METATYPE(StringDoubleItem)
