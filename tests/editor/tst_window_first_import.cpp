#include "WindowTestTools.h"
#include "common/EventLoopProbe.h"
#include "editor/AudioImporter.h"
#include "editor/PeldResources.h"
#include "media/ProcessExit.h"

#include <QLabel>
#include <QProgressBar>
#include <QSettings>
#include <QTemporaryDir>

#include <cmath>

using namespace windowtest;

namespace {

constexpr int rate = 44100;

// Pixels of the image in the palette's text colour or near it: the strokes of drawn text.
int textPixels(const QImage &image, const QPalette &palette)
{
    const QColor text = palette.color(QPalette::WindowText);
    const QColor back = palette.color(QPalette::Window);
    const int contrast = std::abs(qGray(text.rgb()) - qGray(back.rgb()));
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) > 0 && std::abs(qGray(p) - qGray(text.rgb())) * 4 < contrast)
                ++count;
        }
    return count;
}

// A private media registry, made afresh by this process: its first decoder loads the backend
// as on a system that never ran one.
QTemporaryDir *freshRegistry = nullptr;

} // namespace

// The first import of a process waits for the media backend to load: the window goes on meanwhile
// and shows the import as pending.
class TestWindowFirstImport : public QObject {
    Q_OBJECT

private:
    QTemporaryDir work;

private slots:
    void initTestCase()
    {
        QVERIFY(work.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, work.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, work.path());
        QVERIFY(QDir::setCurrent(work.path()));
    }

    void firstImportKeepsTheWindowLive()
    {
        QVERIFY2(!AudioImporter::isDecoderReady(), "another test of this process loaded the media backend");
        QList<qint16> pcm;
        for (int i = 0; i < rate / 2; ++i) {
            const qint16 v = qint16(std::lround(12000.0 * std::sin(2.0 * M_PI * 440.0 * i / rate)));
            pcm << v << v;
        }
        QVERIFY(writeWav(QDir(work.path()).filePath("tone.wav"), pcm, 2, rate));
        auto window = showWindow(true);
        QVERIFY(window);
        QProgressBar *bar = window->importProgressBar();

        // From the dialog's answer until the track is in place: the window's longest gap, and
        // whether the bar ran busy while the backend loaded.
        EventLoopProbe probe;
        QElapsedTimer took;
        bool pendingShown = false;
        QString pendingText;
        QTimer watch;
        watch.setInterval(0);
        // A busy bar draws no text of its own: what the user reads is the label beside it, in
        // view in the toolbar and with its text drawn.
        QLabel *label = window->importWaitLabel();
        connect(&watch, &QTimer::timeout, this, [&] {
            if (!bar->isVisible() || bar->maximum() != 0)
                return;
            pendingShown = true;
            if (pendingText.isEmpty() && label->isVisible() && !label->visibleRegion().isEmpty()
                && textPixels(label->grab().toImage(), label->palette()) > 0)
                pendingText = label->text();
        });
        watch.start();
        auto answer = answerFileDialog(work.path(), QStringLiteral("tone.wav"), nullptr, [&] {
            probe.reset();
            took.start();
        });
        pressKey(*window, Qt::Key_O, Qt::ControlModifier);
        QVERIFY(answer->answered());
        QTRY_VERIFY_WITH_TIMEOUT(window->currentProject()->tracks.size() == 1, 60000);
        const qint64 gap = probe.longestGapMs();
        const qint64 ms = took.elapsed();
        watch.stop();

        qInfo("first import took %lld ms, the window's longest gap %lld ms", ms, gap);
        QVERIFY(AudioImporter::isDecoderReady());
        QCOMPARE(window->currentProject()->tracks.first()->length(), qint64(rate / 2));
        QVERIFY2(pendingShown, "the bar never showed the import waiting for the decoder");
        QVERIFY2(pendingText.startsWith(QStringLiteral("Starting the audio decoder for"))
                     && pendingText.contains(QStringLiteral("tone.wav")),
                 qPrintable("drawn beside the busy bar: \"" + pendingText + "\""));
        QCOMPARE(bar->maximum(), 100);
        QVERIFY(!label->isVisible());
        // Loading the backend takes most of a first import: a window that waited for it would
        // show a gap of most of the import. Generous for a loaded machine, whose gaps come and go.
        QVERIFY2(gap < std::max<qint64>(250, ms / 2),
                 qPrintable(QString("the window stood still for %1 ms of a %2 ms import").arg(gap).arg(ms)));
    }
};

int main(int argc, char **argv)
{
    // Point the audio client at no server: nothing plays here.
    qputenv("PULSE_SERVER", "unix:/nonexistent/vantor-no-audio");
    freshRegistry = new QTemporaryDir;
    if (freshRegistry->isValid())
        qputenv("GST_REGISTRY", QDir(freshRegistry->path()).filePath(QStringLiteral("registry.bin")).toLocal8Bit());
    QApplication app(argc, argv);
    registerPeldResources();
    int rc = 0;
    {
        TestWindowFirstImport test;
        rc = QTest::qExec(&test, argc, argv);
    }
    freshRegistry->remove();
    media::exitProcess(rc);
}

#include "tst_window_first_import.moc"
