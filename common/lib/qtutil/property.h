#pragma once

// The property convention of every QML-facing class: a getter named after the property, a
// `set_` setter that stores the value, emits `<name>Changed(value)` and returns whether the
// value changed, and the notify signal itself. Values compare with operator==, so a NaN
// (or a list holding one) always counts as a change and is emitted again.
//
// Use inside a Q_OBJECT class; moc expands the macros. Types with commas need an alias (pointer
// types work as they are: the setter takes `type const &`). Each
// macro leaves the class in private access, so state the access you want after it.
//
//   class Example : public QObject {
//       Q_OBJECT
//       TV_PROPERTY(double, gain)             // read/write from QML, setter is a slot
//       TV_READONLY_PROPERTY(QString, title)  // QML reads it; C++ owners call set_title
//   };

#include <QList>
#include <QObject>

#include <algorithm>

namespace qtutil {

template <typename T> bool propertyEquals(const T &a, const T &b)
{
    return a == b;
}

// Element by element: QList's own operator== compares doubles with memcmp, which would take
// two NaNs as equal and 0.0 and -0.0 as different.
template <typename T> bool propertyEquals(const QList<T> &a, const QList<T> &b)
{
    return a.size() == b.size() && std::equal(a.cbegin(), a.cend(), b.cbegin());
}

// Stores `value` in `member` when it differs; returns whether it did.
template <typename T> bool assignIfChanged(T &member, const T &value)
{
    if (propertyEquals(member, value))
        return false;
    member = value;
    return true;
}

} // namespace qtutil

#define TV_PROPERTY_COMMON(type, name)                                                             \
public:                                                                                            \
    type name() const                                                                              \
    {                                                                                              \
        return m_##name;                                                                           \
    }                                                                                              \
    Q_SIGNAL void name##Changed(type name);                                                        \
                                                                                                   \
private:                                                                                           \
    type m_##name{};

#define TV_PROPERTY_SETTER(type, name)                                                             \
    bool set_##name(type const &value)                                                             \
    {                                                                                              \
        if (!qtutil::assignIfChanged(m_##name, value))                                             \
            return false;                                                                          \
        Q_EMIT name##Changed(m_##name);                                                            \
        return true;                                                                               \
    }

#define TV_PROPERTY(type, name)                                                                    \
    Q_PROPERTY(type name READ name WRITE set_##name NOTIFY name##Changed)                          \
public:                                                                                            \
    Q_SLOT TV_PROPERTY_SETTER(type, name) TV_PROPERTY_COMMON(type, name)

#define TV_READONLY_PROPERTY(type, name)                                                           \
    Q_PROPERTY(type name READ name NOTIFY name##Changed)                                           \
public:                                                                                            \
    TV_PROPERTY_SETTER(type, name)                                                                 \
    TV_PROPERTY_COMMON(type, name)
