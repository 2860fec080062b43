/*
 * Asks isatty about standard output; the Enter step is empty.
 */
#include "platform/console.h"

#include <unistd.h>

namespace platform::Console {

bool attachedToParent()
{
    return ::isatty(STDOUT_FILENO) == 1;
}

void pushEnter() {}

} // namespace platform::Console
