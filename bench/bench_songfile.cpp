// Song file throughput against plain zlib, and offline rendering of a reference song.
#include "tracker/engine/song/Graph.h"
#include "tracker/engine/player/KeltPlayer.h"
#include "tracker/engine/song/Node.h"
#include "tracker/engine/song/Pattern.h"
#include "tracker/engine/processors/ProcessorFactory.h"
#include "tracker/engine/song/Sequencer.h"
#include "tracker/engine/song/Song.h"
#include "tracker/engine/song/SongFile.h"

#include <QDataStream>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <zlib.h>

namespace {

// 64 nodes x 16 patterns x 256 rows x 16 values.
std::shared_ptr<Song> largeSong()
{
    // Built on the first call and cached in the static, so every benchmark shares one song and
    // construction never falls inside a timed loop.
    static std::shared_ptr<Song> song;
    if (song)
        return song;
    song = Song::createDefault(16);
    uint32_t seed = 1;
    for (int n = 0; n < 64; ++n) {
        auto node = std::make_shared<kelt::Node>(song, QStringLiteral("n%1").arg(n), QStringLiteral("Output"), QPointF(n, n));
        for (int p = 0; p < 16; ++p) {
            auto pattern = std::make_shared<Pattern>(QStringLiteral("%1").arg(p), node, 256);
            for (int r = 0; r < 256; ++r) {
                auto row = std::make_shared<Row>(16);
                for (quint32 &v : *row) {
                    // A fixed-seed linear congruential step, so the song is identical on every
                    // run. When the top byte modulo 3 is 0, the value is bits 8 to 15; otherwise
                    // it is 255. From seed 1: 1664525 + 1013904223 = 1015568748, top byte 60, 60 %
                    // 3 == 0, so the value is (1015568748 >> 8) & 0xff = 89.
                    seed = seed * 1664525u + 1013904223u;
                    v = (seed >> 24) % 3 == 0 ? (seed >> 8) & 0xff : 255; // mostly neutral, like real songs
                }
                pattern->setRow(r, row);
            }
            node->patterns.append(pattern);
        }
        song->graph()->addNode(node);
    }
    return song;
}

// Serialises the song into memory. Its size is the uncompressed byte count that the save, load and
// zlib benchmarks report throughput against, so all four are comparable. It is rebuilt on each
// call, but only outside timed loops.
QByteArray payload()
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    writeSong(out, largeSong());
    return bytes;
}

void BM_SaveSong(benchmark::State &state)
{
    QTemporaryDir dir;
    const auto song = largeSong();
    const qint64 bytes = payload().size();
    for (auto _ : state)
        benchmark::DoNotOptimize(saveSong(song, dir.filePath("large.kelt")));
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}

void BM_LoadSong(benchmark::State &state)
{
    QTemporaryDir dir;
    // The file is written once before timing. Each iteration loads into a fresh default song, so
    // loads never pile onto one song, and that song's creation is part of the timed cost.
    saveSong(largeSong(), dir.filePath("large.kelt"));
    const qint64 bytes = payload().size();
    for (auto _ : state) {
        auto song = Song::createDefault(16);
        benchmark::DoNotOptimize(loadSong(song, dir.filePath("large.kelt")));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}

// Baselines: zlib alone on the same payload.
void BM_ZlibCompress(benchmark::State &state)
{
    const QByteArray data = payload();
    // compressBound is zlib's worst-case output size, so compress2 never runs short of room.
    std::vector<Bytef> out(compressBound(uLong(data.size())));
    for (auto _ : state) {
        // Reset every iteration because compress2 overwrites size with the length it produced.
        uLongf size = uLongf(out.size());
        compress2(out.data(), &size, reinterpret_cast<const Bytef *>(data.constData()), uLong(data.size()), Z_DEFAULT_COMPRESSION);
        benchmark::DoNotOptimize(size);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * data.size());
}

void BM_ZlibUncompress(benchmark::State &state)
{
    const QByteArray data = payload();
    std::vector<Bytef> packed(compressBound(uLong(data.size())));
    uLongf packedSize = uLongf(packed.size());
    // Compressed once, untimed. out is exactly the original size, which uncompress needs to hold
    // the whole result.
    compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef *>(data.constData()), uLong(data.size()), Z_DEFAULT_COMPRESSION);
    std::vector<Bytef> out(size_t(data.size()));
    for (auto _ : state) {
        uLongf size = uLongf(out.size());
        uncompress(out.data(), &size, packed.data(), packedSize);
        benchmark::DoNotOptimize(size);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * data.size());
}

// Ten processors of different kinds, all connected, rendered block after block at 120 beats per
// minute, four ticks a beat: each node's 16-row pattern loops once a bar, so every source (the
// drum among them) is struck once a bar.
void BM_RenderReferenceSong(benchmark::State &state)
{
    auto song = Song::createDefault(16);
    const QStringList sources = {"Osc", "Saw", "TB-303", "Ding", "Taiko"};
    const QStringList effects = {"Filter", "Distortion", "Delay", "Compressor", "FancyReverb", "Tremolo", "Amp", "CheapReverb"};
    auto output = song->graph()->nodes().first();
    std::shared_ptr<kelt::Node> chain;
    int used = 0;
    // Skips types the factory does not know and stops after 10 nodes, returning nullptr so callers
    // leave that node out. Each node gets one 16-row pattern whose row 0 holds every node
    // parameter, then every track parameter, at its default value. MIDI-note parameters are set to
    // 45 instead.
    auto add = [&](const QString &type) -> std::shared_ptr<kelt::Node> {
        if (!ProcessorFactory::instance().character(type) || used >= 10)
            return nullptr;
        auto node = std::make_shared<kelt::Node>(song, type, type, QPointF());
        auto schema = node->processor()->schema();
        auto pattern = std::make_shared<Pattern>(QStringLiteral("00"), node, 16);
        auto row = std::make_shared<Row>();
        for (const auto &p : schema->nodeParameters)
            row->append(p->valueType == ValueType::MidiNote ? 45u : p->defaultValue);
        for (const auto &p : schema->trackParameters)
            row->append(p->valueType == ValueType::MidiNote ? 45u : p->defaultValue);
        pattern->setRow(0, row);
        node->patterns.append(pattern);
        song->graph()->addNode(node);
        ++used;
        return node;
    };
    // Sources are added before effects, so they claim the 10 slots first. If all 13 types are
    // known, all five sources and the first five effects (Filter through FancyReverb) are used.
    QList<std::shared_ptr<kelt::Node>> sourceNodes;
    for (const QString &t : sources)
        if (auto n = add(t))
            sourceNodes << n;
    std::shared_ptr<kelt::Node> first;
    // Effects are chained in list order, and first keeps the head of the chain.
    for (const QString &t : effects) {
        auto n = add(t);
        if (!n)
            continue;
        if (!first)
            first = n;
        if (chain)
            song->graph()->connect(chain, n);
        chain = n;
    }
    for (const auto &s : sourceNodes)
        song->graph()->connect(s, first ? first : output);
    if (chain)
        song->graph()->connect(chain, output);
    song->sequencer()->position.playing = true;
    // 2^40 samples is about 24.9 million seconds at 44.1 kHz, so playback never reaches the end
    // during a run.
    song->sequencer()->position.sequenceEnd.sample = qint64(1) << 40;

    KeltPlayer player;
    player.verbose = false;
    player.setSong(song);
    Position &position = song->sequencer()->position;
    position.samplesPerSecond = 44100;
    position.ticksPerBeat = 4;
    position.beatsPerMinute = 120;
    // Called after the rate, ticks and tempo are set, so the derived timing follows them.
    position.updateNumbers();
    // One untimed block first keeps first-block setup out of the figures.
    player.renderBlock();
    for (auto _ : state)
        player.renderBlock();
    state.counters["processors"] = used;
    // Each iteration renders bufferSize / 44100 seconds of sound; as a rate, this is seconds of
    // sound per second of run time. A 1024-frame buffer (23.2 ms) rendered in 0.5 ms would read
    // about 46.
    state.counters["x_realtime"] = benchmark::Counter(double(player.bufferSize) / 44100.0,
                                                      benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

BENCHMARK(BM_SaveSong)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSong)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibCompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibUncompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderReferenceSong)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Prints only warnings that do not mention "font"; all other messages are dropped.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type == QtWarningMsg && !message.contains("font"))
            fprintf(stderr, "%s\n", qPrintable(message));
    });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
