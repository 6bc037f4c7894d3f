// The song file: layout, messages, round trips and damaged files.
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

namespace {

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray utf16be(const QString &text)
{
    QByteArray bytes;
    for (QChar c : text) {
        bytes.append(char(c.unicode() >> 8));
        bytes.append(char(c.unicode() & 0xff));
    }
    return bytes;
}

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
    out.writeRawData("LUMO", 4);
    out << quint32(1) << quint8(0);
    out.writeRawData(payload.constData(), int(payload.size()));
    return bytes;
}

std::shared_ptr<kelt::Node> addNode(const std::shared_ptr<Song> &song, const QString &type, QPointF pos)
{
    auto node = std::make_shared<kelt::Node>(song, type + QStringLiteral(" node"), type, pos);
    song->graph()->addNode(node);
    return node;
}

// Processors whose output depends only on their rows (no unseeded random source).
QStringList deterministicTypes()
{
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
            auto pattern = std::make_shared<Pattern>(QStringLiteral("%1").arg(p, 2, 10, QLatin1Char('0')), node, 16 + 8 * p);
            // Row 0 sets node values to their defaults; row 4 plays two lanes of track values.
            auto first = std::make_shared<Row>();
            for (const auto &param : schema->nodeParameters)
                first->append(param->valueType == ValueType::MidiNote ? quint32(48 + 5 * p) : param->defaultValue);
            pattern->setRow(0, first);
            if (trackCount > 0) {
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
        if (previous && node->hasInput())
            song->graph()->connect(previous, node);
        if (node->hasOutput() && !node->hasInput())
            previous = node;
        else if (node->hasOutput())
            previous = node;
        if (i % 2 == 0) {
            song->sequencer()->addTrack(node);
            auto track = song->sequencer()->tracks.last();
            track->setPattern(0, node->patterns.at(0));
            track->setBreak(2);
            track->setPattern(5, node->patterns.at(1)); // cells 1, 3 and 4 stay empty
            track->entries.append(std::make_shared<Entry>(Entry::TypeMute, nullptr));
        }
    }
    if (previous)
        song->graph()->connect(previous, output);
    return song;
}

// The song's mix, block after block, while it plays.
QList<double> renderSong(const std::shared_ptr<Song> &song, int blocks)
{
    KeltPlayer player;
    player.verbose = false;
    song->sequencer()->position.samplesPerTick = 2000;
    song->sequencer()->position.playing = true;
    player.setSong(song);
    QList<double> samples;
    for (int block = 0; block < blocks; ++block) {
        player.renderBlock();
        samples.append(QList<double>(player.mixBuffer.data, player.mixBuffer.data + player.bufferSize));
    }
    return samples;
}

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

private:
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }
};

void TestSongFile::headerBytes()
{
    auto song = Song::createDefault(16);
    QVERIFY(song->tainted);
    QVERIFY(saveSong(song, path("header.kelt")));
    QVERIFY(!song->tainted);
    const QByteArray bytes = readFile(path("header.kelt"));
    QCOMPARE(bytes.left(9), QByteArray("LUMO\x00\x00\x00\x01\x01", 9));
    // The body is one byte array holding qCompress of the payload.
    QDataStream in(bytes.mid(9));
    QByteArray packed;
    in >> packed;
    QCOMPARE(qUncompress(packed), payloadOf(song));
}

void TestSongFile::refusals_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::newRow("magic") << QByteArray("LUMA\x00\x00\x00\x01\x01", 9) << "Wrong MAGIC found in file while loading, skipping...";
    QTest::newRow("short magic") << QByteArray("LU") << "Wrong MAGIC found in file while loading, skipping...";
    QTest::newRow("version 2") << QByteArray("LUMO\x00\x00\x00\x02\x01", 9) << "Wrong VERSION found in file while loading, skipping...";
}

void TestSongFile::refusals()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    writeFile(path("refused.kelt"), bytes);
    auto song = Song::createDefault(16);
    const QByteArray before = payloadOf(song);
    QTest::ignoreMessage(QtWarningMsg, qPrintable(message));
    QVERIFY(!loadSong(song, path("refused.kelt")));
    QCOMPARE(payloadOf(song), before);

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
    pattern->rows = {nullptr, std::make_shared<Row>(Row{7, 9}), nullptr};
    pattern->length = 16;

    const QByteArray payload = payloadOf(song);
    // The slot list: count 3, then 0, then 1 with index 1 and two values, then 0.
    QByteArray rowSlots;
    {
        QDataStream s(&rowSlots, QIODevice::WriteOnly);
        s << qint64(3) << quint8(0) << quint8(1) << qint32(1) << qint64(2) << quint32(7) << quint32(9) << quint8(0);
    }
    QVERIFY(payload.contains(rowSlots));

    writeFile(path("slots.kelt"), plainFile(payload));
    auto loaded = Song::createDefault(16);
    QVERIFY(loadSong(loaded, path("slots.kelt")));
    auto p = loaded->graph()->nodes().first()->patterns.first();
    QCOMPARE(p->rows.size(), 2);
    QVERIFY(!p->rows.at(0));
    QCOMPARE(*p->rows.at(1), Row({7, 9}));
    QCOMPARE(p->length, 16);
}

void TestSongFile::breakAndMuteEntries()
{
    auto song = Song::createDefault(16);
    auto track = song->sequencer()->tracks.first();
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
    QCOMPARE(t->entries.at(3)->pattern, node->patterns.first());
    QCOMPARE(t->node.lock(), node);

    // A file written with only the three type texts loads as they say; other texts are breaks.
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out << qint64(0) << qint64(0);
        out << qint32(64) << qint32(16) << qint32(0) << qint32(0) << qint32(0) << qint32(0) << qint32(0);
        out << qint64(1) << QString("track") << qint64(3);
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
    QVERIFY(in.atEnd());
}

void TestSongFile::roundTripIsByteIdenticalAndRendersTheSame()
{
    auto original = richSong();
    QVERIFY2(original->graph()->nodes().size() >= 3, "too few processors registered for the round trip");
    QVERIFY(saveSong(original, path("round1.kelt")));
    auto loaded = Song::createDefault(16);
    QVERIFY(loadSong(loaded, path("round1.kelt")));
    QVERIFY(saveSong(loaded, path("round2.kelt")));
    QCOMPARE(readFile(path("round2.kelt")), readFile(path("round1.kelt")));

    // Lanes follow the stored rows; tracks get their nodes back.
    for (const auto &node : loaded->graph()->nodes()) {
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
        QCOMPARE(b.at(i), a.at(i));
        energy += a.at(i) * a.at(i);
    }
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
    QVERIFY(energy / a.size() > 1e-3);
}

void TestSongFile::unknownProcessorRefusedSongUnchanged()
{
    auto donor = Song::createDefault(16);
    QByteArray payload = payloadOf(donor);
    const QByteArray output = utf16be(QStringLiteral("Output"));
    QVERIFY(payload.contains(output));
    payload.replace(output, utf16be(QStringLiteral("NoSuch")));
    writeFile(path("unknown.kelt"), plainFile(payload));

    auto song = Song::createDefault(16);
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
    song->graph()->addNode(std::make_shared<kelt::Node>(song, QStringLiteral("Ghost"), QStringLiteral("NoSuchType"), QPointF(5, 6)));
    QVERIFY(!song->graph()->nodes().last()->processor());
    QVERIFY(saveSong(song, path("ghost.kelt")));
    auto loaded = Song::createDefault(16);
    QVERIFY(loadSong(loaded, path("ghost.kelt")));
    QCOMPARE(loaded->graph()->nodes().size(), 2);
    auto ghost = loaded->graph()->nodes().last();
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
    payload[at + 1] = payload.at(at + 1) == 'a' ? 'b' : 'a';
    writeFile(path("dangling.kelt"), plainFile(payload));
    auto loaded = Song::createDefault(16);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Dropping a connection"));
    QVERIFY(loadSong(loaded, path("dangling.kelt")));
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
    QCOMPARE(loaded->graph()->connections.first()->from->uniqueID, source->uniqueID);
}

// The body is inflated while the song is read; its stated size and checksum are still held to.
void TestSongFile::compressedBodyMustMatchItsSize_data()
{
    QTest::addColumn<int>("sizeChange");
    QTest::addColumn<QByteArray>("trailer");
    QTest::addColumn<bool>("loads");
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
    QByteArray packed = qCompress(payload + trailer);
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
        for (qsizetype length = 0; length < file.size(); ++length) {
            // A new file each time: rewriting one file makes the file system flush on every pass.
            const QString cut = path(QStringLiteral("cut%1-%2.kelt").arg(file.size()).arg(length));
            writeFile(cut, file.left(length));
            if (loadSong(target, cut))
                ++loaded;
            else if (length % 97 == 0)
                QCOMPARE(payloadOf(target), before);
        }
        QRandomGenerator random(1234);
        for (int round = 0; round < 300; ++round) {
            QByteArray damaged = file;
            for (int flips = 1 + random.bounded(3); flips > 0; --flips) {
                const qsizetype at = 9 + random.bounded(int(damaged.size() - 9));
                damaged[at] = char(damaged.at(at) ^ (1 << random.bounded(8)));
            }
            const QString flipped = path(QStringLiteral("flip%1-%2.kelt").arg(file.size()).arg(round));
            writeFile(flipped, damaged);
            if (loadSong(target, flipped)) {
                target = Song::createDefault(16);
                before = payloadOf(target);
            }
        }
    }
    quiet.reset();
    // A file cut anywhere before its end never loads as a whole song.
    QCOMPARE(loaded, 0);

    // Huge counts are refused without trying to allocate them.
    QByteArray hostile;
    {
        QDataStream out(&hostile, QIODevice::WriteOnly);
        out << qint64(1) << QString("n") << QString("id") << QPointF() << QString("Output") << 1.0;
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
    song->graph()->nodes().first()->setName(QStringLiteral("renamed"));
    QVERIFY(song->tainted);

    QTest::ignoreMessage(QtWarningMsg, "Could not open file for saving, skipping...");
    QVERIFY(!saveSong(song, path("no/such/dir/x.kelt")));
    QVERIFY(song->tainted);

    // A directory in the file's place: the write cannot be committed.
    QVERIFY(QDir(dir.path()).mkpath("blocked.kelt"));
    QTest::ignoreMessage(QtWarningMsg, "Could not open file for saving, skipping...");
    QVERIFY(!saveSong(song, path("blocked.kelt")));
    QVERIFY(song->tainted);
    QCOMPARE(readFile(path("kept.kelt")), old);
}

VANTOR_TEST_MAIN(TestSongFile)
#include "tst_songfile.moc"
