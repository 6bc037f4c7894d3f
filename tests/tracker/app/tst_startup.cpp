// Starts the kelt program as a user does, in a fresh working directory and home without a tray,
// and drives it from inside through the test's generic plugin (driver/): first start on the
// offscreen platform and on a private X display, and a song file opened and played into a null
// sink of the test audio server.

#include "common/AudioServer.h"
#include "common/PrivateDisplay.h"
#include "common/ProgramRun.h"
#include "common/SignalAnalysis.h"
#include "common/TestMain.h"

#include "tracker/engine/song/Graph.h"
#include "tracker/engine/song/Node.h"
#include "tracker/engine/song/Pattern.h"
#include "tracker/engine/song/Row.h"
#include "tracker/engine/song/Song.h"
#include "tracker/engine/song/SongFile.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

#include <cmath>

using namespace vantor::test;

namespace {

const QString trayText = QStringLiteral("System tray not available. Some features may be limited.");

// The plugin's report: "key=value" lines, the last value of a key wins.
QHash<QString, QString> readReport(const QString &path)
{
    QHash<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return values;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const int at = line.indexOf('=');
        if (at > 0)
            values.insert(QString::fromUtf8(line.left(at)), QString::fromUtf8(line.mid(at + 1)));
    }
    return values;
}

QString reportText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("(no report)");
}

} // namespace

class TestKeltStartup : public QObject {
    Q_OBJECT

    PrivateDisplay display;

    // Starts kelt with the driver plugin reading its steps from the working directory.
    bool start(ProgramRun &run, const QMap<QString, QString> &steps, const QString &x = QString())
    {
        {
            QSettings driver(run.filePath(QStringLiteral("driver.ini")), QSettings::IniFormat);
            for (auto it = steps.cbegin(); it != steps.cend(); ++it)
                driver.setValue(it.key(), it.value());
        }
        run.environment().insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(KELT_PLUGIN_PATH));
        return run.start(QStringLiteral(KELT_BINARY),
                         {QStringLiteral("-plugin"), QStringLiteral("keltdriver:") + run.workPath()}, x);
    }

    static QString reportPath(const ProgramRun &run) { return run.filePath(QStringLiteral("report.txt")); }

private slots:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(QStringLiteral(KELT_BINARY)), KELT_BINARY);
        QVERIFY2(QFile::exists(QStringLiteral(KELT_PLUGIN_PATH "/generic")), KELT_PLUGIN_PATH);
        QVERIFY2(display.start(QSize(1920, 1080)), "no private X display could be started (Xvfb)");
    }
    void cleanupTestCase() { display.stop(); }

    void firstStart_data()
    {
        QTest::addColumn<bool>("x");
        QTest::newRow("offscreen") << false;
        QTest::newRow("X display") << true;
    }

    // No Kelt.ini and no tray: the window shows beside the tray warning; x-ray on, help open,
    // close and "&Discard" end the program, and the x-ray switch is stored.
    void firstStart()
    {
        QFETCH(bool, x);
        ProgramRun run;
        QVERIFY(run.isValid());
        QMap<QString, QString> steps{{QStringLiteral("scenario"), QStringLiteral("first")}};
        const QString shot = run.filePath(QStringLiteral("kelt.png"));
        if (x) {
            steps.insert(QStringLiteral("screenshot"), shot);
            steps.insert(QStringLiteral("waitForGo"), QStringLiteral("true"));
        }
        QElapsedTimer clock;
        clock.start();
        QVERIFY(start(run, steps, x ? display.name() : QString()));

        if (x) {
            // Seen from outside: the main window and the warning box are both on the display.
            const unsigned long window = display.waitForWindow(QStringLiteral("Vantor Kelt"), 60000);
            QVERIFY2(window, run.errors().constData());
            QVERIFY2(display.waitForWindow(QStringLiteral("System Tray"), 60000), run.errors().constData());
            QFile go(run.filePath(QStringLiteral("go")));
            QVERIFY(go.open(QIODevice::WriteOnly));
        }
        const bool clean = run.finishedCleanly(120000);
        const qint64 runMs = clock.elapsed();
        const QString text = reportText(reportPath(run));
        QVERIFY2(clean, qPrintable(text + QString::fromUtf8(run.errors())));
        QVERIFY2(run.resourceWarnings().isEmpty(), run.resourceWarnings().constData());
        const QHash<QString, QString> report = readReport(reportPath(run));
        QVERIFY2(!report.contains(QStringLiteral("fail")), qPrintable(text));
        QCOMPARE(report.value(QStringLiteral("windowClass")), QStringLiteral("Kelt"));
        QCOMPARE(report.value(QStringLiteral("applicationName")), QStringLiteral("Kelt"));
        QCOMPARE(report.value(QStringLiteral("style")), QStringLiteral("TarnStyle"));
        QCOMPARE(report.value(QStringLiteral("trayWarning")), trayText);
        QCOMPARE(report.value(QStringLiteral("trayWarningModal")), QStringLiteral("0"));
        QCOMPARE(report.value(QStringLiteral("activeModal")), QString());
        QCOMPARE(report.value(QStringLiteral("xRay")), QStringLiteral("1"));
        QCOMPARE(report.value(QStringLiteral("help")), QStringLiteral("1"));
        // The start-up song nobody touched closes without a question.
        QCOMPARE(report.value(QStringLiteral("questions")), QString());
        QCOMPARE(report.value(QStringLiteral("closed")), QStringLiteral("1"));
        const QByteArray errors = run.errors();
        QVERIFY2(errors.contains("Style: TarnStyle"), errors.constData());
        QVERIFY2(errors.contains("System Tray: " + trayText.toUtf8()), errors.constData());

        QFile ini(run.filePath(QStringLiteral("Kelt.ini")));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QVERIFY2(ini.readAll().contains("kelt_x_ray_mode=true"), "x-ray not stored");
        QVERIFY(!QFile::exists(QDir(run.home()).filePath(QStringLiteral(".config/Vantor/Kelt.conf"))));

        if (x) {
            // The grab shows the window drawn, not an empty screen.
            const QImage image(shot);
            QCOMPARE(image.size(), QSize(1920, 1080));
            QSet<QRgb> colours;
            for (int y = 0; y < image.height(); y += 8)
                for (int x = 0; x < image.width(); x += 8)
                    colours.insert(image.pixel(x, y));
            QVERIFY2(colours.size() > 20, qPrintable(QString::number(colours.size())));
            const QString keep = qEnvironmentVariable("VANTOR_KELT_SCREENSHOT");
            if (!keep.isEmpty()) {
                QFile::remove(keep);
                QVERIFY(QFile::copy(shot, keep));
            }
        }
        qInfo("window shown after %s ms, closed %lld ms after the close, whole run %lld ms",
              qPrintable(report.value(QStringLiteral("shownMs"))),
              runMs - report.value(QStringLiteral("closeMs")).toLongLong(), runMs);
    }

    // Kelt.ini names a null sink; a song file (an oscillator into the output, a note in row 0)
    // is opened with Ctrl+O and the typed path and played with F5: the sink plays the note.
    void playsSongFile()
    {
        VANTOR_REQUIRE_AUDIO_SERVER();
        ScopedNullSink sink(QStringLiteral("kelt_startup"));
        QVERIFY(sink.load());
        QVERIFY(!sink.waitForDevice().isNull());

        ProgramRun run;
        QVERIFY(run.isValid());
        const QString songPath = run.filePath(QStringLiteral("Tone.kelt"));
        const double frequency = 440.0; // note 69
        {
            auto song = Song::createDefault(16);
            const auto output = song->graph()->nodes().first();
            auto osc = std::make_shared<kelt::Node>(song, QStringLiteral("Osc"), QStringLiteral("Osc"), QPointF(100, 40));
            song->graph()->addNode(osc);
            QVERIFY(song->graph()->connect(osc, output).ok);
            auto pattern = std::make_shared<Pattern>(QStringLiteral("00"), osc, 16);
            pattern->setRow(0, std::make_shared<Row>(Row{0, 69, 200}));
            osc->addPattern(pattern);
            QVERIFY(saveSong(song, songPath));
        }
        {
            QSettings ini(run.filePath(QStringLiteral("Kelt.ini")), QSettings::IniFormat);
            ini.setValue(QStringLiteral("kelt_output_device"), sink.description());
        }

        MonitorRecorder recorder(sink.name(), 44100, 2);
        QVERIFY(recorder.start());
        QVERIFY(start(run, {{QStringLiteral("scenario"), QStringLiteral("play")}, {QStringLiteral("song"), songPath}}));
        const auto report = [&run] { return readReport(reportPath(run)); };
        QVERIFY2(QTest::qWaitFor([&] {
                     return report().contains(QStringLiteral("playing")) || report().contains(QStringLiteral("fail"))
                            || run.process().state() == QProcess::NotRunning;
                 }, 120000),
                 qPrintable(reportText(reportPath(run)) + QString::fromUtf8(run.errors())));
        QVERIFY2(report().contains(QStringLiteral("playing")),
                 qPrintable(reportText(reportPath(run)) + QString::fromUtf8(run.errors())));

        // The note in the sink: judged on the take's best quarter second, its component far
        // above what the other frequencies hold.
        const int window = 44100 / 4;
        double tone = 0.0;
        double other = 0.0;
        (void)QTest::qWaitFor(
            [&] {
                recorder.drain();
                const QVector<float> &samples = recorder.samples();
                const int from = strongestToneWindow(samples, 2, 0, window, 44100 / 40, frequency, 44100);
                if (from < 0)
                    return false;
                tone = toneAmplitude(samples, 2, 0, from, window, frequency, 44100);
                other = std::max(toneAmplitude(samples, 2, 0, from, window, frequency * 1.5, 44100),
                                 toneAmplitude(samples, 2, 0, from, window, 1000.0, 44100));
                return tone > 0.05 && tone > 20 * other;
            },
            60000);
        QFile(run.filePath(QStringLiteral("close"))).open(QIODevice::WriteOnly);
        recorder.stop();
        QVERIFY2(tone > 0.05 && tone > 20 * other, qPrintable(QStringLiteral("%1 %2").arg(tone).arg(other)));

        QVERIFY2(run.finishedCleanly(120000), qPrintable(reportText(reportPath(run)) + QString::fromUtf8(run.errors())));
        QVERIFY2(run.resourceWarnings().isEmpty(), run.resourceWarnings().constData());
        const QHash<QString, QString> values = report();
        QVERIFY2(!values.contains(QStringLiteral("fail")), qPrintable(reportText(reportPath(run))));
        QCOMPARE(values.value(QStringLiteral("openDialogs")), QStringLiteral("Open File"));
        // Closing asks nothing: the opened song is unchanged.
        QCOMPARE(values.value(QStringLiteral("questions")), QString());
        QCOMPARE(values.value(QStringLiteral("closed")), QStringLiteral("1"));
        QSettings ini(run.filePath(QStringLiteral("Kelt.ini")), QSettings::IniFormat);
        QCOMPARE(ini.value(QStringLiteral("kelt_last_file_dir")).toString(), songPath);
        QCOMPARE(ini.value(QStringLiteral("kelt_output_device")).toString(), sink.description());
        qInfo("tone %.3f, strongest other component %.5f", tone, other);
    }
};

VANTOR_TEST_MAIN(TestKeltStartup)

#include "tst_startup.moc"
