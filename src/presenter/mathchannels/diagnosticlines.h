#pragma once

#include "mathchannels/usercodediagnostic.h"

#include <QList>

#include <algorithm>

// The lines that diagnostics point at, ascending and each once; messages without a position
// point at none.
inline QList<int> diagnosticLines(const QList<UserCodeDiagnostic> &diagnostics)
{
    QList<int> lines;
    for (const UserCodeDiagnostic &d : diagnostics) {
        if (d.positioned && d.line >= 0)
            lines.append(d.line);
    }
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    return lines;
}
