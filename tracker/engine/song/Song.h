#pragma once

#include <QString>
#include <memory>

class Graph;
class Sequencer;
class ViewTheme;

// The tracker's document: the node graph, the sequencer and the view theme, with
// the unsaved-changes mark and the reason of the last change. Owns its parts; the
// parts refer back to it without keeping it alive.
class Song {
public:
    Song();
    ~Song();
    Song(const Song &) = delete;
    Song &operator=(const Song &) = delete;

    // A new song with its graph, sequencer and the song-intrinsic nodes (the output at
    // 800, 500), each with a pattern "00" of patternLength rows. Comes back tainted.
    static std::shared_ptr<Song> createDefault(int patternLength);

    std::shared_ptr<Graph> graph() const { return graphPtr; }
    std::shared_ptr<Sequencer> sequencer() const { return sequencerPtr; }
    void setGraph(const std::shared_ptr<Graph> &graph) { graphPtr = graph; }
    void setSequencer(const std::shared_ptr<Sequencer> &sequencer) { sequencerPtr = sequencer; }

    void taint(const QString &reason);
    void untaint(const QString &reason);

    std::weak_ptr<Song> self;
    bool tainted = false;
    QString taintedBy;
    std::shared_ptr<ViewTheme> theme;

private:
    std::shared_ptr<Graph> graphPtr;
    std::shared_ptr<Sequencer> sequencerPtr;
};
