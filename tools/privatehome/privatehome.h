#pragma once

#include <QString>

// Points HOME, the XDG user folders (config, data, cache, runtime) and PROGRAMDATA at folders
// under `root`, with the channel database at `channelDatabase` copied where the application
// looks for it. Call it before the application object reads anything; children started later
// inherit it. The folders are set either way; false when the database could not be copied.
[[nodiscard]] bool usePrivateHome(const QString &root, const QString &channelDatabase);
