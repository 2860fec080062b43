/*
 * Prints channel and enumeration identifiers in readable form for debug output.
 */
#include "channels/torvakid.h"

#include <QDebug>

QDebug operator<<(QDebug debug, TorvakId id)
{
    // Restores the caller's spacing when the function returns, since nospace() below changes the
    // stream itself.
    const QDebugStateSaver saver(debug);
    debug.nospace() << "(baseID=" << id.baseId() << ", index=" << id.index()
                    << ", user=" << (id.isUser() ? "true" : "false") << ", version=" << id.version()
                    << ")";
    return debug;
}

QDebug operator<<(QDebug debug, TorvakEnum id)
{
    const QDebugStateSaver saver(debug);
    debug.nospace() << "TorvakEnum(id=" << id.enumId()
                    << ", user=" << (id.isUser() ? "true" : "false") << ")";
    return debug;
}
