/*
 * Writes and reads the song format. writeSong streams the nodes (processor state, parameter
 * schemas, patterns, rows), then the connections, the position and the tracks, and saveSong wraps
 * that payload with the magic, the version, a compression flag and the qCompress output. loadSong
 * checks the header, then parseSong reads the payload, inflated on the fly when compressed, into a
 * SongContent aside, bounding every count by the bytes that remain. installSong replaces the
 * graph's and sequencer's contents only after all of it checked out, and a successful save or load
 * clears the song's changed mark.
 */
#include "tracker/engine/song/SongFile.h"

#include "appkit/CheckedSaveFile.h"
#include "appkit/InflateDevice.h"
#include "appkit/Utilities.h"
#include "tracker/engine/song/Connection.h"
#include "tracker/engine/song/Entry.h"
#include "tracker/engine/song/Graph.h"
#include "tracker/engine/song/Node.h"
#include "tracker/engine/processors/ParameterSchema.h"
#include "tracker/engine/song/Pattern.h"
#include "tracker/engine/processors/Processor.h"
#include "tracker/engine/processors/ProcessorFactory.h"
#include "tracker/engine/song/Sequencer.h"
#include "tracker/engine/song/SequencerTrack.h"
#include "tracker/engine/song/Song.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDataStream>
#include <QDebug>
#include <QFile>
#include <QLoggingCategory>
#include <QtEndian>
#include <limits>
#include <optional>

// The per-record trace is off unless enabled with QT_LOGGING_RULES="kelt.songfile.debug=true".
Q_LOGGING_CATEGORY(songFileLog, "kelt.songfile", QtInfoMsg)

namespace {

// Entry types as written. "empty" and "node" are ours: an empty cell, and the track's node
// when none of its pattern entries names it.
const char *const kPattern = "pattern";
const char *const kBreak = "break";
const char *const kMute = "mute";
const char *const kEmpty = "empty";
const char *const kNode = "node";

// The largest payload a song file may unpack to.
constexpr quint32 kMaxPayload = 512u * 1024u * 1024u;

// Smallest encoded sizes, used to bound counts by the bytes that remain.
constexpr qint64 kMinNode = 4 + 4 + 16 + 4 + 8 + 8 + 8;
constexpr qint64 kMinSchema = 4 + 4 + 4 + 16 + 1;
constexpr qint64 kMinPattern = 4 + 4 + 4 + 8;
constexpr qint64 kMinRowSlot = 1;
constexpr qint64 kMinConnection = 8;
constexpr qint64 kMinTrack = 4 + 8;
constexpr qint64 kMinEntry = 4 + 4;

qint64 remaining(QDataStream &in)
{
    return in.device() ? in.device()->bytesAvailable() : 0;
}

// Reads a count and checks it can be backed by the bytes that remain.
bool readCount(QDataStream &in, qint64 minRecord, qint64 &count, const char *what)
{
    in >> count;
    // A count must be non-negative and must fit in the bytes left: with 100 bytes remaining and
    // kMinNode 52, at most 1 node passes, so a count of 2 fails.
    if (in.status() != QDataStream::Ok || count < 0 || count > remaining(in) / minRecord) {
        qWarning() << "Damaged song file: bad" << what << "count" << count << ", skipping...";
        return false;
    }
    return true;
}

void writeSchemaList(QDataStream &out, const QList<ParameterSchema::Ptr> &list)
{
    out << qint64(list.size());
    for (const ParameterSchema::Ptr &p : list) {
        qCDebug(songFileLog) << "Stream OUT ParameterSchema" << (p ? p->name : QString());
        // A null schema is written as a default ParameterSchema, so the number of records always
        // matches the count written before them.
        out << (p ? *p : ParameterSchema());
    }
}

// The node a track plays, derived from its pattern entries.
std::shared_ptr<kelt::Node> nodeOfPatterns(const SequencerTrack &track)
{
    // Returns the node of the first pattern entry whose pattern's node is still alive, or nullptr
    // when there is none.
    for (const auto &e : track.entries) {
        if (!e || e->type != Entry::TypePattern || !e->pattern)
            continue;
        if (auto n = e->pattern->node.lock())
            return n;
    }
    return nullptr;
}

int lanesFor(const kelt::Node &node, const Pattern &pattern)
{
    if (!node.processor())
        return 1;
    const Schema::Ptr schema = node.processor()->schema();
    const qsizetype nodeCount = schema->nodeParameters.size();
    const qsizetype trackCount = schema->trackParameters.size();
    if (trackCount == 0)
        return 1;
    qsizetype lanes = 1;
    for (const auto &row : pattern.rows) {
        if (!row || row->size() <= nodeCount)
            continue;
        // Values past the node parameters hold one set of track parameters per lane, rounded up:
        // with 2 node and 3 track parameters, a row of 9 values gives (9 - 2 + 2) / 3 = 3 lanes.
        // The result is at least 1 and at most 64.
        lanes = std::max(lanes, (row->size() - nodeCount + trackCount - 1) / trackCount);
    }
    return int(std::min<qsizetype>(lanes, 64));
}

} // namespace

void writeSong(QDataStream &out, const std::shared_ptr<Song> &song)
{
    if (!song)
        return;
    const std::shared_ptr<Graph> graph = song->graph();
    QList<Graph::NodePtr> nodes;
    // Tap nodes are left out here, and connections that touch a tap are left out below.
    if (graph)
        for (const Graph::NodePtr &node : graph->nodes())
            if (node && !node->tap)
                nodes.append(node);
    qCDebug(songFileLog) << "Stream OUT Graph" << nodes.size();
    out << qint64(nodes.size());
    for (const Graph::NodePtr &node : nodes) {
        qCDebug(songFileLog) << "Stream OUT Node" << node->name << node->uniqueID;
        const std::shared_ptr<Processor> processor = node->processor();
        // The field order here (name, id, position, type, processor state, two schema lists,
        // patterns) is the order parseSong reads, so the two must change together.
        out << node->name << node->uniqueID << node->pos;
        // A node without processor is written with an empty type and reads back as "Load Error".
        out << (processor ? processor->character().typeID : QString());
        Schema::Ptr schema;
        if (processor) {
            // The processor writes its own state at this point, and parseSong calls load at the
            // same place.
            processor->save(out);
            schema = processor->schema();
        }
        writeSchemaList(out, schema ? QList<ParameterSchema::Ptr>(schema->nodeParameters) : QList<ParameterSchema::Ptr>());
        writeSchemaList(out, schema ? QList<ParameterSchema::Ptr>(schema->trackParameters) : QList<ParameterSchema::Ptr>());
        out << qint64(node->patterns.size());
        for (const auto &pattern : node->patterns) {
            qCDebug(songFileLog) << "Stream OUT Pattern" << pattern->name << pattern->uniqueID;
            out << pattern->name << pattern->uniqueID << qint32(pattern->length);
            out << qint64(pattern->rows.size());
            for (qsizetype i = 0; i < pattern->rows.size(); ++i) {
                const std::shared_ptr<Row> &row = pattern->rows.at(i);
                // Each row slot starts with a presence byte; absent rows write nothing more, so
                // sparse patterns stay small.
                out << quint8(row ? 1 : 0);
                if (!row)
                    continue;
                qCDebug(songFileLog) << "Stream OUT Row" << i;
                // A 4-byte index and an 8-byte size make the 12-byte head that parseSong reads raw
                // and converts from big-endian, QDataStream's default byte order.
                out << qint32(i) << qint64(row->size());
                for (quint32 v : *row)
                    out << v;
            }
        }
    }

    QList<Graph::ConnectionPtr> connections;
    if (graph)
        for (const Graph::ConnectionPtr &c : graph->connections)
            if (!(c->from && c->from->tap) && !(c->to && c->to->tap))
                connections.append(c);
    out << qint64(connections.size());
    for (const auto &c : connections) {
        qCDebug(songFileLog) << "Stream OUT Connection";
        out << (c->from ? c->from->uniqueID : QString()) << (c->to ? c->to->uniqueID : QString());
    }

    const std::shared_ptr<Sequencer> sequencer = song->sequencer();
    const Position position = sequencer ? sequencer->position : Position();
    qCDebug(songFileLog) << "Stream OUT Sequencer";
    qCDebug(songFileLog) << "Stream OUT Position";
    // The format keeps these numbers in 32 bits.
    auto narrow = [](qint64 v) {
        // Out-of-range values saturate: a sample of 3,000,000,000 is written as 2147483647.
        return qint32(std::clamp<qint64>(v, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
    };
    out << qint32(position.samplesPerTick) << qint32(position.ticksPerStep) << qint32(position.scrollStep);
    // The four points go in a fixed order: cursor, play position, sequence begin, sequence end.
    // parseSong's samples array and pointNames follow that same order.
    for (const Point *p : {&position.cursor, &position.playPos, &position.sequenceBegin, &position.sequenceEnd}) {
        qCDebug(songFileLog) << "Stream OUT Point";
        out << narrow(p->sample);
    }

    const auto tracks = sequencer ? sequencer->tracks : QList<std::shared_ptr<SequencerTrack>>();
    out << qint64(tracks.size());
    for (const auto &track : tracks) {
        qCDebug(songFileLog) << "Stream OUT Track" << track->uniqueID;
        const std::shared_ptr<kelt::Node> node = track->node.lock();
        // An extra node record is added only when the track's node can't be derived from its
        // patterns, for example a track holding only breaks, and the entry count written includes
        // it.
        const bool nodeRecord = node && nodeOfPatterns(*track) != node;
        out << track->uniqueID << qint64(track->entries.size() + (nodeRecord ? 1 : 0));
        for (const auto &e : track->entries) {
            qCDebug(songFileLog) << "Stream OUT Entry";
            if (!e) {
                // Empty cells are written too, so every entry keeps its tick index when read back.
                out << kEmpty << QString();
            } else if (e->type == Entry::TypeMute) {
                out << kMute << QString();
            } else if (e->type == Entry::TypeBreak) {
                out << kBreak << QString();
            } else {
                // A pattern entry names its pattern by uniqueID; the reader looks that id up in
                // every node.
                out << kPattern << (e->pattern ? e->pattern->uniqueID : QString());
            }
        }
        if (nodeRecord)
            out << kNode << node->uniqueID;
    }
}

namespace {

// A payload read aside, to be put into the song once all of it checked out.
struct SongContent {
    QList<Graph::NodePtr> nodes;
    QList<Graph::ConnectionPtr> connections;
    QList<std::shared_ptr<SequencerTrack>> tracks;
    qint32 samplesPerTick = 0;
    qint32 ticksPerStep = 0;
    qint32 scrollStep = 0;
    // The four point positions in samples, in the order writeSong writes them.
    qint32 samples[4] = {};
    // What had to be changed to open the song, one sentence each, for the user.
    QStringList changes;
};

QString changeText(const char *text)
{
    // The context "SongFile" matches the QT_TRANSLATE_NOOP strings below, so the point names get
    // translated as well.
    return QCoreApplication::translate("SongFile", text);
}

// Reads a payload without changing the song (its changed mark included); nothing, with the
// reason where one is known, when the payload is damaged or holds what the program cannot edit.
std::optional<SongContent> parseSong(QDataStream &in, const std::shared_ptr<Song> &song, QString &why)
{
    SongContent content;
    QList<Graph::NodePtr> &nodes = content.nodes;
    QList<Graph::ConnectionPtr> &connections = content.connections;
    QList<std::shared_ptr<SequencerTrack>> &tracks = content.tracks;
    // Creating nodes with the song can change its mark, so the mark and reason are saved here, and
    // fail restores them on every early return.
    const bool wasTainted = song->tainted;
    const QString taintedBy = song->taintedBy;
    auto fail = [&]() -> std::optional<SongContent> {
        song->tainted = wasTainted;
        song->taintedBy = taintedBy;
        return std::nullopt;
    };

    qint64 nodeCount = 0;
    if (!readCount(in, kMinNode, nodeCount, "node"))
        return fail();
    qCDebug(songFileLog) << "Stream IN Graph" << nodeCount;
    for (qint64 n = 0; n < nodeCount; ++n) {
        QString name, uniqueID, typeID;
        QPointF pos;
        in >> name >> uniqueID >> pos >> typeID;
        if (in.status() != QDataStream::Ok)
            return fail();
        std::shared_ptr<kelt::Node> node;
        // An empty type gives a node with no processor, named "Load Error". No processor state is
        // read for it, which matches writeSong writing none.
        if (typeID.isEmpty()) {
            node = std::make_shared<kelt::Node>(song, QString(), QString(), pos);
            node->setName(QStringLiteral("Load Error"));
        } else {
            // An unknown type fails the whole file, because that type's processor state could not
            // be read past.
            if (!ProcessorFactory::instance().character(typeID)) {
                qWarning() << "Song file names the unknown processor type" << typeID << ", skipping...";
                return fail();
            }
            node = std::make_shared<kelt::Node>(song, name, typeID, pos);
            if (!node->processor())
                return fail();
            node->processor()->load(in);
        }
        node->uniqueID = uniqueID;
        qCDebug(songFileLog) << "Stream IN Node" << node->name << uniqueID << typeID;

        // Both schema lists (node, then track parameters) are read and thrown away; only the
        // node's processor schema is used afterwards, for example in lanesFor.
        for (int list = 0; list < 2; ++list) {
            qint64 count = 0;
            if (!readCount(in, kMinSchema, count, "parameter"))
                return fail();
            for (qint64 i = 0; i < count; ++i) {
                ParameterSchema discarded;
                in >> discarded;
            }
        }

        qint64 patternCount = 0;
        if (!readCount(in, kMinPattern, patternCount, "pattern"))
            return fail();
        node->patterns.clear();
        for (qint64 p = 0; p < patternCount; ++p) {
            auto pattern = std::make_shared<Pattern>(QString(), node, 16);
            qint32 length = 0;
            in >> pattern->name >> pattern->uniqueID >> length;
            // Lengths from 0 to Pattern::maxLength are accepted; anything else fails with a reason
            // for the user.
            if (length < 0 || length > Pattern::maxLength) {
                qWarning() << "Damaged song file: bad pattern length" << length << ", skipping...";
                why = QStringLiteral("a pattern of %1 rows (at most %2)").arg(length).arg(Pattern::maxLength);
                return fail();
            }
            pattern->length = length;
            pattern->rows.clear();
            qint64 slotCount = 0;
            // The slot count is bounded by one byte per slot, the presence flag.
            if (!readCount(in, kMinRowSlot, slotCount, "row"))
                return fail();
            pattern->rows.reserve(qsizetype(slotCount));
            for (qint64 s = 0; s < slotCount; ++s) {
                quint8 present = 0;
                in >> present;
                if (!present)
                    continue;
                // Index and value count in one read, the values in another, then from
                // big-endian in place.
                char head[12];
                // The head holds a 4-byte row index followed by an 8-byte value count.
                if (in.readRawData(head, sizeof head) != qsizetype(sizeof head))
                    return fail();
                const qint32 index = qFromBigEndian<qint32>(head);
                const qint64 valueCount = qFromBigEndian<qint64>(head + 4);
                // Each value takes 4 bytes, so with 40 bytes left at most 10 values are accepted.
                if (valueCount < 0 || valueCount > remaining(in) / 4) {
                    qWarning() << "Damaged song file: bad value count" << valueCount << ", skipping...";
                    return fail();
                }
                auto row = std::make_shared<Row>(qsizetype(valueCount), 0u);
                if (valueCount > 0) {
                    quint32 *values = row->data();
                    const int bytes = int(valueCount * qint64(sizeof(quint32)));
                    // A short read marks the stream ReadPastEnd, so the status check just below
                    // refuses the row.
                    if (in.readRawData(reinterpret_cast<char *>(values), bytes) != bytes)
                        in.setStatus(QDataStream::ReadPastEnd);
                    for (qint64 v = 0; v < valueCount; ++v)
                        values[v] = qFromBigEndian(values[v]);
                }
                // The index is checked only after the values are read; it must lie within the slot
                // count and, next, within the longest pattern.
                if (in.status() != QDataStream::Ok || index < 0 || index >= slotCount) {
                    qWarning() << "Damaged song file: bad row index" << index << ", skipping...";
                    return fail();
                }
                if (index >= Pattern::maxLength) {
                    qWarning() << "Damaged song file: row" << index << "beyond the longest pattern, skipping...";
                    why = QStringLiteral("a pattern row at %1 (at most %2 rows)").arg(index).arg(Pattern::maxLength);
                    return fail();
                }
                pattern->setRow(index, row);
            }
            if (in.status() != QDataStream::Ok)
                return fail();
            // The lane count is derived from the node's schema and the widest row rather than read
            // from the file.
            pattern->lanes = lanesFor(*node, *pattern);
            node->patterns.append(pattern);
        }
        nodes.append(node);
    }

    // Only nodes from this payload are searched; with duplicate ids, the first one read wins.
    auto findNode = [&](const QString &id) -> Graph::NodePtr {
        for (const auto &n : nodes)
            if (n->uniqueID == id)
                return n;
        return nullptr;
    };

    qint64 connectionCount = 0;
    if (!readCount(in, kMinConnection, connectionCount, "connection"))
        return fail();
    for (qint64 i = 0; i < connectionCount; ++i) {
        QString from, to;
        in >> from >> to;
        qCDebug(songFileLog) << "Stream IN Connection" << from << to;
        const Graph::NodePtr fromNode = findNode(from);
        const Graph::NodePtr toNode = findNode(to);
        // The stream status is checked after both ids are read and before any lookup result is
        // used.
        if (in.status() != QDataStream::Ok)
            return fail();
        // A connection with a missing end, or one that joins a node to itself, is dropped with a
        // warning; loading goes on and the dropped connection is not added to changes.
        if (!fromNode || !toNode || fromNode == toNode) {
            qWarning() << "Dropping a connection whose ends are not in the song:" << from << to;
            continue;
        }
        auto c = std::make_shared<Connection>(fromNode, toNode);
        c->song = song;
        connections.append(c);
    }

    qint32 &samplesPerTick = content.samplesPerTick;
    qint32 &ticksPerStep = content.ticksPerStep;
    in >> samplesPerTick >> ticksPerStep >> content.scrollStep;
    for (qint32 &s : content.samples)
        in >> s;
    qCDebug(songFileLog) << "Stream IN Position" << samplesPerTick << ticksPerStep;
    if (in.status() != QDataStream::Ok)
        return fail();
    // Numbers the editors cannot reach are brought within reach, and the user is told; the rest
    // of the song is sound.
    if (ticksPerStep < 1 || ticksPerStep > Sequencer::maxTicksPerStep) {
        const qint32 clamped = std::clamp<qint32>(ticksPerStep, 1, Sequencer::maxTicksPerStep);
        qWarning() << "Song file has" << ticksPerStep << "ticks per step, using" << clamped;
        content.changes << changeText("The song has %1; it now has %2 (a step holds 1 to %3).")
                               .arg(countedText(ticksPerStep, changeText("tick per step"), changeText("ticks per step")))
                               .arg(clamped)
                               .arg(Sequencer::maxTicksPerStep);
        ticksPerStep = clamped;
    }
    if (samplesPerTick < 1) {
        // No tempo gives such a tick: the song keeps the tempo it was given before.
        const std::shared_ptr<Sequencer> present = song->sequencer();
        // The kept value comes from the current sequencer, or from a default Position when there
        // is none, and is never below 1.
        const qint32 kept = std::max(present ? present->position.samplesPerTick : Position().samplesPerTick, 1);
        qWarning() << "Song file has a tick of" << samplesPerTick << "samples, using" << kept;
        const auto samples = [](qint64 n) { return countedText(n, changeText("sample"), changeText("samples")); };
        content.changes << changeText("The song has a tick of %1; it now has %2.")
                               .arg(samples(samplesPerTick), samples(kept));
        samplesPerTick = kept;
    }
    // A negative scroll step silently becomes 0.
    content.scrollStep = std::max<qint32>(content.scrollStep, 0);
    const char *const pointNames[] = {QT_TRANSLATE_NOOP("SongFile", "sequencer cursor"),
                                      QT_TRANSLATE_NOOP("SongFile", "play position"),
                                      QT_TRANSLATE_NOOP("SongFile", "sequence begin"),
                                      QT_TRANSLATE_NOOP("SongFile", "sequence end")};
    for (int i = 0; i < 4; ++i) {
        qint32 &s = content.samples[i];
        // The last reachable sample is (reachTicks - 1) times the tick size. At 2048 samples per
        // tick that is 2147481600; at 4096 it would pass the qint32 range, so the cap applies
        // instead. Negative points move to 0.
        const qint64 last = (Sequencer::reachTicks - 1) * samplesPerTick;
        const qint32 clamped =
            qint32(std::clamp<qint64>(s, 0, std::min<qint64>(last, std::numeric_limits<qint32>::max())));
        if (clamped != s) {
            qWarning() << "Song file has a sequencer point at sample" << s << "beyond the sequence, using" << clamped;
            content.changes << changeText("The %1 lay at sample %2, outside the sequence; it is now at sample %3.")
                                   .arg(changeText(pointNames[i]))
                                   .arg(s)
                                   .arg(clamped);
            s = clamped;
        }
    }

    qint64 trackCount = 0;
    if (!readCount(in, kMinTrack, trackCount, "track"))
        return fail();
    for (qint64 t = 0; t < trackCount; ++t) {
        // Tracks start without a node; the node is set once all of the track's entries are read.
        auto track = std::make_shared<SequencerTrack>(nullptr);
        in >> track->uniqueID;
        qint64 entryCount = 0;
        if (!readCount(in, kMinEntry, entryCount, "entry"))
            return fail();
        track->entries.clear();
        std::shared_ptr<kelt::Node> trackNode;
        for (qint64 e = 0; e < entryCount; ++e) {
            // QDataStream allocates the string with new[], so it is released with delete[] once
            // copied; an empty string reads as null and gives an empty type.
            char *raw = nullptr;
            in >> raw;
            const QByteArray type(raw);
            delete[] raw;
            QString patternId;
            in >> patternId;
            if (in.status() != QDataStream::Ok)
                return fail();
            qCDebug(songFileLog) << "Stream IN Entry" << type << patternId;
            // A node record overrides any node derived from earlier pattern entries; writeSong
            // puts it after the entries.
            if (type == kNode) {
                trackNode = findNode(patternId);
                continue;
            }
            if (type == kEmpty) {
                track->entries.append(nullptr);
                continue;
            }
            // Any type other than mute, pattern, empty or node reads as a break.
            const int entryType = type == kMute ? Entry::TypeMute : type == kPattern ? Entry::TypePattern : Entry::TypeBreak;
            std::shared_ptr<Pattern> pattern;
            if (entryType == Entry::TypePattern) {
                // The pattern id is searched in every node read. The first node found becomes the
                // track's node unless one is already set, and an id that matches nothing leaves a
                // pattern entry with a null pattern.
                for (const auto &n : nodes) {
                    if ((pattern = n->patternById(patternId))) {
                        if (!trackNode)
                            trackNode = n;
                        break;
                    }
                }
            }
            track->entries.append(std::make_shared<Entry>(entryType, pattern));
        }
        track->node = trackNode;
        tracks.append(track);
    }
    if (in.status() != QDataStream::Ok)
        return fail();
    // Reading named nodes on the way; the song itself is still as it was.
    song->tainted = wasTainted;
    song->taintedBy = taintedBy;
    return content;
}

// Puts a payload that checked out into the song.
void installSong(SongContent &content, const std::shared_ptr<Song> &song)
{
    // A song without a graph or a sequencer gets new ones, so installing never fails.
    std::shared_ptr<Graph> graph = song->graph();
    if (!graph) {
        graph = std::make_shared<Graph>(song);
        song->setGraph(graph);
    }
    std::shared_ptr<Sequencer> sequencer = song->sequencer();
    if (!sequencer) {
        sequencer = std::make_shared<Sequencer>(song);
        song->setSequencer(sequencer);
    }
    // The nodes and connections are replaced wholesale, and the topology is flagged as out of
    // date.
    static_cast<Graph::Base &>(*graph).nodes = content.nodes;
    graph->connections = content.connections;
    graph->topologyDirty = true;
    Position &position = sequencer->position;
    position.samplesPerTick = content.samplesPerTick;
    position.ticksPerStep = content.ticksPerStep;
    position.scrollStep = content.scrollStep;
    position.cursor.sample = content.samples[0];
    position.playPos.sample = content.samples[1];
    position.sequenceBegin.sample = content.samples[2];
    position.sequenceEnd.sample = content.samples[3];
    sequencer->tracks = content.tracks;
}

} // namespace

// The reason from parseSong and the list of changes are not passed on here, and the changed mark
// is left as it was.
bool readSong(QDataStream &in, const std::shared_ptr<Song> &song)
{
    if (!song)
        return false;
    QString why;
    std::optional<SongContent> content = parseSong(in, song, why);
    if (!content)
        return false;
    installSong(*content, song);
    return true;
}

bool saveSong(const std::shared_ptr<Song> &song, const QString &path, QString *error)
{
    qDebug() << "Saving " << path;
    auto failed = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!song) {
        qWarning() << "No song to save, skipping...";
        return failed(QStringLiteral("no song"));
    }
    // The payload is built and checked in memory before the file is opened, so a write error never
    // touches the file.
    QByteArray payload;
    {
        QDataStream body(&payload, QIODevice::WriteOnly);
        writeSong(body, song);
        if (body.status() != QDataStream::Ok) {
            qWarning() << "Could not write the song, skipping...";
            return failed(QStringLiteral("the song could not be written"));
        }
    }
    CheckedSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning() << "Could not open file for saving, skipping...";
        return failed(file.reason());
    }
    QDataStream out(&file);
    // The header is 4 magic bytes, the version, a compression flag of 1, and the qCompress output
    // as a byte array.
    out.writeRawData(MAGIC, 4);
    out << SONG_FILE_VERSION << quint8(1) << qCompress(payload);
    // commit is told whether the stream wrote cleanly, and any failure reason comes from the file.
    if (!file.commit(out.status() == QDataStream::Ok)) {
        qWarning() << "Could not write file" << path << ":" << file.reason() << ", skipping...";
        return failed(file.reason());
    }
    // The mark is cleared only after the file was committed.
    song->untaint(QStringLiteral("saveSong"));
    return true;
}

bool loadSong(const std::shared_ptr<Song> &song, const QString &path, QString *error, QStringList *changes)
{
    qDebug() << "Loading " << path;
    auto refused = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    auto damaged = [&](qint64 at, const QString &why = QString(), bool unreadable = false) {
        if (unreadable)
            qWarning() << "Could not read the song in" << path << "(damaged at byte" << at << "), skipping...";
        else
            qWarning() << "Damaged song file" << path << "at byte" << at << ", skipping...";
        return refused(why.isEmpty() ? QStringLiteral("damaged at byte %1").arg(at)
                                     : QStringLiteral("damaged at byte %1: %2").arg(at).arg(why));
    };
    if (!song) {
        qWarning() << "No song to load, skipping...";
        return refused(QStringLiteral("no song"));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "Could not open file for loading, skipping...";
        return refused(file.errorString());
    }
    QDataStream in(&file);
    char magic[5] = {};
    // magic has room for a fifth byte that stays zero, so the 4 bytes read compare as a string.
    if (in.readRawData(magic, 4) != 4 || QString::fromUtf8(magic) != QLatin1String(MAGIC)) {
        qWarning() << "Wrong MAGIC found in file while loading, skipping...";
        return refused(QStringLiteral("not a song file"));
    }
    quint32 version = 0;
    in >> version;
    if (in.status() != QDataStream::Ok)
        return damaged(file.size());
    if (version != SONG_FILE_VERSION) {
        qWarning() << "Wrong VERSION found in file while loading, skipping...";
        return refused(QStringLiteral("a song file of version %1, which this program cannot read").arg(version));
    }
    quint8 compressed = 0;
    in >> compressed;
    if (in.status() != QDataStream::Ok)
        return damaged(file.size());
    // The song is read aside and handed over only when all of the file checked out.
    QString why;
    std::optional<SongContent> content;
    if (compressed) {
        // A byte array holding qCompress output: its size, the 4-byte payload size, a zlib
        // stream. The stream is inflated while the payload is read, into a small buffer.
        quint32 packedSize = 0;
        quint32 claimed = 0;
        in >> packedSize;
        // A serialized byte array starts with a quint32 size, where 0xFFFFFFFF means a null array.
        // The packed data needs at least the 4-byte size header qCompress writes and can't exceed
        // what is left of the file. Errors are reported at the start of the size field.
        if (in.status() != QDataStream::Ok || packedSize == 0xFFFFFFFFu || packedSize < 4
            || qint64(packedSize) > file.bytesAvailable())
            return damaged(in.status() != QDataStream::Ok ? file.size() : file.pos() - 4);
        in >> claimed;
        // The claimed payload size from qCompress's header must be between 1 and kMaxPayload.
        if (in.status() != QDataStream::Ok || claimed == 0 || claimed > kMaxPayload)
            return damaged(file.pos() - 4);
        const qint64 bodyStart = file.pos();
        // The device is given the zlib stream's length (packedSize less the 4-byte header) and the
        // claimed payload size.
        InflateDevice payload(&file, qint64(packedSize) - 4, claimed);
        payload.open(QIODevice::ReadOnly);
        QDataStream body(&payload);
        content = parseSong(body, song, why);
        // Whatever the song did not read still has to inflate to the stated size intact.
        char rest[4096];
        // The draining happens only after a successful parse; a failed parse is reported at once
        // below.
        while (content && payload.read(rest, sizeof rest) > 0) {
        }
        if (!content)
            return damaged(bodyStart + payload.consumed(), why, true);
        if (!payload.finish())
            return damaged(bodyStart + payload.consumed());
    } else {
        // A flag of 0 means the payload follows uncompressed, straight from the file.
        content = parseSong(in, song, why);
        if (!content)
            return damaged(file.pos(), why, true);
    }
    // The song is only touched here, after every check passed; then the mark is cleared and the
    // list of changes is handed to the caller.
    installSong(*content, song);
    song->untaint(QStringLiteral("loadSong"));
    if (changes)
        *changes = content->changes;
    return true;
}
