// Questions to the sound server come back within their deadline, also when the server stopped
// answering (SIGSTOP), and are answered again once it runs on.

#include "common/AudioServer.h"
#include "common/TestMain.h"
#include "media/SoundServer.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QtTest>

#include <functional>
#include <signal.h>
#include <thread>
#include <vector>

using media::devices::SoundServer;
using namespace vantor::test;

namespace {

// One question: true when its answer says "unknown" (what a server that does not answer gives).
using Question = std::function<bool(int timeoutMs)>;

// Room for a loaded machine between the deadline and the moment the caller runs again.
constexpr int kMarginMs = 5000;

} // namespace

Q_DECLARE_METATYPE(Question)

class TestServerDeadline : public QObject {
    Q_OBJECT

    // Stopped and resumed here: a server of the test's own.
    ScopedAudioServer server;

    void questions()
    {
        QTest::addColumn<Question>("question");
        QTest::newRow("default sink") << Question([](int ms) { return SoundServer::defaultSinkName(ms).isEmpty(); });
        QTest::newRow("default source")
            << Question([](int ms) { return SoundServer::defaultSourceName(ms).isEmpty(); });
        QTest::newRow("sink presence") << Question([](int ms) { return !SoundServer::lacksSink("vantor_nothing", ms); });
        QTest::newRow("source presence")
            << Question([](int ms) { return !SoundServer::lacksSource("vantor_nothing", ms); });
        QTest::newRow("sink latency") << Question([](int ms) { return SoundServer::sinkLatencyUs("vantor_out", ms) < 0; });
        QTest::newRow("source latency")
            << Question([](int ms) { return SoundServer::sourceLatencyUs("vantor_pipe", ms) < 0; });
    }

    bool stopServer() { return server.pid() > 0 && ::kill(pid_t(server.pid()), SIGSTOP) == 0; }
    void resumeServer()
    {
        if (server.pid() > 0)
            ::kill(pid_t(server.pid()), SIGCONT);
    }

private slots:
    void initTestCase()
    {
        VANTOR_REQUIRE_AUDIO_SERVER();
        QVERIFY(server.start());
        QVERIFY(server.pid() > 0);
    }

    void answersARunningServer_data() { questions(); }
    void answersARunningServer()
    {
        QFETCH(Question, question);
        // Each question has a real answer here, so "unknown" below comes from the stop alone.
        QVERIFY(QTest::qWaitFor([&] { return !question(5000); }, 60000));
    }

    void stoppedServerHoldsNoCaller_data() { questions(); }
    void stoppedServerHoldsNoCaller()
    {
        QFETCH(Question, question);
        QVERIFY(stopServer());
        auto resume = qScopeGuard([this] { resumeServer(); });
        // Several callers at once, as the device threads and the latency thread of a program are.
        constexpr int deadlineMs = 500;
        constexpr int callers = 6;
        std::vector<qint64> took(callers, -1);
        std::vector<int> unknown(callers, 0);
        std::vector<std::thread> threads;
        for (int i = 0; i < callers; ++i) {
            threads.emplace_back([&, i] {
                QElapsedTimer clock;
                clock.start();
                unknown[size_t(i)] = question(deadlineMs) ? 1 : 0;
                took[size_t(i)] = clock.elapsed();
            });
        }
        for (std::thread &thread : threads)
            thread.join();
        for (int i = 0; i < callers; ++i) {
            QVERIFY2(took[size_t(i)] >= 0 && took[size_t(i)] < deadlineMs + kMarginMs,
                     qPrintable(QStringLiteral("a call took %1 ms").arg(took[size_t(i)])));
            QVERIFY(unknown[size_t(i)]);
        }
        resume.dismiss();
        resumeServer();
        // And the server is asked again once it runs on.
        QVERIFY(QTest::qWaitFor([&] { return !question(5000); }, 60000));
    }
};

VANTOR_TEST_GUILESS_MAIN(TestServerDeadline)
#include "tst_serverdeadline_audio.moc"
