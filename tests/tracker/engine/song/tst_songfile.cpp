// The song file: layout, messages, round trips and damaged files.
#include "common/ShortOfRoom.h"
#include "common/TestMain.h"
#include "tracker/engine/song/Entry.h"
#include "tracker/engine/song/Graph.h"
#include "tracker/engine/player/KeltPlayer.h"
#include "tracker/engine/song/Node.h"
#include "tracker/engine/song/Pattern.h"
#include "tracker/engine/processors/Processor.h"
#include "tracker/engine/processors/ProcessorFactory.h"
#include "tracker/engine/song/Sequencer.h"
#include "tracker/engine/song/SequencerTrack.h"
#include "tracker/engine/song/Song.h"
#include "tracker/engine/song/SongFile.h"

#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <zlib.h>

namespace {

// Returns an empty array when the file cannot be opened, so a missing file reads as no bytes
// rather than failing the test here.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QVERIFY and QCOMPARE return from this helper only, so a failed write is recorded but the calling
// test carries on with whatever was written.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Produces the bytes QDataStream uses for a QString's characters (UTF-16, big-endian by default),
// without the length prefix, so tests can search a payload for a name or identifier and swap it in
// place.
QByteArray utf16be(const QString &text)
{
    QByteArray bytes;
    for (QChar c : text) {
        bytes.append(char(c.unicode() >> 8));
        bytes.append(char(c.unicode() & 0xff));
    }
    return bytes;
}

// The body of a song file without its header, as writeSong streams it; tests use it as a snapshot
// of the whole song to compare before and after a load.
QByteArray payloadOf(const std::shared_ptr<Song> &song)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    writeSong(out, song);
    return bytes;
}

// A file with an uncompressed body.
QByteArray plainFile(const QByteArray &payload)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Header of 9 bytes: four magic bytes, a big-endian quint32 version of 1, then a flag byte, 0
    // here for an uncompressed body.
    out.writeRawData("LUMO", 4);
    out << quint32(1) << quint8(0);
    // The payload follows the header raw, with no length prefix, so the file ends where the song
    // does.
    out.writeRawData(payload.constData(), int(payload.size()));
    return bytes;
}

std::shared_ptr<kelt::Node> addNode(const std::shared_ptr<Song> &song, const QString &type, QPointF pos)
{
    // The node is named after its type plus " node", is registered in the song's graph and is
    // returned so the caller can connect it.
    auto node = std::make_shared<kelt::Node>(song, type + QStringLiteral(" node"), type, pos);
    song->graph()->addNode(node);
    return node;
}

// Processors whose output depends only on their rows (no unseeded random source).
QStringList deterministicTypes()
{
    // Only types the factory can create are kept, in this order, so on a build with fewer
    // processors the list, and the songs built from it, are shorter.
    QStringList wanted = {"Osc", "Saw", "Ding", "Amp", "Filter", "Delay", "TB-303", "Taiko",
                          "Distortion", "Tremolo", "FancyReverb", "CheapReverb", "Compressor"};
    QStringList available;
    for (const QString &t : wanted)
        if (ProcessorFactory::instance().create(t))
            available << t;
    return available;
}

// A song of several processors chained into Output, patterns with several lanes, and tracks with
// pattern, break, mute and empty cells.
std::shared_ptr<Song> richSong(int processors = 6)
{
    // The default song's first graph node is the Output node, which the processors below are
    // chained into at the end.
    auto song = Song::createDefault(16);
    const auto output = song->graph()->nodes().first();
    const QStringList types = deterministicTypes();
    std::shared_ptr<kelt::Node> previous;
    for (int i = 0; i < types.size() && i < processors; ++i) {
        auto node = addNode(song, types[i], QPointF(100 + 120 * i, 40 * i));
        auto schema = node->processor()->schema();
        const int nodeCount = int(schema->nodeParameters.size());
        const int trackCount = int(schema->trackParameters.size());
        for (int p = 0; p < 2; ++p) {
            // Pattern names are two-digit, zero-filled: "00" of 16 rows and "01" of 24 rows.
            auto pattern = std::make_shared<Pattern>(QStringLiteral("%1").arg(p, 2, 10, QLatin1Char('0')), node, 16 + 8 * p);
            // Row 0 sets node values to their defaults; row 4 plays two lanes of track values.
            auto first = std::make_shared<Row>();
            // One value per node parameter; a MIDI note parameter gets 48 in pattern 0 and 53 in
            // pattern 1 so the two patterns differ.
            for (const auto &param : schema->nodeParameters)
                first->append(param->valueType == ValueType::MidiNote ? quint32(48 + 5 * p) : param->defaultValue);
            pattern->setRow(0, first);
            if (trackCount > 0) {
                // Row 4 holds every node parameter's neutral value first, then the track
                // parameters twice, once per lane; with 3 node and 2 track parameters the row has
                // 3 + 2 * 2 = 7 values.
                auto lanes = std::make_shared<Row>();
                for (int k = 0; k < nodeCount; ++k)
                    lanes->append(schema->nodeParameters.at(k)->neutral);
                for (int lane = 0; lane < 2; ++lane)
                    for (const auto &param : schema->trackParameters)
                        lanes->append(param->valueType == ValueType::MidiNote ? quint32(48 + 7 * lane) : param->defaultValue);
                pattern->setRow(4, lanes);
                pattern->lanes = 2;
            }
            node->addPattern(pattern);
        }
        // Each processor with an input is fed by the last node that had an output, building one
        // chain.
        if (previous && node->hasInput())
            song->graph()->connect(previous, node);
        if (node->hasOutput() && !node->hasInput())
            previous = node;
        else if (node->hasOutput())
            previous = node;
        // Only nodes at even indexes (0, 2, 4) get a sequencer track, so some nodes in the song
        // have patterns but no track.
        if (i % 2 == 0) {
            song->sequencer()->addTrack(node);
            auto track = song->sequencer()->tracks.last();
            // Cell 0 plays pattern "00", cell 2 is a break, cell 5 plays pattern "01", and a mute
            // entry with no pattern is appended after the last cell.
            track->setPattern(0, node->patterns.at(0));
            track->setBreak(2);
            track->setPattern(5, node->patterns.at(1)); // cells 1, 3 and 4 stay empty
            track->entries.append(std::make_shared<Entry>(Entry::TypeMute, nullptr));
        }
    }
    // The end of the chain feeds Output; with no processor at all the song stays a default song.
    if (previous)
        song->graph()->connect(previous, output);
    return song;
}

// The song's mix, block after block, while it plays.
QList<double> renderSong(const std::shared_ptr<Song> &song, int blocks)
{
    // A fresh player per call, so two renders start from the same state and their samples can be
    // compared exactly.
    KeltPlayer player;
    player.verbose = false;
    // Fixed tick length and playing set before setSong, so both songs in a comparison advance
    // through their sequence identically.
    song->sequencer()->position.samplesPerTick = 2000;
    song->sequencer()->position.playing = true;
    player.setSong(song);
    QList<double> samples;
    for (int block = 0; block < blocks; ++block) {
        player.renderBlock();
        // Each block adds bufferSize samples copied from the mix buffer, so the list length is
        // blocks times the buffer size.
        samples.append(QList<double>(player.mixBuffer.data, player.mixBuffer.data + player.bufferSize));
    }
    return samples;
}


// A file with the payload compressed, as the program writes it.
QByteArray compressedFile(const QByteArray &payload)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.writeRawData("LUMO", 4);
    // Flag 1 marks a compressed body, streamed as one length-prefixed QByteArray holding qCompress
    // of the payload, the layout headerBytes checks against saveSong.
    out << quint32(1) << quint8(1) << qCompress(payload);
    return bytes;
}

// The offset of a byte inside the zlib data of a compressed file whose flipped low bit leaves
// a stream that inflates to the full stated size and fails only its checksum; -1 when none.
qsizetype checksumOnlyFlip(const QByteArray &file)
{
    // 9 header bytes, then the 4-byte QByteArray length prefix, then qCompress's 4-byte big-endian
    // uncompressed size, after which the zlib stream begins.
    const qsizetype zlibStart = 9 + 4 + 4;
    // The uncompressed size qCompress stores at offset 13, which a flip must still inflate to in
    // full.
    const quint32 expected = qFromBigEndian<quint32>(file.constData() + 13);
    // 16 spare bytes of output room let an inflate that overruns the stated size show as total_out
    // above expected instead of stopping exactly at it.
    QByteArray out(qsizetype(expected) + 16, Qt::Uninitialized);
    // Starts after zlib's 2-byte header and stops before its 4-byte Adler-32 trailer, so only
    // deflate data is flipped; the first offset that qualifies is returned.
    for (qsizetype at = zlibStart + 2; at < file.size() - 4; ++at) {
        QByteArray damaged = file;
        damaged[at] = char(damaged.at(at) ^ 1);
        z_stream zs{};
        if (inflateInit(&zs) != Z_OK)
            return -1;
        zs.next_in = reinterpret_cast<Bytef *>(damaged.data() + zlibStart);
        zs.avail_in = uInt(damaged.size() - zlibStart);
        zs.next_out = reinterpret_cast<Bytef *>(out.data());
        zs.avail_out = uInt(out.size());
        const int rc = inflate(&zs, Z_FINISH);
        // Only a stream that decodes to exactly the stated size and then fails the checksum
        // qualifies, which makes damage visible only after the whole song has been read.
        const bool checksumOnly = rc == Z_DATA_ERROR && zs.msg && QByteArray(zs.msg) == "incorrect data check"
                                  && zs.total_out == expected;
        inflateEnd(&zs);
        if (checksumOnly)
            return at;
    }
    return -1;
}

// A song whose file is far larger than the write buffer: rows of values that do not compress.
std::shared_ptr<Song> largeSong()
{
    // A small rich song plus 24 unconnected Osc nodes, each with 4 patterns of 64 rows of 3 random
    // 32-bit values: 18432 values, about 72 KiB, which zlib cannot shrink much.
    auto song = richSong(2);
    // A fixed seed gives the same large song, and so the same file size, on every run.
    QRandomGenerator random(77);
    for (int i = 0; i < 24; ++i) {
        auto node = addNode(song, QStringLiteral("Osc"), QPointF(20 * i, 300));
        for (int p = 0; p < 4; ++p) {
            auto pattern = std::make_shared<Pattern>(QStringLiteral("P%1").arg(p), node, 64);
            for (int r = 0; r < 64; ++r)
                pattern->setRow(r, std::make_shared<Row>(Row{random.generate(), random.generate(), random.generate()}));
            node->addPattern(pattern);
        }
    }
    return song;
}

// Keeps the log quiet while damaged files load: they warn a lot.
struct QuietLog {
    // Drops every message while the object lives and puts the previous handler back when it goes
    // out of scope.
    QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    ~QuietLog() { qInstallMessageHandler(previous); }
};

} // namespace

class TestSongFile : public QObject {
    Q_OBJECT
private slots:
    void headerBytes();
    void refusals_data();
    void refusals();
    void uncompressedBodyLoadsLikeCompressed();
    void nullRowNullPattern();
    void breakAndMuteEntries();
    void defaultSongRecords();
    void roundTripIsByteIdenticalAndRendersTheSame();
    void oscillatorPlaysTheSameAfterLoad();
    void unknownProcessorRefusedSongUnchanged();
    void nodeWithoutProcessorReadsBackAsLoadError();
    void danglingConnectionsDropped();
    void tapNodesAreLeftOut();
    void truncationsAndFlipsNeverCrash();
    void compressedBodyMustMatchItsSize_data();
    void compressedBodyMustMatchItsSize();
    void failedSaveKeepsTaintAndOldFile();
    void saveRunningOutOfRoom_data();
    void saveRunningOutOfRoom();
    void damagedFileLeavesSongAlone_data();
    void damagedFileLeavesSongAlone();
    void valuesBeyondTheEditors_data();
    void valuesBeyondTheEditors();

private:
    // Each test writes its files here; the directory and everything in it are removed when the
    // test object is destroyed.
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }
};

void TestSongFile::headerBytes()
{
    auto song = Song::createDefault(16);
    // A fresh default song counts as unsaved; a successful save clears that mark.
    QVERIFY(song->tainted);
    QVERIFY(saveSong(song, path("header.kelt")));
    QVERIFY(!song->tainted);
    const QByteArray bytes = readFile(path("header.kelt"));
    // Magic "LUMO", version 1 as a big-endian quint32, then flag 1 for a compressed body.
    QCOMPARE(bytes.left(9), QByteArray("LUMO\x00\x00\x00\x01\x01", 9));
    // The body is one byte array holding qCompress of the payload.
    QDataStream in(bytes.mid(9));
    QByteArray packed;
    in >> packed;
    // The stored body must inflate to exactly the bytes writeSong produces, so saveSong adds
    // nothing to the payload.
    QCOMPARE(qUncompress(packed), payloadOf(song));
}

void TestSongFile::refusals_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::newRow("magic") << QByteArray("LUMA\x00\x00\x00\x01\x01", 9) << "Wrong MAGIC found in file while loading, skipping...";
    // A file too short to hold the four magic bytes is refused with the magic warning as well.
    QTest::newRow("short magic") << QByteArray("LU") << "Wrong MAGIC found in file while loading, skipping...";
    QTest::newRow("version 2") << QByteArray("LUMO\x00\x00\x00\x02\x01", 9) << "Wrong VERSION found in file while loading, skipping...";
}

void TestSongFile::refusals()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    writeFile(path("refused.kelt"), bytes);
    auto song = Song::createDefault(16);
    // Snapshot of the target song, used to show a refused load changes nothing.
    const QByteArray before = payloadOf(song);
    QTest::ignoreMessage(QtWarningMsg, qPrintable(message));
    QVERIFY(!loadSong(song, path("refused.kelt")));
    QCOMPARE(payloadOf(song), before);

    // Besides the bad headers, each row also checks a missing file and a null song for load and
    // save; these warnings must appear exactly as written.
    QTest::ignoreMessage(QtWarningMsg, "Could not open file for loading, skipping...");
    QVERIFY(!loadSong(song, path("missing.kelt")));
    QTest::ignoreMessage(QtWarningMsg, "No song to load, skipping...");
    QVERIFY(!loadSong(nullptr, path("refused.kelt")));
    QTest::ignoreMessage(QtWarningMsg, "No song to save, skipping...");
    QVERIFY(!saveSong(nullptr, path("none.kelt")));
}

void TestSongFile::uncompressedBodyLoadsLikeCompressed()
{
    auto original = richSong();
    const QByteArray payload = payloadOf(original);
    // The same payload behind flag 0 must load and leave the song untainted, matching what a
    // compressed save would load to.
    writeFile(path("plain.kelt"), plainFile(payload));
    auto loaded = Song::createDefault(16);
    QVERIFY(loadSong(loaded, path("plain.kelt")));
    QVERIFY(!loaded->tainted);
    QCOMPARE(payloadOf(loaded), payload);
}

void TestSongFile::nullRowNullPattern()
{
    auto song = Song::createDefault(16);
    auto output = song->graph()->nodes().first();
    auto pattern = output->patterns.first();
    // A pattern with empty slots at both ends around a two-value row, so the file must encode
    // absent rows.
    pattern->rows = {nullptr, std::make_shared<Row>(Row{7, 9}), nullptr};
    pattern->length = 16;

    const QByteArray payload = payloadOf(song);
    // The slot list: count 3, then 0, then 1 with index 1 and two values, then 0.
    QByteArray rowSlots;
    {
        QDataStream s(&rowSlots, QIODevice::WriteOnly);
        // Slot encoding as the writer emits it: a qint64 slot count, then per slot a quint8
        // presence flag; a present slot adds its qint32 index, a qint64 value count and each value
        // as quint32.
        s << qint64(3) << quint8(0) << quint8(1) << qint32(1) << qint64(2) << quint32(7) << quint32(9) << quint8(0);
    }
    QVERIFY(payload.contains(rowSlots));

    writeFile(path("slots.kelt"), plainFile(payload));
    auto loaded = Song::createDefault(16);
    QVERIFY(loadSong(loaded, path("slots.kelt")));
    auto p = loaded->graph()->nodes().first()->patterns.first();
    // The loaded pattern holds two slots, so the trailing empty slot written in the file does not
    // come back, while the leading one does and the length stays 16.
    QCOMPARE(p->rows.size(), 2);
    QVERIFY(!p->rows.at(0));
    QCOMPARE(*p->rows.at(1), Row({7, 9}));
    QCOMPARE(p->length, 16);
}

void TestSongFile::breakAndMuteEntries()
{
    auto song = Song::createDefault(16);
    auto track = song->sequencer()->tracks.first();
    // Entries become break at 0, mute at 1, an empty cell at 2 and the first pattern at 3.
    track->setBreak(0);
    track->entries.append(std::make_shared<Entry>(Entry::TypeMute, nullptr));
    track->entries.append(nullptr);
    track->setPattern(3, track->node.lock()->patterns.first());
    QVERIFY(saveSong(song, path("entries.kelt")));
    auto loaded = Song::createDefault(16);
    QVERIFY(loadSong(loaded, path("entries.kelt")));
    auto t = loaded->sequencer()->tracks.first();
    QCOMPARE(t->entries.size(), 4);
    QCOMPARE(t->entries.at(0)->type, Entry::TypeBreak);
    QCOMPARE(t->entries.at(1)->type, Entry::TypeMute);
    QVERIFY(!t->entries.at(2));
    QCOMPARE(t->entries.at(3)->type, Entry::TypePattern);
    // The entry's pattern and the track's node are restored.
    auto node = loaded->graph()->nodes().first();
    // The loaded entry must point at the loaded node's own pattern object, not a copy.
    QCOMPARE(t->entries.at(3)->pattern, node->patterns.first());
    QCOMPARE(t->node.lock(), node);

    // A file written with only the three type texts loads as they say; other texts are breaks.
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        // Zero nodes, then zero connections, matching the record order defaultSongRecords walks.
        out << qint64(0) << qint64(0);
        // The seven qint32 position values that precede the track list.
        out << qint32(64) << qint32(16) << qint32(0) << qint32(0) << qint32(0) << qint32(0) << qint32(0);
        // One track with identifier "track" and three entry records.
        out << qint64(1) << QString("track") << qint64(3);
        // Each entry record is a type text written as a char string, then an identifier; unknown
        // text like "whatever" becomes a break.
        out << "mute" << QString() << "break" << QString() << "whatever" << QString();
    }
    writeFile(path("texts.kelt"), plainFile(payload));
    auto plain = Song::createDefault(16);
    QVERIFY(loadSong(plain, path("texts.kelt")));
    auto types = plain->sequencer()->tracks.first()->entries;
    QCOMPARE(types.size(), 3);
    QCOMPARE(types.at(0)->type, Entry::TypeMute);
    QCOMPARE(types.at(1)->type, Entry::TypeBreak);
    QCOMPARE(types.at(2)->type, Entry::TypeBreak);
}

void TestSongFile::defaultSongRecords()
{
    auto song = Song::createDefault(16);
    // Reads the default song's payload field by field to pin down the record order and widths.
    QDataStream in(payloadOf(song));
    qint64 nodes = 0;
    in >> nodes;
    QCOMPARE(nodes, 1);
    QString name, id, type;
    QPointF pos;
    double gain = 0;
    in >> name >> id >> pos >> type >> gain;
    QCOMPARE(type, QStringLiteral("Output"));
    QCOMPARE(pos, QPointF(800, 500));
    qint64 nodeParams = 0;
    in >> nodeParams;
    QCOMPARE(nodeParams, 2);
    // Each node parameter record: value type, name, description, four quint32 values and a
    // per-note flag; the values themselves are skipped.
    for (int i = 0; i < 2; ++i) {
        quint32 vt, a, b, c, d;
        QString n, desc;
        quint8 perNote;
        in >> vt >> n >> desc >> a >> b >> c >> d >> perNote;
    }
    qint64 trackParams = -1, patterns = 0, rowSlots = -1;
    in >> trackParams >> patterns;
    QCOMPARE(trackParams, 0);
    QCOMPARE(patterns, 1);
    QString patternName, patternId;
    qint32 length = 0;
    in >> patternName >> patternId >> length >> rowSlots;
    QCOMPARE(patternName, QStringLiteral("00"));
    QCOMPARE(length, 16);
    QCOMPARE(rowSlots, 0);
    qint64 connections = -1;
    in >> connections;
    QCOMPARE(connections, 0);
    // Seven qint32 position values between the connections and the tracks.
    qint32 position[7];
    for (qint32 &v : position)
        in >> v;
    qint64 tracks = 0;
    QString trackId;
    qint64 entries = 0;
    in >> tracks >> trackId >> entries;
    QCOMPARE(tracks, 1);
    // The track's only record names its node, which no pattern entry does.
    QCOMPARE(entries, 1);
    char *text = nullptr;
    QString nodeId;
    in >> text >> nodeId;
    QCOMPARE(QByteArray(text), QByteArray("node"));
    delete[] text;
    QCOMPARE(nodeId, id);
    // Nothing may follow the last track record.
    QVERIFY(in.atEnd());
}

void TestSongFile::roundTripIsByteIdenticalAndRendersTheSame()
{
    auto original = richSong();
    // With fewer than three nodes the song would not exercise chains, lanes and tracks together.
    QVERIFY2(original->graph()->nodes().size() >= 3, "too few processors registered for the round trip");
    QVERIFY(saveSong(original, path("round1.kelt")));
    auto loaded = Song::createDefault(16);
    QVERIFY(loadSong(loaded, path("round1.kelt")));
    QVERIFY(saveSong(loaded, path("round2.kelt")));
    // Saving the loaded song must reproduce the first file byte for byte, so nothing is lost or
    // reordered on either side.
    QCOMPARE(readFile(path("round2.kelt")), readFile(path("round1.kelt")));

    // Lanes follow the stored rows; tracks get their nodes back.
    for (const auto &node : loaded->graph()->nodes()) {
        // Only nodes built by richSong have two patterns and track parameters, so only those must
        // come back with two lanes.
        if (node->processor() && !node->processor()->schema()->trackParameters.isEmpty() && node->patterns.size() == 2)
            QCOMPARE(node->patterns.first()->lanes, 2);
    }
    for (const auto &track : loaded->sequencer()->tracks)
        QVERIFY(track->node.lock());

    // Both songs render the same samples while they play.
    const QList<double> a = renderSong(original, 40);
    const QList<double> b = renderSong(loaded, 40);
    QCOMPARE(a.size(), b.size());
    double energy = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        // Exact equality: any field lost in the round trip shows as a different sample.
        QCOMPARE(b.at(i), a.at(i));
        energy += a.at(i) * a.at(i);
    }
    // Guards against both songs being silent, which would make the comparison above meaningless.
    QVERIFY(energy > 0);
}

void TestSongFile::oscillatorPlaysTheSameAfterLoad()
{
    // An oscillator alone into the output: pulse shape, two lanes, a note-off and a new note.
    auto song = Song::createDefault(16);
    const auto output = song->graph()->nodes().first();
    auto osc = addNode(song, QStringLiteral("Osc"), QPointF(100, 40));
    song->graph()->connect(osc, output);
    auto pattern = std::make_shared<Pattern>(QStringLiteral("00"), osc, 8);
    // Rows 0 and 4 give the oscillator two sets of values and, with lanes set to 2, play across
    // two lanes.
    pattern->setRow(0, std::make_shared<Row>(Row{2, 57, 200, 64, 150}));
    pattern->setRow(4, std::make_shared<Row>(Row{4, 254, 255, 69, 255}));
    pattern->lanes = 2;
    osc->addPattern(pattern);

    QVERIFY(saveSong(song, path("osc.kelt")));
    auto loaded = Song::createDefault(16);
    QVERIFY(loadSong(loaded, path("osc.kelt")));
    const QList<double> a = renderSong(song, 24);
    const QList<double> b = renderSong(loaded, 24);
    QCOMPARE(b, a);
    double energy = 0.0;
    for (double v : a)
        energy += v * v;
    // The mean square of the samples must exceed 1e-3, so the oscillator really sounds after the
    // load.
    QVERIFY(energy / a.size() > 1e-3);
}

void TestSongFile::unknownProcessorRefusedSongUnchanged()
{
    auto donor = Song::createDefault(16);
    QByteArray payload = payloadOf(donor);
    const QByteArray output = utf16be(QStringLiteral("Output"));
    QVERIFY(payload.contains(output));
    // "NoSuch" has the same length as "Output", so every string length prefix in the payload stays
    // valid.
    payload.replace(output, utf16be(QStringLiteral("NoSuch")));
    writeFile(path("unknown.kelt"), plainFile(payload));

    auto song = Song::createDefault(16);
    // The target starts untainted so the test can see that a refused load does not mark it
    // changed.
    song->untaint(QStringLiteral("test"));
    const QByteArray before = payloadOf(song);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("unknown processor type.*NoSuch"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Could not read the song"));
    QVERIFY(!loadSong(song, path("unknown.kelt")));
    QCOMPARE(payloadOf(song), before);
    QVERIFY(!song->tainted);
}

void TestSongFile::nodeWithoutProcessorReadsBackAsLoadError()
{
    auto song = Song::createDefault(16);
    // A node whose type has no processor; saving must still succeed.
    song->graph()->addNode(std::make_shared<kelt::Node>(song, QStringLiteral("Ghost"), QStringLiteral("NoSuchType"), QPointF(5, 6)));
    QVERIFY(!song->graph()->nodes().last()->processor());
    QVERIFY(saveSong(song, path("ghost.kelt")));
    auto loaded = Song::createDefault(16);
    QVERIFY(loadSong(loaded, path("ghost.kelt")));
    QCOMPARE(loaded->graph()->nodes().size(), 2);
    auto ghost = loaded->graph()->nodes().last();
    // It loads back under the name "Load Error", without a processor but at its stored position.
    QCOMPARE(ghost->name, QStringLiteral("Load Error"));
    QVERIFY(!ghost->processor());
    QCOMPARE(ghost->pos, QPointF(5, 6));
}

void TestSongFile::danglingConnectionsDropped()
{
    auto song = Song::createDefault(16);
    auto extra = std::make_shared<kelt::Node>(song, QStringLiteral("x"), QStringLiteral("Input"), QPointF());
    song->graph()->addNode(extra);
    QVERIFY(song->graph()->connect(extra, song->graph()->nodes().first()).ok);
    QByteArray payload = payloadOf(song);
    // Change the node's identifier in its connection record only: the last occurrence.
    const qsizetype at = payload.lastIndexOf(utf16be(extra->uniqueID));
    QVERIFY(at > 0);
    // Byte at + 1 is the low byte of the identifier's first UTF-16 character; toggling it between
    // 'a' and 'b' always changes it.
    payload[at + 1] = payload.at(at + 1) == 'a' ? 'b' : 'a';
    writeFile(path("dangling.kelt"), plainFile(payload));
    auto loaded = Song::createDefault(16);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Dropping a connection"));
    QVERIFY(loadSong(loaded, path("dangling.kelt")));
    // The load succeeds with a warning, both nodes kept and the unmatched connection dropped.
    QCOMPARE(loaded->graph()->connections.size(), 0);
    QCOMPARE(loaded->graph()->nodes().size(), 2);
}

void TestSongFile::tapNodesAreLeftOut()
{
    auto song = Song::createDefault(16);
    auto output = song->graph()->nodes().first();
    auto source = std::make_shared<kelt::Node>(song, QStringLiteral("src"), QStringLiteral("Input"), QPointF(1, 2));
    song->graph()->addNode(source);
    QVERIFY(song->graph()->connect(source, output).ok);
    const QByteArray without = payloadOf(song);

    auto tap = std::make_shared<kelt::Node>(song, QStringLiteral("Scope"), QStringLiteral("Scope"), QPointF(3, 4));
    // A node marked as a tap, and its connection, must add nothing to the payload.
    tap->tap = true;
    song->graph()->addNode(tap);
    QVERIFY(song->graph()->connect(source, tap).ok);
    QCOMPARE(payloadOf(song), without);

    // The same node without the mark is part of the song.
    tap->tap = false;
    QVERIFY(payloadOf(song) != without);
    tap->tap = true;
    QVERIFY(saveSong(song, path("tap.kelt")));
    auto loaded = Song::createDefault(16);
    QVERIFY(loadSong(loaded, path("tap.kelt")));
    QCOMPARE(loaded->graph()->nodes().size(), 2);
    QCOMPARE(loaded->graph()->connections.size(), 1);
    // After the load only the source to Output connection remains.
    QCOMPARE(loaded->graph()->connections.first()->from->uniqueID, source->uniqueID);
}

// The body is inflated while the song is read; its stated size and checksum are still held to.
void TestSongFile::compressedBodyMustMatchItsSize_data()
{
    QTest::addColumn<int>("sizeChange");
    QTest::addColumn<QByteArray>("trailer");
    QTest::addColumn<bool>("loads");
    // Rows vary the stated size against the real one and add bytes after the song inside the
    // compressed body; extra bytes after the song are accepted.
    QTest::newRow("exact") << 0 << QByteArray() << true;
    QTest::newRow("bytes after the song") << 0 << QByteArray("tail", 4) << true;
    QTest::newRow("understated") << -1 << QByteArray() << false;
    QTest::newRow("overstated") << 1 << QByteArray() << false;
}

void TestSongFile::compressedBodyMustMatchItsSize()
{
    QFETCH(int, sizeChange);
    QFETCH(QByteArray, trailer);
    QFETCH(bool, loads);
    auto original = richSong(2);
    const QByteArray payload = payloadOf(original);
    // The trailer is compressed together with the payload, so it sits inside the inflated body.
    QByteArray packed = qCompress(payload + trailer);
    // Overwrites qCompress's big-endian size prefix; with a 2000-byte payload and no trailer, -1
    // states 1999 and +1 states 2001.
    qToBigEndian<quint32>(quint32(payload.size() + trailer.size() + sizeChange), packed.data());
    QByteArray file;
    {
        QDataStream out(&file, QIODevice::WriteOnly);
        out.writeRawData("LUMO", 4);
        out << quint32(1) << quint8(1) << packed;
    }
    writeFile(path("sized.kelt"), file);
    auto song = Song::createDefault(16);
    if (!loads)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Damaged song file|Could not read the song"));
    QCOMPARE(loadSong(song, path("sized.kelt")), loads);
    // A load that succeeds yields the original payload, trailer ignored.
    if (loads)
        QCOMPARE(payloadOf(song), payload);
}

void TestSongFile::truncationsAndFlipsNeverCrash()
{
    // Small enough to try every cut, with every kind of record.
    const QByteArray payload = payloadOf(richSong(2));
    const QByteArray plain = plainFile(payload);
    QByteArray compressed;
    {
        QDataStream out(&compressed, QIODevice::WriteOnly);
        out.writeRawData("LUMO", 4);
        out << quint32(1) << quint8(1) << qCompress(payload);
    }
    // Damaged files warn a lot: keep the log quiet while they load.
    struct Quiet {
        QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        ~Quiet() { qInstallMessageHandler(previous); }
    };
    auto quiet = std::make_unique<Quiet>();
    int loaded = 0;
    auto target = Song::createDefault(16);
    QByteArray before = payloadOf(target);
    for (const QByteArray &file : {plain, compressed}) {
        // Every cut from 0 bytes to one short of the whole file, for both the plain and the
        // compressed form.
        for (qsizetype length = 0; length < file.size(); ++length) {
            // A new file each time: rewriting one file makes the file system flush on every pass.
            const QString cut = path(QStringLiteral("cut%1-%2.kelt").arg(file.size()).arg(length));
            writeFile(cut, file.left(length));
            if (loadSong(target, cut))
                ++loaded;
            else if (length % 97 == 0)
                QCOMPARE(payloadOf(target), before);
        }
        // A fixed seed makes the 300 damaged files the same on every run.
        QRandomGenerator random(1234);
        for (int round = 0; round < 300; ++round) {
            QByteArray damaged = file;
            for (int flips = 1 + random.bounded(3); flips > 0; --flips) {
                // Flips 1 to 3 random bits, never in the 9-byte header, so the damage reaches the
                // body past the magic and version checks.
                const qsizetype at = 9 + random.bounded(int(damaged.size() - 9));
                damaged[at] = char(damaged.at(at) ^ (1 << random.bounded(8)));
            }
            const QString flipped = path(QStringLiteral("flip%1-%2.kelt").arg(file.size()).arg(round));
            writeFile(flipped, damaged);
            // A damaged file that still loads replaces the target, so a fresh default song and its
            // snapshot stand in for later rounds.
            if (loadSong(target, flipped)) {
                target = Song::createDefault(16);
                before = payloadOf(target);
            }
        }
    }
    // The real handler returns before the checks below, so QTest::ignoreMessage sees the warnings
    // again.
    quiet.reset();
    // A file cut anywhere before its end never loads as a whole song.
    QCOMPARE(loaded, 0);

    // Huge counts are refused without trying to allocate them.
    QByteArray hostile;
    {
        QDataStream out(&hostile, QIODevice::WriteOnly);
        out << qint64(1) << QString("n") << QString("id") << QPointF() << QString("Output") << 1.0;
        // One Output node whose parameter count is the largest qint64, which must be refused
        // rather than allocated.
        out << qint64(std::numeric_limits<qint64>::max());
    }
    writeFile(path("hostile.kelt"), plainFile(hostile));
    auto song = Song::createDefault(16);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("bad parameter count"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Could not read the song"));
    QVERIFY(!loadSong(song, path("hostile.kelt")));
}

void TestSongFile::failedSaveKeepsTaintAndOldFile()
{
    auto song = Song::createDefault(16);
    QVERIFY(saveSong(song, path("kept.kelt")));
    const QByteArray old = readFile(path("kept.kelt"));
    // Renaming the node marks the saved song as changed again.
    song->graph()->nodes().first()->setName(QStringLiteral("renamed"));
    QVERIFY(song->tainted);

    QTest::ignoreMessage(QtWarningMsg, "Could not open file for saving, skipping...");
    // A path inside a directory that does not exist cannot be opened; the song stays tainted.
    QVERIFY(!saveSong(song, path("no/such/dir/x.kelt")));
    QVERIFY(song->tainted);

    // A directory in the file's place: the write cannot be committed.
    QVERIFY(QDir(dir.path()).mkpath("blocked.kelt"));
    QTest::ignoreMessage(QtWarningMsg, "Could not open file for saving, skipping...");
    QVERIFY(!saveSong(song, path("blocked.kelt")));
    QVERIFY(song->tainted);
    // Neither failed save touched the earlier file.
    QCOMPARE(readFile(path("kept.kelt")), old);
}


// A save that runs out of room part-way fails, and leaves the old file and nothing else.
void TestSongFile::saveRunningOutOfRoom_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("large");
    QTest::addColumn<double>("roomShare");
    // Rows pair a way of running out of room with a small or large song and the share of the
    // file's size passed to squeeze; 0.5 of a 70000-byte file is 35000 bytes.
    QTest::newRow("full tmpfs, small song") << int(ShortOfRoom::Tmpfs) << false << 0.0;
    QTest::newRow("tmpfs with room for half a large song") << int(ShortOfRoom::Tmpfs) << true << 0.5;
    QTest::newRow("size limit inside a small song") << int(ShortOfRoom::FileSizeLimit) << false << 0.5;
    QTest::newRow("size limit inside a large song") << int(ShortOfRoom::FileSizeLimit) << true << 0.5;
    QTest::newRow("size limit one byte") << int(ShortOfRoom::FileSizeLimit) << true << 0.0;
}

void TestSongFile::saveRunningOutOfRoom()
{
    QFETCH(int, mode);
    QFETCH(bool, large);
    QFETCH(double, roomShare);
    ShortOfRoom folder{ShortOfRoom::Mode(mode)};
    if (!folder.isValid())
        QSKIP("This process may not mount a tmpfs; the file size limit rows cover the short write.");
    const QString target = folder.filePath(QStringLiteral("song.kelt"));
    // An existing file at the target, whose bytes must survive the failed save.
    QVERIFY(saveSong(Song::createDefault(16), target));
    const QByteArray old = readFile(target);

    auto song = large ? largeSong() : richSong(2);
    const QByteArray whole = compressedFile(payloadOf(song));
    // The large song must be well beyond 64 KiB and the small one under 16 KiB yet larger than the
    // default file.
    if (large)
        QVERIFY2(whole.size() > 64 * 1024, qPrintable(QString::number(whole.size())));
    else
        QVERIFY(whole.size() < 16 * 1024 && whole.size() > old.size());
    QVERIFY(song->tainted);

    QVERIFY(folder.squeeze(qint64(whole.size() * roomShare)));
    QString why;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Could not write file"));
    // The failure reason comes back through why; release follows right away so the checks below
    // can read the folder.
    const bool saved = saveSong(song, target, &why);
    folder.release();
    QVERIFY(!saved);
    // An empty result means the reason given fits the mode of the shortage.
    const QString wrong = ShortOfRoom::wrongShortWriteReason(ShortOfRoom::Mode(mode), why);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QVERIFY(song->tainted);
    QCOMPARE(readFile(target), old);
    // Only the original file may be left in the folder, so no partial file remains.
    QCOMPARE(folder.files(), QStringList{QStringLiteral("song.kelt")});

    // With room again the same song saves and loads back whole.
    QVERIFY(saveSong(song, target));
    // A successful save writes exactly the compressed file compressedFile builds from the payload.
    QCOMPARE(readFile(target), whole);
    QVERIFY(!song->tainted);
}

// Damaged files loaded over a song with content: refused with the place of the damage, and the
// song exactly as it was, also where the damage shows only after the whole song was read.
void TestSongFile::damagedFileLeavesSongAlone_data()
{
    QTest::addColumn<QByteArray>("file");
    const QByteArray payload = payloadOf(richSong(3));
    const QByteArray good = compressedFile(payload);
    // Overwrites qCompress's stated size at offset 13 of a good file.
    auto withClaim = [&](quint32 claimed) {
        QByteArray f = good;
        qToBigEndian<quint32>(claimed, f.data() + 13);
        return f;
    };
    const qsizetype flip = checksumOnlyFlip(good);
    QVERIFY(flip > 0);
    QByteArray checksum = good;
    // A flip in the deflate data that still inflates to the full size and fails only the checksum.
    checksum[flip] = char(checksum.at(flip) ^ 1);
    QByteArray trailer = good;
    // A flip in the last byte, part of the Adler-32 trailer.
    trailer[trailer.size() - 1] = char(trailer.at(trailer.size() - 1) ^ 0x10);
    QByteArray bodyTooLong = good;
    // The body's length prefix at offset 9 claims the whole file's size, more bytes than follow
    // it.
    qToBigEndian<quint32>(quint32(good.size()), bodyTooLong.data() + 9);

    QTest::newRow("checksum fails after the whole song") << checksum;
    QTest::newRow("checksum bytes flipped") << trailer;
    QTest::newRow("stated size 0x1FFFFFFF") << withClaim(0x1FFFFFFFu);
    QTest::newRow("stated size one too many") << withClaim(quint32(payload.size() + 1));
    QTest::newRow("stated size one too few") << withClaim(quint32(payload.size() - 1));
    QTest::newRow("truncated in the body") << good.left(good.size() * 2 / 3);
    QTest::newRow("truncated by one byte") << good.left(good.size() - 1);
    QTest::newRow("body longer than the file") << bodyTooLong;
    QTest::newRow("uncompressed, truncated") << plainFile(payload).chopped(3);
}

void TestSongFile::damagedFileLeavesSongAlone()
{
    QFETCH(QByteArray, file);
    writeFile(path("damaged.kelt"), file);
    // A song with content, a renamed node and no taint, so any change a refused load makes would
    // show.
    auto song = richSong(2);
    song->graph()->nodes().last()->setName(QStringLiteral("Mine"));
    song->untaint(QStringLiteral("test"));
    const QByteArray before = payloadOf(song);
    // Node and track lists of shared pointers: after the refused load the same objects must still
    // be in place, not equal copies.
    const auto nodes = song->graph()->nodes();
    const auto tracks = song->sequencer()->tracks;
    QString why;
    {
        QuietLog quiet;
        QVERIFY(!loadSong(song, path("damaged.kelt"), &why));
    }
    // The reason must begin "damaged at byte" and a number.
    QVERIFY2(QRegularExpression("^damaged at byte \\d+").match(why).hasMatch(), qPrintable(why));
    QCOMPARE(payloadOf(song), before);
    QCOMPARE(song->graph()->nodes(), nodes);
    QCOMPARE(song->sequencer()->tracks, tracks);
    QVERIFY(!song->tainted);
}

// Numbers no editor can make: a pattern longer than the pattern dialog allows is refused; a step
// beyond the window's chooser and sequencer points beyond the sequence's reach are brought within.
void TestSongFile::valuesBeyondTheEditors_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<bool>("loads");
    // Lengths up to 9999 load; 10000 and beyond, or a row at index 10000, are refused with a
    // reason naming 9999.
    QTest::newRow("pattern of 2^28 rows") << "length" << (qint64(1) << 28) << false;
    QTest::newRow("pattern of 10000 rows") << "length" << qint64(10000) << false;
    QTest::newRow("pattern of 9999 rows") << "length" << qint64(9999) << true;
    QTest::newRow("row at 10000") << "row" << qint64(10000) << false;
    // Ticks per step and play points beyond the allowed range load but are pulled within it, each
    // reported once in the change list.
    QTest::newRow("2^28 ticks per step") << "ticksPerStep" << (qint64(1) << 28) << true;
    QTest::newRow("0 ticks per step") << "ticksPerStep" << qint64(0) << true;
    QTest::newRow("cursor at sample 2e9") << "cursor" << qint64(2000000000) << true;
    QTest::newRow("sequence end at sample 2e9") << "sequenceEnd" << qint64(2000000000) << true;
    QTest::newRow("negative play position") << "playPos" << qint64(-5) << true;
}

void TestSongFile::valuesBeyondTheEditors()
{
    QFETCH(QString, field);
    QFETCH(qint64, value);
    QFETCH(bool, loads);
    auto original = Song::createDefault(16);
    const auto pattern = original->graph()->nodes().first()->patterns.first();
    Position &position = original->sequencer()->position;
    position.samplesPerTick = 1;
    if (field == "length")
        pattern->length = int(value);
    else if (field == "row")
        pattern->setRow(int(value), std::make_shared<Row>(Row{1, 2}));
    else if (field == "ticksPerStep")
        position.ticksPerStep = int(value);
    else if (field == "cursor")
        position.cursor.sample = value;
    else if (field == "sequenceEnd")
        position.sequenceEnd.sample = value;
    else
        position.playPos.sample = value;
    QVERIFY(saveSong(original, path("values.kelt")));

    // A one-processor song stands in as the target, untainted, so a refusal can be shown to leave
    // it unchanged.
    auto song = richSong(1);
    song->untaint(QStringLiteral("test"));
    const QByteArray before = payloadOf(song);
    QString why;
    QStringList changes;
    {
        QuietLog quiet;
        QCOMPARE(loadSong(song, path("values.kelt"), &why, &changes), loads);
    }
    if (!loads) {
        QCOMPARE(payloadOf(song), before);
        QVERIFY2(why.contains(QStringLiteral("9999")), qPrintable(why));
        return;
    }
    // Each value brought within reach is told, with what it was.
    QCOMPARE(changes.size(), field == "length" ? 0 : 1);
    if (!changes.isEmpty())
        QVERIFY2(changes.first().contains(QString::number(value)), qPrintable(changes.first()));
    const Position &p = song->sequencer()->position;
    QVERIFY(p.ticksPerStep >= 1 && p.ticksPerStep <= Sequencer::maxTicksPerStep);
    // Every play point must be non-negative and within reach after the load.
    for (const Point *point : {&p.cursor, &p.playPos, &p.sequenceBegin, &p.sequenceEnd}) {
        QVERIFY(point->sample >= 0);
        QVERIFY(point->tick() < Sequencer::reachTicks);
    }
    for (const auto &node : song->graph()->nodes())
        for (const auto &pat : node->patterns)
            QVERIFY(pat->length <= Pattern::maxLength && pat->rows.size() <= Pattern::maxLength);
    if (field == "ticksPerStep")
        QCOMPARE(p.ticksPerStep, value > 0 ? Sequencer::maxTicksPerStep : 1);
    if (field == "length")
        QCOMPARE(song->graph()->nodes().first()->patterns.first()->length, 9999);
}

VANTOR_TEST_MAIN(TestSongFile)
#include "tst_songfile.moc"
