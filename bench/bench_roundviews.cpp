// Paint of the round's views at 1920 x 1080 against a 16 ms frame: the notes view with 500
// notes and 60,000 voice marks, the lyrics view with three lines, the progress bar.

#include "FrameBench.h"
#include "karaoke/app/round/NotesWidget.h"
#include "karaoke/app/round/ProgressWidget.h"
#include "karaoke/app/round/SubtitlesWidget.h"

#include <QApplication>
#include <QImage>
#include <QLoggingCategory>
#include <QPainter>
#include <QRandomGenerator>

namespace {

// Builds the same track on every call, since the generator is seeded with 5. Each note lasts 2 to
// 7 beats at pitch 55 to 68, and every ninth index gets the '*' kind. After each note whose index
// leaves 5 when divided by 6, a one-beat '-' break is appended and takes the next index. So 500
// asked for gives indices 0 to 499 with the breaks counted among them.
QSharedPointer<Track> benchTrack(int notes)
{
    auto track = QSharedPointer<Track>::create();
    track->title = QStringLiteral("Bench");
    track->gap = 0.0;
    track->bpm = 240.0;
    QRandomGenerator random(5);
    int start = 0;
    for (int i = 0; i < notes; ++i) {
        auto note = QSharedPointer<Note>::create();
        note->index = i;
        note->kind = i % 9 == 0 ? QLatin1Char('*') : QLatin1Char(':');
        note->start = start;
        note->length = 2 + int(random.bounded(6));
        note->pitch = 55 + int(random.bounded(14));
        note->text = note->word = QStringLiteral("la ");
        // The next note starts one beat after this one ends. A note at 0 of length 4 puts the next
        // one at 5.
        start += note->length + 1;
        track->notes.append(note);
        if (i % 6 == 5) {
            auto brk = QSharedPointer<Note>::create();
            brk->index = ++i;
            brk->kind = QLatin1Char('-');
            brk->start = start++;
            track->notes.append(brk);
        }
    }
    // Runs only once the note list is complete; BM_NotesPaint reads track->beats afterwards.
    track->updateStatistics();
    track->mediaDuration = 240000;
    return track;
}

// The target image is allocated once outside the loop, so only render() is timed. ClobberMemory
// keeps the painted pixels from being treated as dead. The wall-clock span of all iterations goes
// to setFrameCounters.
template <typename View>
void paintFrames(benchmark::State &state, View &view)
{
    view.resize(1920, 1080);
    QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    const auto start = framebench::Clock::now();
    for (auto _ : state) {
        view.render(&target);
        benchmark::ClobberMemory();
    }
    framebench::setFrameCounters(state, start, framebench::Clock::now());
}

void BM_FrameCopyBaseline(benchmark::State &state)
{
    framebench::frameCopyBaseline(state);
}

void BM_NotesPaint(benchmark::State &state)
{
    NotesWidget view;
    auto track = benchTrack(500);
    view.setTrack(track);
    // The marks (60,000: five minutes of four players at 50 a second) spread over the song.
    QRandomGenerator random(9);
    // Song length in ms at bpm/4... beats per minute. At 240 bpm each beat is 60000 / 240 / 4 =
    // 62.5 ms, so 2000 beats would give 125,000 ms.
    const double songMs = track->beats * 60000.0 / track->bpm / 4.0;
    const int marks = int(state.range(0));
    for (int i = 0; i < marks; ++i) {
        auto v = QSharedPointer<Voicelet>::create();
        v->pitch = 200.0 + random.bounded(300.0);
        // Marks are evenly spaced across the song. With 60,000 marks over 125,000 ms they fall
        // about 2.08 ms apart, cycling through players 0 to 3 at pitches 200 to 500.
        v->time = int(songMs * i / marks);
        v->player = i % 4;
        view.voiceletAdded(v);
    }
    view.clock().startMs -= qint64(songMs / 2); // the middle of the song
    paintFrames(state, view);
    state.SetLabel("500 notes and the marks given");
}

void BM_LyricsPaint(benchmark::State &state)
{
    SubtitlesWidget view;
    auto track = benchTrack(500);
    view.setTrack(track);
    // Puts the lyrics clock 30 s in. tick() then runs once before the first frame, so the view is
    // not painted in its initial state.
    view.clock().startMs -= 30000;
    view.tick();
    paintFrames(state, view);
}

void BM_ProgressPaint(benchmark::State &state)
{
    ProgressWidget view;
    view.setTrack(benchTrack(500));
    view.clock().startMs -= 60000;
    paintFrames(state, view);
}

BENCHMARK(BM_FrameCopyBaseline)->Unit(benchmark::kMillisecond);
// Runs 0 and 60000 separate the cost of the notes alone from the cost of the voice marks.
BENCHMARK(BM_NotesPaint)->Arg(0)->Arg(60000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LyricsPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgressPaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Set before QApplication is built, because the platform plugin is chosen at construction;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
