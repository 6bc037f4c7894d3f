// Project file save and load against plain zlib on the same bytes, and audio import speed as a
// multiple of real time.
#include "editor/AudioImporter.h"
#include "editor/ProjectFile.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDataStream>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cmath>
#include <zlib.h>

namespace {

constexpr int rate = 44100;
constexpr int seconds = 600;

QTemporaryDir *workDir = nullptr;

PeldProjectPtr tenMinuteProject()
{
    static PeldProjectPtr project;
    if (project)
        return project;
    project = createProject(rate);
    const AudioTrackPtr track = project->addTrack(QString(), 2);
    const qint64 frames = qint64(rate) * seconds;
    QRandomGenerator rng(42);
    for (int c = 0; c < 2; ++c) {
        QList<float> &list = track->channels[c];
        list.resize(frames);
        for (qint64 i = 0; i < frames; ++i)
            list[i] = float(0.4 * std::sin(2.0 * M_PI * (220.0 + 110.0 * c) * double(i) / rate)
                            + 0.05 * (rng.generateDouble() - 0.5));
    }
    return project;
}

QByteArray payloadOf(const PeldProjectPtr &project)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    writeProjectPayload(out, project);
    return payload;
}

void BM_ProjectSave(benchmark::State &state)
{
    const PeldProjectPtr project = tenMinuteProject();
    const QString path = workDir->filePath("bench.peld");
    const qint64 bytes = payloadOf(project).size();
    for (auto _ : state) {
        if (!ProjectFile::save(path, project))
            state.SkipWithError("save failed");
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_ProjectLoad(benchmark::State &state)
{
    const PeldProjectPtr project = tenMinuteProject();
    const QString path = workDir->filePath("bench.peld");
    ProjectFile::save(path, project);
    const qint64 bytes = payloadOf(project).size();
    for (auto _ : state) {
        PeldProjectPtr loaded = ProjectFile::load(path);
        if (!loaded)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(loaded);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

// Baselines: zlib alone on the payload bytes, at the level the project file uses.
void BM_ZlibCompress(benchmark::State &state)
{
    const QByteArray payload = payloadOf(tenMinuteProject());
    QByteArray out(qsizetype(compressBound(uLong(payload.size()))), Qt::Uninitialized);
    for (auto _ : state) {
        uLongf size = uLongf(out.size());
        compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(payload.constData()),
                  uLong(payload.size()), Z_DEFAULT_COMPRESSION);
        benchmark::DoNotOptimize(size);
    }
    state.SetBytesProcessed(state.iterations() * payload.size());
}

void BM_ZlibUncompress(benchmark::State &state)
{
    const QByteArray payload = payloadOf(tenMinuteProject());
    QByteArray packed(qsizetype(compressBound(uLong(payload.size()))), Qt::Uninitialized);
    uLongf packedSize = uLongf(packed.size());
    compress2(reinterpret_cast<Bytef *>(packed.data()), &packedSize,
              reinterpret_cast<const Bytef *>(payload.constData()), uLong(payload.size()), Z_DEFAULT_COMPRESSION);
    QByteArray out(payload.size(), Qt::Uninitialized);
    for (auto _ : state) {
        uLongf size = uLongf(out.size());
        uncompress(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(packed.constData()),
                   packedSize);
        benchmark::DoNotOptimize(size);
    }
    state.SetBytesProcessed(state.iterations() * payload.size());
}

QString tenMinuteFile(const QString &name)
{
    const QString path = workDir->filePath(name);
    if (!QFile::exists(path)) {
        QProcess sox;
        sox.start("sox", {"-n", "-r", QString::number(rate), "-c", "2", "-b", "16", path, "synth",
                          QString::number(seconds), "sine", "220", "sine", "330", "vol", "0.5"});
        sox.waitForFinished(-1);
    }
    return path;
}

void BM_Import(benchmark::State &state, const char *name)
{
    const QString path = tenMinuteFile(QString::fromLatin1(name));
    if (!QFile::exists(path)) {
        state.SkipWithError("sox could not write the file");
        return;
    }
    double audioSeconds = 0.0;
    for (auto _ : state) {
        AudioImporter importer;
        const AudioTrackPtr track = importer.importFile(path);
        if (!track) {
            state.SkipWithError("import failed");
            return;
        }
        audioSeconds += double(track->length()) / track->sampleRate;
    }
    state.counters["x_realtime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_ProjectSave)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ZlibCompress)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ProjectLoad)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ZlibUncompress)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_Import, wav, "ten-minutes.wav")->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_Import, mp3, "ten-minutes.mp3")->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Quiet the per-file debug lines.
    qSetMessagePattern("%{if-debug}%{endif}%{if-warning}%{message}%{endif}");
    QTemporaryDir dir;
    workDir = &dir;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
