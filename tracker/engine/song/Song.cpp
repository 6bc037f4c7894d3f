/*
 * Builds and holds a song document. createDefault wires a graph and a sequencer that refer back to
 * the song, then adds one node per processor type that the factory marks as intrinsic to songs.
 * The types also marked as track-intrinsic get a sequencer track. taint and untaint keep the
 * unsaved-changes mark and the reason for the last change.
 */
#include "tracker/engine/song/Song.h"

#include "appkit/ThisPointerGuard.h"

#include "tracker/engine/song/Graph.h"
#include "tracker/engine/song/Pattern.h"
#include "tracker/engine/processors/ProcessorFactory.h"
#include "tracker/engine/song/Sequencer.h"
#include "tracker/engine/song/ViewTheme.h"

#include <QDebug>

Song::Song() : theme(std::make_shared<ViewTheme>(ViewTheme::makeDefault())) {}

Song::~Song()
{
    // The sequencer is released before the graph; both only hold weak references back to the song.
    sequencerPtr.reset();
    graphPtr.reset();
}

std::shared_ptr<Song> Song::createDefault(int patternLength)
{
    auto song = std::make_shared<Song>();
    // self is filled in before any part is built, so the song's weak handle to itself is valid
    // from the start.
    song->self = song;
    song->graphPtr = std::make_shared<Graph>(song);
    song->sequencerPtr = std::make_shared<Sequencer>(song);

    ProcessorFactory &factory = ProcessorFactory::instance();
    QStringList intrinsic;
    QStringList trackIntrinsic;
    for (const QString &typeID : factory.typeIDs()) {
        const ProcessorCharacter *c = factory.character(typeID);
        if (!c || !c->intrinsicToSong)
            continue;
        intrinsic.append(typeID);
        if (c->intrinsicTrack)
            trackIntrinsic.append(typeID);
    }

    QPointF running(100, 100);
    for (const QString &typeID : intrinsic) {
        const bool isOutput = typeID == QLatin1String("Output");
        // The output node sits at a fixed place. Every other node goes at running, which then
        // advances by that node rect's top-right corner: from (100,100) and a top-right of
        // (120,0), the next node lands at (220,100).
        const QPointF pos = isOutput ? QPointF(800, 500) : running;
        auto node = std::make_shared<kelt::Node>(song, typeID, typeID, pos);
        if (!isOutput)
            running += node->rect().topRight();
        // Each intrinsic node starts with one pattern named "00" of patternLength rows.
        node->addPattern(std::make_shared<Pattern>(QStringLiteral("00"), node, patternLength));
        song->graphPtr->addNode(node);
        if (trackIntrinsic.contains(typeID))
            song->sequencerPtr->addTrack(node);
    }
    return song;
}

void Song::taint(const QString &reason)
{
    ThisPointerGuard guard(this);
    // Only the latest reason is kept; untaint clears the mark but leaves taintedBy as it was.
    if (taintedBy != reason)
        taintedBy = reason;
    tainted = true;
}

void Song::untaint(const QString &reason)
{
    ThisPointerGuard guard(this);
    qDebug() << "Song un-tainted by" << reason;
    tainted = false;
}

