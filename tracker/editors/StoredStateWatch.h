#pragma once

#include <QByteArray>
#include <memory>

namespace kelt {
class Node;
}

// Notes what the song file keeps of a node's processor before an edit, and marks the song
// changed ("setNodeValue") when the edit changed it. Values a processor does not store
// leave the song's mark alone.
class StoredStateWatch {
public:
    explicit StoredStateWatch(const std::shared_ptr<kelt::Node> &node);

    void finish();

private:
    std::shared_ptr<kelt::Node> node;
    QByteArray before;
};
