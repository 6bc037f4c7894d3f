// The editor's mix of one block: sixteen stereo tracks rendered through a loop, against a plain
// sum of the same samples (no loop split, no test for samples that are not finite numbers); and
// the conversion of ten seconds of stereo from 48 kHz to 44.1 kHz against copying them.
#include "editor/PeldEngine.h"
#include "editor/Resampler.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Ten seconds per channel at 44.1 kHz: 441000 / 44100 = 10.
constexpr int trackCount = 16;
constexpr qint64 trackFrames = 441000;

// Built on the first call and kept in a static, so every benchmark shares one project and only the
// first caller pays for filling 16 × 2 × 441000 samples.
PeldProjectPtr sixteenTracks()
{
    static PeldProjectPtr project;
    if (project)
        return project;
    project = createProject(44100);
    for (int t = 0; t < trackCount; ++t) {
        const AudioTrackPtr track = project->addTrack(QString(), 2);
        for (int c = 0; c < 2; ++c) {
            QList<float> &list = track->channels[c];
            list.resize(trackFrames);
            // Each channel is a sine of amplitude 0.05 at 100 + 37t + 11c Hz; for example, track
            // 2's right channel runs at 100 + 74 + 11 = 185 Hz.
            for (qint64 i = 0; i < trackFrames; ++i)
                list[i] = float(0.05 * std::sin(2.0 * M_PI * (100.0 + 37.0 * t + 11.0 * c) * double(i) / 44100.0));
        }
    }
    // BM_PlainSum wraps its own position by hand between these same bounds, 1000 and 100000.
    project->timeline.looping = true;
    project->timeline.loopStart = 1000;
    project->timeline.loopEnd = 100000;
    return project;
}

void BM_RenderBlock(benchmark::State &state)
{
    const PeldProjectPtr project = sixteenTracks();
    // The play span is computed once, outside the timed loop, so each iteration measures only the
    // block render.
    const PeldEngine::PlaySpan span = PeldEngine::playSpan(*project);
    std::vector<double> block(2 * PeldEngine::blockFrames);
    qint64 position = 1000;
    for (auto _ : state) {
        PeldEngine::renderBlock(*project, span, position, block.data());
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(state.iterations() * PeldEngine::blockFrames);
}

// The baseline: the same frames summed and clamped, without loop or finite tests.
void BM_PlainSum(benchmark::State &state)
{
    const PeldProjectPtr project = sixteenTracks();
    // The block holds the left channel in its first blockFrames values and the right channel in
    // the rest.
    std::vector<double> block(2 * PeldEngine::blockFrames);
    qint64 position = 1000;
    for (auto _ : state) {
        std::fill(block.begin(), block.end(), 0.0);
        // Wraps before the next block would pass 100000, so reads never run past the end of the
        // 441000-frame lists.
        if (position + PeldEngine::blockFrames > 100000)
            position = 1000;
        for (const AudioTrackPtr &track : project->tracks) {
            const float *a = track->channels[0].constData() + position;
            const float *b = track->channels[1].constData() + position;
            for (int i = 0; i < PeldEngine::blockFrames; ++i) {
                block[i] += a[i];
                block[PeldEngine::blockFrames + i] += b[i];
            }
        }
        // Sixteen tracks of amplitude 0.05 sum to at most 0.8, so the clamp never changes a value
        // here and only adds its cost.
        for (double &v : block)
            v = std::clamp(v, -1.0, 1.0);
        position += PeldEngine::blockFrames;
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(state.iterations() * PeldEngine::blockFrames);
}

std::vector<float> tenSecondsAt48k()
{
    // Interleaved stereo: 480000 frames is ten seconds at 48 kHz, and both channels carry the same
    // 440 Hz sine.
    std::vector<float> frames(size_t(2 * 480000));
    for (size_t i = 0; i < frames.size() / 2; ++i)
        frames[2 * i] = frames[2 * i + 1] = float(0.5 * std::sin(2.0 * M_PI * 440.0 * double(i) / 48000.0));
    return frames;
}

void BM_Convert48To44(benchmark::State &state)
{
    const std::vector<float> in = tenSecondsAt48k();
    std::vector<float> out;
    for (auto _ : state) {
        // A fresh resampler each iteration times its construction as well and starts every run
        // from the same state.
        Resampler resampler(48000, 44100, 2);
        size_t total = 0;
        // Chunks of 4096 frames (8192 floats); 480000 = 117 × 4096 + 768, so the last call gets
        // 768 frames.
        for (size_t at = 0; at < in.size(); at += 2 * 4096) {
            resampler.process(in.data() + at, qint64(std::min<size_t>(4096, (in.size() - at) / 2)), out);
            total += out.size();
        }
        resampler.flush(out);
        // Folding out's size into total keeps the conversion's output in use.
        benchmark::DoNotOptimize(total += out.size());
    }
    state.SetItemsProcessed(state.iterations() * 480000);
}

// The baseline: the same frames copied into a track's lists.
void BM_CopyFrames(benchmark::State &state)
{
    const std::vector<float> in = tenSecondsAt48k();
    for (auto _ : state) {
        // Splits the interleaved frames into one list per channel, the layout of a track's
        // channels.
        QList<float> left(480000);
        QList<float> right(480000);
        for (qsizetype i = 0; i < 480000; ++i) {
            left[i] = in[size_t(2 * i)];
            right[i] = in[size_t(2 * i + 1)];
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    state.SetItemsProcessed(state.iterations() * 480000);
}

} // namespace

BENCHMARK(BM_RenderBlock);
BENCHMARK(BM_PlainSum);
BENCHMARK(BM_Convert48To44)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyFrames)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // A core application is enough because these benchmarks create no widgets.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
