/*
 * Drives the kelt program from inside for the start-up test, reading its steps from driver.ini in
 * the given folder and writing what it sees as "key=value" lines to report.txt there. The
 * constructor only opens the report and schedules run on the event loop; run waits for the main
 * window, reports facts about it, optionally takes a screenshot and waits for a "go" file, then
 * dispatches to one scenario. Each scenario ends through closeWindow, and every failure goes
 * through fail, which reports it and makes the event loop exit with 3.
 */
#include "KeltDriver.h"

#include "common/ModalKeys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QSet>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <QtTest>

namespace {

// Waits long: the machine may be loaded by parallel builds.
constexpr int kDeadlineMs = 60000;

// Matches the exact title among visible top-level widgets only, so hidden dialogs with the same
// title are skipped; returns the first match or null.
QWidget *visibleTopLevel(const QString &title)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == title)
            return w;
    return nullptr;
}

} // namespace

KeltDriver::KeltDriver(const QString &folder)
    : folder(folder), steps(QDir(folder).filePath(QStringLiteral("driver.ini")), QSettings::IniFormat),
      out(QDir(folder).filePath(QStringLiteral("report.txt")))
{
    // Started first, so shownMs, playing, closeMs and done all count from the plugin's creation.
    clock.start();
    // Truncated, so no line from an earlier run is left; "loaded" then shows the test that the
    // plugin was created even if nothing else follows.
    out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text);
    report(QStringLiteral("loaded"), QStringLiteral("1"));
    // The application object is still being built: start once its event loop runs.
    QTimer::singleShot(0, this, &KeltDriver::run);
}

void KeltDriver::report(const QString &key, const QString &value)
{
    // Flushed after every line, so the test can read the report while the program still runs, and
    // nothing is lost when it exits.
    out.write((key + QLatin1Char('=') + value + QLatin1Char('\n')).toUtf8());
    out.flush();
}

// Returns false so that callers can write "return fail(...)" and run can take it as a scenario's
// result.
bool KeltDriver::fail(const QString &what)
{
    report(QStringLiteral("fail"), what);
    // Ends the program without a question: the test sees the failure in the report.
    for (QWidget *w : QApplication::topLevelWidgets())
        w->hide();
    QCoreApplication::exit(3);
    return false;
}

// Grabs the whole screen, not one window.
void KeltDriver::screenshot(const QString &path)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Grabs until the windows are drawn: more than a handful of colours on the screen.
    QImage shot;
    const bool drawn = QTest::qWaitFor(
        [&] {
            shot = screen->grabWindow(0).toImage();
            QSet<QRgb> colours;
            // Samples every 8th pixel both ways: on a 1920x1080 screen that is 240 by 135, 32400
            // samples, of which more than 20 distinct colours count as drawn.
            for (int y = 0; y < shot.height(); y += 8)
                for (int x = 0; x < shot.width(); x += 8)
                    colours.insert(shot.pixel(x, y));
            return colours.size() > 20;
        },
        kDeadlineMs);
    report(QStringLiteral("screenshotDrawn"), drawn ? QStringLiteral("1") : QStringLiteral("0"));
    // The last grab is saved even when the screen never counted as drawn; screenshotDrawn tells
    // the two apart.
    report(QStringLiteral("screenshot"), shot.save(path, "PNG") ? path : QStringLiteral("failed"));
}

void KeltDriver::run()
{
    QWidget *window = nullptr;
    if (!QTest::qWaitFor([&] { return (window = visibleTopLevel(QStringLiteral("Vantor Kelt"))) != nullptr; },
                         kDeadlineMs)) {
        fail(QStringLiteral("no main window"));
        return;
    }
    report(QStringLiteral("shownMs"), QString::number(clock.elapsed()));
    report(QStringLiteral("windowClass"), QString::fromLatin1(window->metaObject()->className()));
    report(QStringLiteral("applicationName"), QCoreApplication::applicationName());
    report(QStringLiteral("style"), QString::fromLatin1(QApplication::style()->metaObject()->className()));
    // The tray warning stands beside the window and blocks nothing.
    auto *tray = qobject_cast<QMessageBox *>(visibleTopLevel(QStringLiteral("System Tray")));
    // Empty text when no tray box is shown.
    report(QStringLiteral("trayWarning"), tray ? tray->text() : QString());
    report(QStringLiteral("trayWarningModal"), tray && tray->isModal() ? QStringLiteral("1") : QStringLiteral("0"));
    report(QStringLiteral("activeModal"), QApplication::activeModalWidget()
                                              ? QApplication::activeModalWidget()->windowTitle()
                                              : QString());

    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window, kDeadlineMs)) {
        fail(QStringLiteral("main window not active"));
        return;
    }
    const QString shot = steps.value(QStringLiteral("screenshot")).toString();
    if (!shot.isEmpty())
        screenshot(shot);

    // The "go" file is awaited for up to 2 × 60 s = 120 s.
    if (steps.value(QStringLiteral("waitForGo")).toBool()) {
        // The test looks at the display from outside first.
        const QString go = QDir(folder).filePath(QStringLiteral("go"));
        if (!QTest::qWaitFor([&] { return QFile::exists(go); }, 2 * kDeadlineMs)) {
            fail(QStringLiteral("the test never said go"));
            return;
        }
    }

    // A missing or unknown scenario fails the run.
    const QString scenario = steps.value(QStringLiteral("scenario")).toString();
    bool ok = false;
    if (scenario == QStringLiteral("first"))
        ok = runFirstStart(window);
    else if (scenario == QStringLiteral("play"))
        ok = runPlaySong(window);
    else
        ok = fail(QStringLiteral("unknown scenario ") + scenario);
    // "done" is written only on success; a failing scenario has already reported "fail" and asked
    // the loop to exit.
    if (ok)
        report(QStringLiteral("done"), QString::number(clock.elapsed()));
}

// Finds the x-ray button by object name, clicks it, reports whether it is checked, opens help with
// F1, and closes the main window answering its question with Alt+D.
bool KeltDriver::runFirstStart(QWidget *window)
{
    auto *xRay = window->findChild<QAbstractButton *>(QStringLiteral("toggleButtonXRay"));
    if (!xRay)
        return fail(QStringLiteral("no x-ray button"));
    QTest::mouseClick(xRay, Qt::LeftButton);
    report(QStringLiteral("xRay"), xRay->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));

    QTest::keyClick(window, Qt::Key_F1);
    QWidget *help = nullptr;
    if (!QTest::qWaitFor([&] { return (help = visibleTopLevel(QStringLiteral("Keyboard Shortcuts"))) != nullptr; },
                         kDeadlineMs))
        return fail(QStringLiteral("no help window"));
    report(QStringLiteral("help"), QStringLiteral("1"));
    return closeWindow(window, Qt::Key_D);
}

bool KeltDriver::runPlaySong(QWidget *window)
{
    const QString song = steps.value(QStringLiteral("song")).toString();
    {
        // The untouched start-up song asks nothing: the file dialog comes first; type the path.
        ModalKeys keys;
        keys.type(song);
        QTest::keyClick(window, Qt::Key_O, Qt::ControlModifier);
        if (!QTest::qWaitFor([&] { return keys.done() && !QApplication::activeModalWidget(); }, kDeadlineMs))
            return fail(QStringLiteral("open dialogs not answered: ") + keys.titles.join(QLatin1Char('|')));
        report(QStringLiteral("openDialogs"), keys.titles.join(QLatin1Char('|')));
    }
    // The dialogs held the activation; F5 must reach the main window.
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window, kDeadlineMs))
        return fail(QStringLiteral("main window not active after the dialogs"));
    QTest::keyClick(window, Qt::Key_F5);
    report(QStringLiteral("playing"), QString::number(clock.elapsed()));

    // The test listens to the sink, then asks for the end.
    const QString closeFile = QDir(folder).filePath(QStringLiteral("close"));
    // Up to 5 × 60 s = 300 s for the test to finish listening.
    if (!QTest::qWaitFor([&] { return QFile::exists(closeFile); }, 5 * kDeadlineMs))
        return fail(QStringLiteral("the test never asked to close"));
    return closeWindow(window, 0);
}

bool KeltDriver::closeWindow(QWidget *window, int answer)
{
    ModalKeys keys;
    QStringList questions;
    // Each question's title is collected so the report shows which questions the close raised.
    const auto seen = [&questions](QWidget *modal) { questions.append(modal->windowTitle()); };
    // An unexpected question is still answered, so that the program ends and the test sees it.
    keys.press({QKeyCombination(Qt::AltModifier, answer ? Qt::Key(answer) : Qt::Key_D)}, seen);
    report(QStringLiteral("closeMs"), QString::number(clock.elapsed()));
    // False when the window refused to close.
    const bool closed = window->close();
    report(QStringLiteral("closed"), closed ? QStringLiteral("1") : QStringLiteral("0"));
    report(QStringLiteral("questions"), questions.join(QLatin1Char('|')));
    return closed;
}
