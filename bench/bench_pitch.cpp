// Pitch detection per 20 ms block per player, for each candidate detector: CPU time per block,
// and on the synthetic voices (pure, harmonic with a weak fundamental, vibrato; clean and with
// white noise at 20 dB SNR; 80 to 1000 Hz) the share of voiced hops within ±50 cents, the
// first right report after an onset and the share of noise hops that report a pitch.
// Candidates: our own detector, and the library detectors "yin", "yinfast" and "mcomb".

#include "karaoke/app/voice/PitchDetector.h"
#include "tests/karaoke/app/SyntheticVoice.h"

#include <benchmark/benchmark.h>

#include <aubio/aubio.h>

#include <QCoreApplication>

#include <cmath>
#include <functional>
#include <memory>

namespace {

constexpr int hop = PitchDetector::hopSamples;

// One hop in, a frequency out (0: no report).
struct Candidate {
    virtual ~Candidate() = default;
    virtual double hop(const float *samples) = 0;
};

struct OwnCandidate : Candidate {
    PitchDetector detector;
    double hop(const float *samples) override
    {
        detector.feed(samples, ::hop);
        const auto &e = detector.lastEstimate();
        return e.voiced ? e.hz : 0.0;
    }
};

struct LibraryCandidate : Candidate {
    aubio_pitch_t *pitch;
    fvec_t *in;
    fvec_t *out;
    double minConfidence;
    LibraryCandidate(const char *method, double confidence) : minConfidence(confidence)
    {
        pitch = new_aubio_pitch(method, 2048, ::hop, voice::sampleRate);
        aubio_pitch_set_unit(pitch, "Hz");
        aubio_pitch_set_silence(pitch, -60.0f);
        in = new_fvec(::hop);
        out = new_fvec(1);
    }
    ~LibraryCandidate() override
    {
        del_aubio_pitch(pitch);
        del_fvec(in);
        del_fvec(out);
    }
    double hop(const float *samples) override
    {
        for (int i = 0; i < ::hop; ++i)
            in->data[i] = samples[i];
        aubio_pitch_do(pitch, in, out);
        const double hz = out->data[0];
        if (!(hz >= 70.0 && hz <= 1200.0))
            return 0.0;
        if (minConfidence > 0.0 && aubio_pitch_get_confidence(pitch) < minConfidence)
            return 0.0;
        return hz;
    }
};

std::unique_ptr<Candidate> makeCandidate(int index)
{
    switch (index) {
    case 0: return std::make_unique<OwnCandidate>();
    case 1: return std::make_unique<LibraryCandidate>("yin", 0.8);
    case 2: return std::make_unique<LibraryCandidate>("yinfast", 0.8);
    default: return std::make_unique<LibraryCandidate>("mcomb", 0.0);
    }
}

const char *candidateName(int index)
{
    static const char *names[] = {"own YIN", "library yin", "library yinfast", "library mcomb"};
    return names[index];
}

struct Figures {
    double accuracy = 0.0;
    double latencyMs = 0.0;   // mean over the voices
    double worstLatencyMs = 0.0;
};

// Accuracy over voiced hops (the report judged against the pitch at the middle of the newest
// 2048 samples, the larger of the frames in use) and the first right report after the onset.
Figures judge(int candidate, voice::Kind kind)
{
    const double pitches[] = {80.0, 110.0, 196.0, 261.63, 329.63, 466.16, 698.46, 880.0, 1000.0};
    int voiced = 0, right = 0, voices = 0;
    double latencySum = 0.0, worst = 0.0;
    for (double hz : pitches)
        for (double snr : {0.0, 20.0}) {
            const voice::VoiceShape shape{kind, hz, snr};
            const int onset = voice::sampleRate / 2 + int(hz) % hop;
            const int length = voice::sampleRate * 3 / 2;
            const std::vector<float> samples = voice::render(shape, onset, length, voice::sampleRate / 2, unsigned(hz * 10));
            auto detector = makeCandidate(candidate);
            double first = -1.0;
            for (int h = 0; (h + 1) * hop <= int(samples.size()); ++h) {
                const double reported = detector->hop(samples.data() + h * hop);
                const int end = (h + 1) * hop;
                const int begin = end - 2048;
                const double centre = double(end - 1024 - onset) / voice::sampleRate;
                const bool isRight = reported > 0.0
                                     && std::abs(voice::cents(reported, voice::pitchAt(shape, std::max(0.0, centre)))) <= 50.0;
                if (begin >= onset && end <= onset + length) {
                    ++voiced;
                    right += isRight;
                }
                if (first < 0.0 && end > onset && isRight)
                    first = (end - onset) * 1000.0 / voice::sampleRate;
            }
            if (first < 0.0)
                first = 1000.0;
            latencySum += first;
            worst = std::max(worst, first);
            ++voices;
        }
    return {100.0 * right / std::max(1, voiced), latencySum / voices, worst};
}

double noiseReports(int candidate)
{
    int hops = 0, reports = 0;
    for (double rms : {0.0, 0.001, 0.01, 0.1, 0.5}) {
        const std::vector<float> samples = voice::noise(voice::sampleRate * 3, rms, 11);
        auto detector = makeCandidate(candidate);
        for (int h = 0; (h + 1) * hop <= int(samples.size()); ++h) {
            ++hops;
            reports += detector->hop(samples.data() + h * hop) > 0.0;
        }
    }
    return 100.0 * reports / hops;
}

void BM_PitchBlock(benchmark::State &state)
{
    const int candidate = int(state.range(0));
    const std::vector<float> samples =
        voice::render({voice::Kind::Vibrato, 220.0, 20.0}, 0, voice::sampleRate * 2, 0, 5);
    auto detector = makeCandidate(candidate);
    const int hops = int(samples.size()) / hop;
    int h = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(detector->hop(samples.data() + (h % hops) * hop));
        ++h;
    }
    for (auto [kind, name] : {std::pair{voice::Kind::Pure, "pure"}, std::pair{voice::Kind::Harmonic, "harmonic"},
                              std::pair{voice::Kind::Vibrato, "vibrato"}}) {
        const Figures f = judge(candidate, kind);
        state.counters[std::string(name) + "_right_pct"] = f.accuracy;
        state.counters[std::string(name) + "_latency_ms"] = f.latencyMs;
        state.counters[std::string(name) + "_worst_latency_ms"] = f.worstLatencyMs;
    }
    state.counters["noise_reports_pct"] = noiseReports(candidate);
    state.SetLabel(candidateName(candidate));
}

// Baseline: copying one 20 ms block.
void BM_CopyBlock(benchmark::State &state)
{
    std::vector<float> from(hop, 0.25f), to(hop);
    for (auto _ : state) {
        std::copy(from.begin(), from.end(), to.begin());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_CopyBlock);
BENCHMARK(BM_PitchBlock)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
