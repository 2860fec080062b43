#pragma once

#include "legacyidmap.h"

class QIODevice;

// Converts a zipped CSV log (a password-protected zip whose first entry is CSV text) into
// the converted layout. Returns a LogOpenError code.
int convertZippedCsvLog(QIODevice &source, QIODevice &temporary, const LegacyIdMap &legacyIds);
