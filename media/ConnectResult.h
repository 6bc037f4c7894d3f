/*
 * Carries whether an operation succeeded, plus a text message.
 */
#pragma once

#include <QString>

namespace media::graph {

struct ConnectResult {
    bool ok = false;
    QString message;
};

} // namespace media::graph
