/*
 * Checks that RenderPlanBuilder turns a Graph of Node into a list of buffer operations and that
 * AudioEngine renders that plan to the expected samples. StubNode stands in for real processors:
 * each one maps every sample of the block through its own function, and counts its calls and the
 * block size it saw. Fixture names the nodes, links them, prints a freshly built plan as text or
 * renders one block with it. Each test builds a small graph and traces the constant values through
 * it.
 */
#include "common/TestMain.h"
#include "media/AudioEngine.h"
#include "media/Graph.h"
#include "media/Node.h"
#include "media/RenderPlanBuilder.h"

#include <QtTest>
#include <functional>

using media::audio::Node;
using AudioGraph = media::graph::Graph<Node>;

namespace {

// A stub whose sample function sees the input sample and returns the output sample.
class StubNode : public AudioNode {
public:
    // Only the input, output and intrinsic flags vary between stubs; out() is the only helper that
    // sets intrinsic.
    StubNode(std::function<double(double)> f, bool input, bool output, bool intrinsic = false)
        : m_f(std::move(f)), m_character(QStringLiteral("Stub"), input, output, true, true, intrinsic)
    {
    }
    void process(AudioContext &c) override
    {
        // Recording the frame count and call count lets tests check the block size each node saw
        // and that each node ran exactly once per block.
        lastFrames = c.frames;
        ++calls;
        // Works in place over every interleaved sample, frames times channels of them.
        for (uint64_t i = 0; i < c.frames * c.channels; ++i)
            c.data[i] = m_f(c.data[i]);
    }
    const ProcessorCharacter &character() const override { return m_character; }

    uint64_t lastFrames = 0;
    int calls = 0;

private:
    std::function<double(double)> m_f;
    ProcessorCharacter m_character;
};

// Ignores its input, so source(2) writes 2.0 into every sample of its buffer.
std::shared_ptr<StubNode> source(double v)
{
    return std::make_shared<StubNode>([v](double) { return v; }, false, true);
}
std::shared_ptr<StubNode> effect(std::function<double(double)> f)
{
    return std::make_shared<StubNode>(std::move(f), true, true);
}
// Passes samples through unchanged; it has an input but no output, and the tests treat it as one
// of the outputs that are heard.
std::shared_ptr<StubNode> out()
{
    return std::make_shared<StubNode>([](double x) { return x; }, true, false, true);
}

struct Fixture {
    AudioGraph graph;
    QHash<QString, std::shared_ptr<Node>> byName;

    // A null AudioNode is accepted here, which the last test relies on. Reusing a name replaces
    // the byName entry, but the graph keeps both nodes.
    std::shared_ptr<Node> add(const QString &name, std::shared_ptr<AudioNode> a)
    {
        auto n = std::make_shared<Node>(name, std::move(a));
        graph.addNode(n);
        byName.insert(name, n);
        return n;
    }
    void link(const QString &from, const QString &to)
    {
        QVERIFY(graph.connect(byName.value(from), byName.value(to)).ok);
    }
    QStringList steps(QStringList *log = nullptr)
    {
        // Each call builds a new plan from the current graph, so steps() always reflects the links
        // made so far.
        RenderPlanBuilder builder(graph);
        auto plan = builder.build();
        if (log)
            *log = builder.log;
        QStringList s;
        for (const auto &op : plan->operations)
            s << op->toString();
        return s;
    }
    // Renders one block and returns its samples.
    QList<double> render(uint64_t frames, AudioEngine *engine = nullptr)
    {
        // Without an engine, a local one gets a freshly built plan. With one, its existing plan is
        // reused, which lets blockSizes render different frame counts through the same nodes.
        AudioEngine local;
        AudioEngine &e = engine ? *engine : local;
        if (!engine) {
            RenderPlanBuilder builder(graph);
            e.setPlan(builder.build());
        }
        AudioBuffer output(frames);
        AudioContext context;
        e.process(context, output);
        return QList<double>(output.data, output.data + output.sampleCount);
    }
};

bool allEqual(const QList<double> &samples, double v)
{
    for (double s : samples)
        if (qAbs(s - v) > 1e-12)
            return false;
    // An empty list counts as a mismatch, so a render that yields no samples fails the check.
    return !samples.isEmpty();
}

} // namespace

class TestRenderPlan : public QObject {
    Q_OBJECT
private slots:
    void chain();
    void twoSourcesSum();
    void fanOutRendersEachBranchFromItsSource();
    void lateSourceStillMixed();
    void unconnectedOutputsAreAveraged();
    void emptyAndNullPlans();
    void blockSizes();
    void nodeWithoutAudioNodeDoesNotStopThePlan();
};

void TestRenderPlan::chain()
{
    Fixture f;
    f.add("A", source(2));
    f.add("B", effect([](double x) { return x * 3; }));
    f.add("Out", out());
    f.link("A", "B");
    f.link("B", "Out");
    // A writes 2 into B1, B triples it to 6, and Out passes it through, giving 6.
    QCOMPARE(f.steps(), QStringList({"CLEAR B1", "PROCESS B1 WITH A", "PROCESS B1 WITH B", "PROCESS B1 WITH Out"}));
    QVERIFY(allEqual(f.render(64), 6.0));
}

void TestRenderPlan::twoSourcesSum()
{
    Fixture f;
    f.add("A", source(1));
    f.add("C", source(4));
    f.add("Out", out());
    f.link("A", "Out");
    f.link("C", "Out");
    QStringList log;
    // Each source gets its own buffer, and B2 is mixed into B1 before Out runs: 1 + 4 = 5.
    QCOMPARE(f.steps(&log), QStringList({"CLEAR B1", "PROCESS B1 WITH A", "CLEAR B2", "PROCESS B2 WITH C",
                                         "MIX B2 INTO B1", "PROCESS B1 WITH Out"}));
    QVERIFY(log.first() == "Starting build" && log.last() == "Build done");
    QVERIFY(log.contains("Queuing 'A' as initial"));
    QVERIFY(log.contains("Buffer B2 created for node 'C'"));
    QVERIFY(allEqual(f.render(128), 5.0));
}

void TestRenderPlan::fanOutRendersEachBranchFromItsSource()
{
    // A=1 feeds F1 (x2) and F2 (+10); both reach Out: 2 + 11.
    Fixture f;
    f.add("A", source(1));
    f.add("F1", effect([](double x) { return x * 2; }));
    f.add("F2", effect([](double x) { return x + 10; }));
    f.add("Out", out());
    f.link("A", "F1");
    f.link("A", "F2");
    f.link("F1", "Out");
    f.link("F2", "Out");
    QStringList log;
    const QStringList steps = f.steps(&log);
    // A's buffer is copied so F2 starts from A's 1 rather than F1's result: F1 gives 2, F2 gives
    // 11, and their sum is 13.
    QVERIFY(steps.contains("COPY B1 INTO B2"));
    QVERIFY(log.contains("Buffer B2 created for branching output node 'F2'"));
    QVERIFY(allEqual(f.render(256), 13.0));
}

void TestRenderPlan::lateSourceStillMixed()
{
    // Osc(1) -> Out and Noise(5) -> Filter(x1) -> Out, with Out listed before the second branch.
    Fixture f;
    f.add("Osc", source(1));
    f.add("Out", out());
    f.add("Filter", effect([](double x) { return x; }));
    f.add("Noise", source(5));
    f.link("Osc", "Out");
    f.link("Filter", "Out");
    f.link("Noise", "Filter");
    // Out is added before the Filter branch, yet Noise still reaches it: 1 + 5 = 6.
    QVERIFY(allEqual(f.render(100), 6.0));

    // Every node renders exactly once per block.
    for (const auto &n : f.graph.nodes)
        QCOMPARE(std::static_pointer_cast<StubNode>(n->audioNode)->calls, 1);
}

void TestRenderPlan::unconnectedOutputsAreAveraged()
{
    Fixture f;
    f.add("O1", out());
    f.add("O2", out());
    f.add("S1", source(1));
    f.add("S3", source(3));
    f.add("Loose", source(100)); // not an output: not heard
    f.link("S1", "O1");
    f.link("S3", "O2");
    QStringList log;
    f.steps(&log);
    QVERIFY(log.contains("Node 'Loose' was terminal"));
    // O1 hears 1 and O2 hears 3, which average to 2; Loose's 100 is left out.
    QVERIFY(allEqual(f.render(32), 2.0));
}

void TestRenderPlan::emptyAndNullPlans()
{
    Fixture f;
    QVERIFY(f.steps().isEmpty());
    // An empty graph yields an empty plan and a block of zeros.
    QVERIFY(allEqual(f.render(16), 0.0));

    AudioEngine engine;
    QCOMPARE(engine.setPlan(nullptr), 1u);
    AudioBuffer output(8);
    std::fill(output.data, output.data + 8, 7.0);
    AudioContext context;
    engine.process(context, output);
    QCOMPARE(output.data[7], 7.0); // a null plan leaves the output as it was
}

void TestRenderPlan::blockSizes()
{
    Fixture f;
    auto a = source(1);
    auto b = effect([](double x) { return x + 1; });
    auto o = out();
    f.add("A", a);
    f.add("B", b);
    f.add("Out", o);
    f.link("A", "B");
    f.link("B", "Out");
    AudioEngine engine;
    RenderPlanBuilder builder(f.graph);
    engine.setPlan(builder.build());
    // The same engine renders 1024, 512 and 2048 frames; the first and last nodes see each size in
    // turn, and 1 + 1 = 2 throughout.
    for (uint64_t frames : {1024u, 512u, 2048u}) {
        const QList<double> samples = f.render(frames, &engine);
        QCOMPARE(uint64_t(samples.size()), frames);
        QVERIFY(allEqual(samples, 2.0));
        QCOMPARE(a->lastFrames, frames);
        QCOMPARE(o->lastFrames, frames);
    }
}

void TestRenderPlan::nodeWithoutAudioNodeDoesNotStopThePlan()
{
    Fixture f;
    f.add("A", source(3));
    f.add("Broken", nullptr);
    f.add("Out", out());
    f.link("A", "Broken");
    f.link("Broken", "Out");
    // The node with no AudioNode is passed over, and A's 3 still reaches Out.
    QVERIFY(allEqual(f.render(10), 3.0));
}

VANTOR_TEST_GUILESS_MAIN(TestRenderPlan)
#include "tst_renderplan.moc"
