#pragma once

#include <QObject>

// The user level needed to see a channel or a configuration item.
class AccessLevel
{
    Q_GADGET

public:
    enum class Level { All = 0, Dealer = 1, OEM = 2, Developer = 3, Internal = 4 };
    Q_ENUM(Level)
};
