// Project file save and load of a ten-minute stereo project against a plain write and read of the
// same bytes (and, for files written compressed before, against zlib alone); audio import against
// a command-line decoder of the same file.
#include "editor/AudioImporter.h"
#include "editor/ProjectFile.h"
#include "tests/common/ProcessMemory.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <zlib.h>

namespace {

constexpr int rate = 44100;
// Six hundred seconds at 44100 Hz gives 26,460,000 frames per channel.
constexpr int seconds = 600;

// Points at the QTemporaryDir that main keeps on its stack, so it is valid only while the
// benchmarks run, and every file written through it is removed when main returns.
QTemporaryDir *workDir = nullptr;

// Builds the project once and caches it in the static, so every benchmark works on the same data;
// the fixed seed 42 makes the noise identical from run to run.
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

// Serializes the project into memory; its size is the byte count that the save, load and baseline
// benchmarks all report.
QByteArray payloadOf(const PeldProjectPtr &project)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    writeProjectPayload(out, project);
    return payload;
}

// The file as written before saves went uncompressed: the payload through qCompress.
QString compressedProjectFile()
{
    const QString path = workDir->filePath("compressed.peld");
    // Written only when missing, so later calls reuse the file.
    if (!QFile::exists(path)) {
        QSaveFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("PELD");
        QDataStream out(&file);
        // QDataStream writes the compressed QByteArray with a length prefix, after the magic bytes
        // and two small header fields.
        out << qint32(1) << quint8(1) << qCompress(payloadOf(tenMinuteProject()));
        // QSaveFile writes to a temporary file until commit, which moves it into place; without
        // the commit the file would be discarded.
        file.commit();
    }
    return path;
}

void BM_ProjectSave(benchmark::State &state)
{
    const PeldProjectPtr project = tenMinuteProject();
    const QString path = workDir->filePath("bench.peld");
    for (auto _ : state) {
        if (!ProjectFile::save(path, project))
            state.SkipWithError("save failed");
    }
    // Throughput uses the size of the file as the last save left it.
    state.SetBytesProcessed(state.iterations() * QFileInfo(path).size());
}

// Baseline: the same bytes written through the same kind of safe file, in one call.
void BM_PlainWrite(benchmark::State &state)
{
    const QByteArray payload = payloadOf(tenMinuteProject());
    const QString path = workDir->filePath("plain.bin");
    for (auto _ : state) {
        // A new QSaveFile each iteration, so every pass pays for the temporary file and the
        // commit, as a save does.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(payload) != payload.size() || !file.commit())
            state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(state.iterations() * payload.size());
}

void BM_ProjectLoad(benchmark::State &state, bool compressed)
{
    const PeldProjectPtr project = tenMinuteProject();
    QString path = workDir->filePath("bench.peld");
    // The compressed case reads the older file format, while the other first saves a file in the
    // current format.
    if (compressed)
        path = compressedProjectFile();
    else if (!ProjectFile::save(path, project))
        state.SkipWithError("save failed");
    // Both variants report the uncompressed payload size, so their throughput compares directly;
    // the on-disk size goes to file_MB.
    const qint64 bytes = payloadOf(project).size();
    for (auto _ : state) {
        PeldProjectPtr loaded = ProjectFile::load(path);
        if (!loaded)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(loaded);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["file_MB"] = double(QFileInfo(path).size()) / 1e6;
}

// Baseline: the same bytes read into memory in one call.
void BM_PlainRead(benchmark::State &state)
{
    const QByteArray payload = payloadOf(tenMinuteProject());
    const QString path = workDir->filePath("plain.bin");
    {
        // Written once before timing, so the loop measures reading alone.
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(payload);
    }
    for (auto _ : state) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        // Qt::Uninitialized avoids a zero-fill that would otherwise be timed along with the read.
        QByteArray bytes(payload.size(), Qt::Uninitialized);
        if (file.read(bytes.data(), bytes.size()) != bytes.size())
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * payload.size());
}

// What saving cost before: deflating the payload at the default level.
void BM_ZlibCompress(benchmark::State &state)
{
    const QByteArray payload = payloadOf(tenMinuteProject());
    // compressBound gives the worst-case packed size, so compress2 never runs out of room.
    QByteArray out(qsizetype(compressBound(uLong(payload.size()))), Qt::Uninitialized);
    uLongf size = 0;
    for (auto _ : state) {
        // compress2 overwrites size with the packed length, so it is reset to the capacity before
        // each call.
        size = uLongf(out.size());
        compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(payload.constData()),
                  uLong(payload.size()), Z_DEFAULT_COMPRESSION);
        benchmark::DoNotOptimize(size);
    }
    state.SetBytesProcessed(state.iterations() * payload.size());
    // Reports the packed size from the last iteration.
    state.counters["packed_MB"] = double(size) / 1e6;
}

// The bound for loading a compressed file: inflating its payload alone.
void BM_ZlibUncompress(benchmark::State &state)
{
    const QByteArray payload = payloadOf(tenMinuteProject());
    // The payload is compressed once, outside timing, so the loop measures inflating alone.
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

// Synthesizes ten minutes of 16-bit stereo at 44100 Hz, two sines at half volume, once per name;
// sox picks the container from the file extension, and the caller checks that the file exists.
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

// Takes the list by value, so sorting leaves the caller's list untouched; for an even count it
// returns the upper middle value (index 2 of 4), and 0 for an empty list.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0.0 : values[values.size() / 2];
}

// Import against a command-line decoder writing raw float samples of the same file, in five
// alternating pairs; the figures are medians. Peak memory is the import's growth of resident
// memory over the samples' own size.
void BM_Import(benchmark::State &state, const char *name)
{
    const QString path = tenMinuteFile(QString::fromLatin1(name));
    if (!QFile::exists(path)) {
        state.SkipWithError("sox could not write the file");
        return;
    }
    const QString raw = workDir->filePath("decoded.raw");
    QList<double> ratios;
    QList<double> memory;
    QList<double> importSeconds;
    for (auto _ : state) {
        // Decoder and import alternate within each pair, so a slow stretch of the machine tends to
        // hit both rather than one.
        for (int pair = 0; pair < 5; ++pair) {
            QElapsedTimer timer;
            timer.start();
            QProcess decoder;
            decoder.start("gst-launch-1.0", {"-q", "filesrc", "location=" + path, "!", "decodebin", "!", "audioconvert",
                                             "!", "audio/x-raw,format=F32LE", "!", "filesink", "location=" + raw});
            if (!decoder.waitForFinished(-1) || decoder.exitCode() != 0) {
                state.SkipWithError("gst-launch-1.0 could not decode the file");
                return;
            }
            // Decoder time includes starting the process and writing the raw file.
            const double decoderSeconds = timer.nsecsElapsed() / 1e9;
            QFile::remove(raw);

            const qint64 before = processmemory::residentBytes();
            // When the peak cannot be reset no memory sample is taken for this pair, which is why
            // the peak counter may be missing.
            const bool peakReset = processmemory::resetPeak();
            timer.restart();
            AudioImporter importer;
            const AudioTrackPtr track = importer.importFile(path);
            const double seconds = timer.nsecsElapsed() / 1e9;
            if (!track) {
                state.SkipWithError("import failed");
                return;
            }
            const double sampleBytes = double(track->length()) * track->channelCount * sizeof(float);
            ratios.append(seconds / decoderSeconds);
            importSeconds.append(seconds);
            if (peakReset)
                memory.append(double(processmemory::peakResidentBytes() - before) / sampleBytes);
        }
    }
    // With one iteration these are medians of five samples each.
    state.counters["vs_decoder"] = median(ratios);
    state.counters["import_s"] = median(importSeconds);
    if (!memory.isEmpty())
        state.counters["peak_vs_samples"] = median(memory);
}

} // namespace

// Each iteration handles the whole ten-minute project, so the iteration counts are fixed and
// small.
BENCHMARK(BM_ProjectSave)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ZlibCompress)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_ProjectLoad, as_saved, false)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_ProjectLoad, compressed, true)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ZlibUncompress)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
// The capture argument is the file name, whose extension makes sox write WAV or MP3.
BENCHMARK_CAPTURE(BM_Import, wav, "ten-minutes.wav")->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_Import, mp3, "ten-minutes.mp3")->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Quiet the per-file debug lines.
    qSetMessagePattern("%{if-debug}%{endif}%{if-warning}%{message}%{endif}");
    // Lives until main returns, so workDir stays valid through RunSpecifiedBenchmarks.
    QTemporaryDir dir;
    workDir = &dir;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
