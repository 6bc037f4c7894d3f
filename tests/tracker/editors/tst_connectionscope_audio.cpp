// The connection scope while the song plays into a null sink of the test audio server.
#include "common/AudioServer.h"
#include "common/TestMain.h"
#include "appkit/UnifiedAudioScope.h"
#include "media/DeviceManager.h"
#include "media/DeviceSubgraph.h"
#include "tracker/editors/ConnectionScope.h"
#include "tracker/engine/player/KeltPlayer.h"
#include "tracker/engine/processors/Processor.h"
#include "tracker/engine/processors/ScopeProcessor.h"
#include "tracker/engine/song/Graph.h"
#include "tracker/engine/song/Node.h"
#include "tracker/engine/song/Sequencer.h"
#include "tracker/engine/song/Song.h"

#include <QtTest>
#include <cmath>
#include <vector>

using namespace vantor::test;

class TestConnectionScopeAudio : public QObject {
    Q_OBJECT
private slots:
    void scopeFollowsThePlayingSong();
};

// Plays a saw into the sink through the real player. It passes once the scope window has taken ten
// new blocks and drained a sample above 0.01 in magnitude, all within 30 s.
void TestConnectionScopeAudio::scopeFollowsThePlayingSong()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    // A 44100 Hz stereo float sink; load() fails the test when the server cannot create it.
    ScopedNullSink sink(QStringLiteral("scope"), 44100, 2, QStringLiteral("float32le"));
    QVERIFY(sink.load());
    const QAudioDevice device = sink.waitForDevice();
    QVERIFY(!device.isNull());
    // The player finds outputs through the device manager, so the sink must be listed there first;
    // this waits up to 10 s for it.
    QTRY_VERIFY_WITH_TIMEOUT(!media::devices::DeviceManager::instance()
                                  ->findAudioOutput(QString::fromLatin1(device.id()))
                                  .isNull(), 10000);

    auto song = Song::createDefault(16);
    std::shared_ptr<kelt::Node> output = song->graph()->nodes().first();
    auto saw = std::make_shared<kelt::Node>(song, QStringLiteral("Lead"), QStringLiteral("Saw"), QPointF(100, 100));
    song->graph()->addNode(saw);
    QVERIFY(song->graph()->connect(saw, output).ok);
    saw->processor()->setNodeValue(0, 57);
    Position &position = song->sequencer()->position;
    // The end is set 2^40 samples out, about 2.5e7 s at 44100 Hz, so the sequence cannot end while
    // the test waits.
    position.sequenceEnd.sample = qint64(1) << 40;
    position.playing = true;

    KeltPlayer player;
    player.verbose = false;
    player.onOutputChanged(device.description());
    // The output is set up on its own thread: wait for the answer.
    QTRY_COMPARE_WITH_TIMEOUT(player.deviceSubgraph->device().id(), device.id(), 20000);
    player.setSong(song);

    ConnectionScope scope;
    scope.setConnection(song->graph()->connections.first());
    ScopeProcessor *tap = dynamic_cast<ScopeProcessor *>(scope.scopeNode->processor().get());
    QVERIFY(tap);
    // The test drains channel 0's ring itself, taking the place of the widget's painting.
    ScopeSampleRing &ring = *scope.ui.widgetScope->channels().at(0).ring;

    player.setRunning(true);
    // Drain what the window pushes, as its own drawing would, and count the blocks it took.
    std::vector<float> taken(size_t(ScopeSampleRing::defaultCapacity));
    quint64 seenBlock = 0;
    int newBlocks = 0;
    double peak = 0.0;
    // Each call counts at most one new block, however far lastBlock jumped, so at least ten calls
    // must see it advance.
    auto progress = [&] {
        const int n = ring.drain(taken.data(), int(taken.size()));
        for (int i = 0; i < n; ++i)
            peak = std::max(peak, double(std::abs(taken[size_t(i)])));
        if (scope.lastBlock > seenBlock) {
            seenBlock = scope.lastBlock;
            ++newBlocks;
        }
        return newBlocks >= 10 && peak > 0.01;
    };
    QTRY_VERIFY_WITH_TIMEOUT(progress(), 30000);
    // The play position moved, so the player advanced the song and not only the scope.
    QVERIFY(position.playPos.sample > 0);
    player.setRunning(false);
}

VANTOR_TEST_MAIN(TestConnectionScopeAudio)
#include "tst_connectionscope_audio.moc"
