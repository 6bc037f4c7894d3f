// Pattern editor drawing: render() of a full-HD view with every visible field filled, plain,
// selected and in x-ray, against the 16 ms frame budget and against filling the same image; and
// one entry key with its cursor move and repaint.
#include "tracker/editors/PatternView.h"
#include "tracker/engine/processors/ParameterSchema.h"
#include "tracker/engine/processors/Processor.h"
#include "tracker/engine/processors/ProcessorFactory.h"
#include "tracker/engine/song/Graph.h"
#include "tracker/engine/song/Node.h"
#include "tracker/engine/song/Pattern.h"
#include "tracker/engine/song/Song.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <functional>

namespace {

constexpr double frameBudgetMs = 16.0;

// Notes, bytes, words and switches in the node column and in each lane.
class WideProcessor : public Processor {
public:
    WideProcessor() : Processor(ProcessorCharacter(QStringLiteral("BenchWide"), false, true)) {}
    Schema::Ptr schema() const override
    {
        auto s = std::make_shared<Schema>();
        s->nodeParameters << ParameterSchema::makeNote(QStringLiteral("Note"), QString(), 0, 255, 255, 255)
                          << ParameterSchema::makeByte(QStringLiteral("Level"), QString(), 0, 255, 255, 0)
                          << ParameterSchema::makeWord(QStringLiteral("Time"), QString(), 0, 65534, 65535, 0)
                          << ParameterSchema::makeSwitch(QStringLiteral("On"), QString(), 0, 1, 2, 0, false);
        s->trackParameters << ParameterSchema::makeNote(QStringLiteral("Note"), QString(), 0, 255, 255, 255)
                           << ParameterSchema::makeByte(QStringLiteral("Velocity"), QString(), 0, 255, 255, 0)
                           << ParameterSchema::makeWord(QStringLiteral("Bend"), QString(), 0, 65534, 65535, 0);
        return s;
    }
    void process(AudioContext &) override {}
};

struct Scene {
    Scene()
    {
        ProcessorFactory::instance().registerType([](int) { return std::make_shared<WideProcessor>(); });
        song = Song::createDefault(16);
        node = std::make_shared<kelt::Node>(song, QStringLiteral("Wide"), QStringLiteral("BenchWide"), QPointF());
        auto pattern = std::make_shared<Pattern>(QStringLiteral("00"), node, 256);
        pattern->lanes = 16;
        node->addPattern(pattern);
        song->graph()->addNode(node);
        const Schema::Ptr schema = node->processor()->schema();
        const int values = int(schema->nodeParameters.size() + 16 * schema->trackParameters.size());
        for (int r = 0; r < 256; ++r) {
            auto row = std::make_shared<Row>(values);
            for (int v = 0; v < values; ++v) {
                const ParameterSchema::Ptr p = schema->parameter(v < 4 ? v : 4 + (v - 4) % 3);
                switch (p->valueType) {
                case ValueType::MidiNote:
                    (*row)[v] = quint32(24 + (r * 7 + v) % 96);
                    break;
                case ValueType::Byte:
                    (*row)[v] = quint32((r * 13 + v) % 255);
                    break;
                case ValueType::Word:
                    (*row)[v] = quint32((r * 4099 + v * 17) % 65535);
                    break;
                case ValueType::Switch:
                    (*row)[v] = quint32(r % 2);
                    break;
                }
            }
            pattern->setRow(r, row);
        }
        view.setSong(song);
        view.resize(1920, 1080);
        view.show(); // lays out with the song's theme
        view.selectPattern(node->uniqueID, pattern->uniqueID);
    }

    std::shared_ptr<Song> song;
    std::shared_ptr<kelt::Node> node;
    PatternView view;
};

// Made on first use and never destroyed: its widget must not outlive the application object.
Scene &scene()
{
    static Scene *s = new Scene;
    return *s;
}

// Times frame() once per iteration, painting into a view-sized image, and reports the mean
// milliseconds per frame and their share of the frame budget.
void timeFrames(benchmark::State &state, const std::function<void(QPainter &)> &frame)
{
    QImage image(scene().view.size(), QImage::Format_ARGB32_Premultiplied);
    QElapsedTimer timer;
    double totalMs = 0;
    for (auto _ : state) {
        timer.start();
        QPainter painter(&image);
        frame(painter);
        painter.end();
        totalMs += double(timer.nsecsElapsed()) / 1e6;
        benchmark::DoNotOptimize(image.constBits());
    }
    const double perFrame = totalMs / double(state.iterations());
    state.counters["ms_per_frame"] = perFrame;
    state.counters["of_16ms_budget"] = perFrame / frameBudgetMs;
}

void renderFrames(benchmark::State &state, bool selectAll, bool xray)
{
    Scene &s = scene();
    s.view.xray = xray;
    s.view.clearSelection();
    if (selectAll) {
        s.view.selectionActive = true;
        s.view.selectionMode = 4;
        s.view.selectionTop = 0;
        s.view.selectionBottom = 255;
    }
    timeFrames(state, [&](QPainter &painter) { s.view.render(painter); });
    s.view.xray = false;
    s.view.clearSelection();
}

void BM_RenderPlain(benchmark::State &state)
{
    renderFrames(state, false, false);
}

void BM_RenderSelected(benchmark::State &state)
{
    renderFrames(state, true, false);
}

void BM_RenderXray(benchmark::State &state)
{
    renderFrames(state, false, true);
}

// Baseline: filling the same image once with the background.
void BM_FillImage(benchmark::State &state)
{
    const QRect area(QPoint(0, 0), scene().view.size());
    timeFrames(state, [&](QPainter &painter) { painter.fillRect(area, QColor(0xda, 0xd6, 0xc9)); });
}

// One note typed into the first lane: the edit, the move down and the repaint of the frame.
void BM_EntryKeyAndRepaint(benchmark::State &state)
{
    Scene &s = scene();
    s.view.moveTick(0);
    s.view.moveDigit(10); // the first lane's note
    timeFrames(state, [&](QPainter &painter) {
        if (s.view.cursor->tick >= 255)
            s.view.moveTick(0);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, QStringLiteral("z"));
        QApplication::sendEvent(&s.view, &press);
        s.view.render(painter);
    });
}

} // namespace

BENCHMARK(BM_FillImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderSelected)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderXray)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EntryKeyAndRepaint)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type == QtWarningMsg && !message.contains("font"))
            fprintf(stderr, "%s\n", qPrintable(message));
    });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
