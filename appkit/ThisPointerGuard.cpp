/*
 * Logs a warning for each of two addresses that falls below a fixed bound. Code keeps running
 * either way.
 */
#include "appkit/ThisPointerGuard.h"

#include <QDebug>
#include <cstdint>

ThisPointerGuard::ThisPointerGuard(const void *guarded)
{
    // Both checks are independent, so one constructor call can print both warnings.
    if (reinterpret_cast<uintptr_t>(this) < bound)
        qWarning() << "ERROR: this <" << bound << ", which likely means dangling pointer or nullptr access";
    if (reinterpret_cast<uintptr_t>(guarded) < bound)
        qWarning() << "ERROR: parent-this <" << bound << ", which likely means dangling pointer or nullptr access";
}
