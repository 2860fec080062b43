#pragma once

#include <QHash>

// Legacy channel id -> current channel id, from the channel database. Applied while zipped
// CSV logs are converted; device logs and the foreign format carry current ids already.
using LegacyIdMap = QHash<quint32, quint32>;
