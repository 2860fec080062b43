#pragma once

class QIODevice;

// Converts a log of the foreign logger format (files starting "TVLOG1.0") into the converted
// layout. Returns a LogOpenError code.
int convertPelluxLog(QIODevice &source, QIODevice &temporary);
