/*
 * Compares a node processor's saved bytes before and after an edit: the constructor takes the
 * first snapshot and finish takes the second, marking the owning song changed only when they
 * differ.
 */
#include "tracker/editors/StoredStateWatch.h"

#include "tracker/engine/song/Node.h"
#include "tracker/engine/processors/Processor.h"
#include "tracker/engine/song/Song.h"

#include <QDataStream>
#include <QIODevice>

namespace {
QByteArray storedState(const kelt::Node *node)
{
    QByteArray bytes;
    // No node or no processor gives empty bytes.
    if (!node || !node->processor())
        return bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    node->processor()->save(out);
    return bytes;
}
} // namespace

StoredStateWatch::StoredStateWatch(const std::shared_ptr<kelt::Node> &node)
    : node(node), before(storedState(node.get()))
{
}

void StoredStateWatch::finish()
{
    if (!node || storedState(node.get()) == before)
        return;
    // If the song is gone, nothing is marked.
    if (const std::shared_ptr<Song> song = node->song.lock())
        song->taint(QStringLiteral("setNodeValue"));
}
