// The editor window's file commands as a user meets them: projects read on a worker while the
// window goes on, imports chosen while one runs, where Save goes, renames cancelled with Escape
// and the save's busy text.

#include "WindowTestTools.h"

#include "common/EventLoopProbe.h"
#include "common/ShortOfRoom.h"

#include "media/ProcessExit.h"
#include "editor/Peld.h"
#include "editor/PeldResources.h"
#include "editor/ProjectFile.h"
#include "editor/TrackHeaderWidget.h"
#include "editor/TrackWidget.h"
#include "editor/Ui_Peld.h"
#include "editor/WaveformSummary.h"
#include "editor/WaveformView.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QRegularExpression>
#include <QLineEdit>
#include <QProgressBar>
#include <QSettings>
#include <QStyle>
#include <QStyleOptionProgressBar>

#include <cmath>

using namespace windowtest;

namespace {

constexpr int rate = 44100;

// A saved project of one stereo track of `seconds`, its tracks named `name`.
bool writeProject(const QString &path, double seconds, const QString &name)
{
    const PeldProjectPtr p = createProject(rate);
    const AudioTrackPtr track = p->addTrack(name, 2);
    const qint64 frames = qint64(seconds * rate);
    for (int c = 0; c < 2; ++c) {
        QList<float> &list = track->channels[c];
        list.resize(frames);
        for (qint64 i = 0; i < frames; ++i)
            list[i] = float(0.4 * std::sin(double(i) * 0.03 * (c + 1)));
    }
    return ProjectFile::writeFile(path, p);
}

bool writeToneWav(const QString &path, double seconds)
{
    QList<qint16> pcm;
    const qint64 frames = qint64(seconds * rate);
    for (qint64 i = 0; i < frames; ++i) {
        const qint16 v = qint16(std::lround(12000.0 * std::sin(2.0 * M_PI * 440.0 * double(i) / rate)));
        pcm << v << v;
    }
    return writeWav(path, pcm, 2, rate);
}

} // namespace

class TestWindowFiles : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> work;
    QByteArray previousHome;
    QTemporaryDir userSettings;
    QString folder;

    QString file(const QString &name) const { return QDir(folder).filePath(name); }

    // Chooses the file in the open dialog; returns once the command has taken it.
    bool chooseToOpen(Peld &window, const QString &name)
    {
        auto answer = answerFileDialog(folder, name);
        pressKey(window, Qt::Key_O, Qt::ControlModifier);
        return answer->answered();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(userSettings.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, userSettings.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, userSettings.path());
    }
    void init()
    {
        work = std::make_unique<QTemporaryDir>();
        QVERIFY(work->isValid());
        folder = work->path();
        QVERIFY(QDir(folder).mkpath(QStringLiteral("home")));
        QVERIFY(QDir(folder).mkpath(QStringLiteral("other")));
        previousHome = qgetenv("HOME");
        qputenv("HOME", QDir(folder).filePath(QStringLiteral("home")).toLocal8Bit());
        QVERIFY(QDir::setCurrent(folder));
    }
    void cleanup()
    {
        QDir::setCurrent(QDir::tempPath());
        qputenv("HOME", previousHome);
        work.reset();
    }

    // The file is read on a worker: the bar names it, Cancel shows, the open project stays and
    // plays on until the new one is in whole, with its waveform summaries already built.
    void openingKeepsTheProjectUntilRead()
    {
        QVERIFY(writeProject(file("long.peld"), 60.0, QStringLiteral("Long")));
        auto window = showWindow(true);
        QVERIFY(window);
        window->currentProject()->addTrack(QStringLiteral("Mine"), 2);
        window->currentProject()->unTaint(QStringLiteral("test"));
        window->rebuildTrackWidgets();
        const PeldProjectPtr before = window->currentProject();

        QVERIFY(chooseToOpen(*window, QStringLiteral("long.peld")));
        QVERIFY(window->isLoading());
        QVERIFY(window->loadProgressBar()->isVisible());
        QVERIFY2(window->loadProgressBar()->text().contains(QStringLiteral("long.peld")),
                 qPrintable(window->loadProgressBar()->text()));
        QVERIFY(window->cancelFileButton()->isVisible());
        QCOMPARE(window->currentProject(), before);
        QCOMPARE(window->rows().size(), 1);

        QTRY_VERIFY_WITH_TIMEOUT(!window->isLoading(), 60000);
        const PeldProjectPtr loaded = window->currentProject();
        QVERIFY(loaded != before);
        QCOMPARE(loaded->tracks.size(), 1);
        QCOMPARE(loaded->tracks.first()->name, QStringLiteral("Long"));
        QVERIFY(!loaded->tainted);
        QVERIFY(!window->loadProgressBar()->isVisible());
        QVERIFY(!window->cancelFileButton()->isVisible());
        QCOMPARE(window->projectFile(), file("long.peld"));
        // The rows found the summary complete: nothing is left to build on this thread.
        const auto summary = WaveformSummary::forTrack(loaded->tracks.first());
        QCOMPARE(summary->frames(), loaded->tracks.first()->length() / WaveformSummary::blockFrames
                                        * WaveformSummary::blockFrames);
        QCOMPARE(summary->channelCount(), 2);
    }

    // Cancel, New or another Open during the load: the file being read never arrives.
    void loadsThatAreReplaced_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel") << "Cancel";
        QTest::newRow("New") << "New";
        QTest::newRow("Open another") << "Open";
        QTest::newRow("Import a sound") << "Import";
    }
    void loadsThatAreReplaced()
    {
        QFETCH(QString, how);
        QVERIFY(writeProject(file("long.peld"), 120.0, QStringLiteral("Long")));
        QVERIFY(writeProject(file("short.peld"), 0.5, QStringLiteral("Short")));
        QVERIFY(writeToneWav(file("beep.wav"), 0.2));
        auto window = showWindow(true);
        QVERIFY(window);
        const PeldProjectPtr before = window->currentProject();
        QVERIFY(chooseToOpen(*window, QStringLiteral("long.peld")));
        QVERIFY(window->isLoading());

        if (how == QLatin1String("Cancel"))
            QTest::mouseClick(window->cancelFileButton(), Qt::LeftButton);
        else if (how == QLatin1String("New"))
            pressKey(*window, Qt::Key_N, Qt::ControlModifier);
        else if (how == QLatin1String("Open"))
            QVERIFY(chooseToOpen(*window, QStringLiteral("short.peld")));
        else
            QVERIFY(chooseToOpen(*window, QStringLiteral("beep.wav")));
        QTRY_VERIFY_WITH_TIMEOUT(!window->isLoading(), 60000);
        QVERIFY(!window->loadProgressBar()->isVisible());

        const PeldProjectPtr now = window->currentProject();
        QStringList names;
        for (const AudioTrackPtr &track : now->tracks)
            names << track->name;
        if (how == QLatin1String("Cancel")) {
            QCOMPARE(now, before);
            QVERIFY(names.isEmpty());
        } else if (how == QLatin1String("New")) {
            QVERIFY(now != before);
            QVERIFY(names.isEmpty());
        } else if (how == QLatin1String("Open")) {
            QCOMPARE(names, QStringList{QStringLiteral("Short")});
        } else {
            QCOMPARE(now, before);
            QCOMPARE(names, QStringList{QStringLiteral("beep")});
        }
    }

    // Work done on the open project while a file is read is asked about before it goes.
    void changesDuringTheLoadAreAsked()
    {
        QVERIFY(writeProject(file("long.peld"), 60.0, QStringLiteral("Long")));
        auto window = showWindow(true);
        QVERIFY(window);
        const PeldProjectPtr before = window->currentProject();
        BoxSeen seen;
        auto question = answerBox(QStringLiteral("&Cancel"), &seen);
        QVERIFY(chooseToOpen(*window, QStringLiteral("long.peld")));
        QVERIFY(window->isLoading());
        pressKey(*window, Qt::Key_T, Qt::ControlModifier);
        QVERIFY(before->tainted);
        QTRY_VERIFY_WITH_TIMEOUT(!window->isLoading(), 60000);
        QVERIFY(question->answered());
        QCOMPARE(seen.title, QStringLiteral("Unsaved Changes"));
        QCOMPARE(window->currentProject(), before);
        QCOMPARE(before->tracks.size(), 1);
        QVERIFY(window->projectFile().isEmpty());
    }

    // Sounds chosen while an import runs are imported after it, in the order chosen; the bar
    // says which file of how many.
    void importsChosenDuringAnImportWaitTheirTurn()
    {
        QVERIFY(writeToneWav(file("first.wav"), 60.0));
        QVERIFY(writeToneWav(file("second.wav"), 0.3));
        QVERIFY(writeToneWav(file("third.wav"), 0.3));
        auto window = showWindow(true);
        QVERIFY(window);
        QProgressBar *bar = window->importProgressBar();
        QStringList texts;
        bool chosen = false;
        std::unique_ptr<Answerer> second;
        std::unique_ptr<Answerer> third;
        connect(bar, &QProgressBar::valueChanged, this, [&](int value) {
            if (bar->isVisible() && !texts.contains(bar->text()))
                texts << bar->text();
            if (chosen || value < 1 || !bar->isVisible())
                return;
            chosen = true;
            // Two more files chosen from within the running import, as a user would.
            QTimer::singleShot(0, this, [&] {
                QVERIFY(chooseToOpen(*window, QStringLiteral("second.wav")));
                QVERIFY(chooseToOpen(*window, QStringLiteral("third.wav")));
                QCOMPARE(window->queuedImports(), QStringList({file("second.wav"), file("third.wav")}));
                texts << bar->text();
            });
        });
        QVERIFY(chooseToOpen(*window, QStringLiteral("first.wav")));
        QVERIFY(chosen);
        QVERIFY(!window->isImporting());
        QVERIFY(window->queuedImports().isEmpty());
        QStringList names;
        for (const AudioTrackPtr &track : window->currentProject()->tracks)
            names << track->name;
        QCOMPARE(names, QStringList({"first", "second", "third"}));
        const QString joined = texts.join(QLatin1Char('|'));
        QVERIFY2(joined.contains(QStringLiteral("Importing first.wav (file 1 of 3)")), qPrintable(joined));
        QVERIFY2(joined.contains(QStringLiteral("Importing second.wav (file 2 of 3)")), qPrintable(joined));
        QVERIFY2(joined.contains(QStringLiteral("Importing third.wav (file 3 of 3)")), qPrintable(joined));
        QCOMPARE(QSettings(file("Peld.ini"), QSettings::IniFormat).value(Peld::lastFileKey).toString(),
                 file("third.wav"));
    }

    // New, Open and Close during a long save are answered at once: they wait for the save, the
    // busy bar says which, the button beside it withdraws them, and the window goes on meanwhile.
    // The file comes out whole, and then the command happens.
    void commandsDuringASaveWaitForIt_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("waiting");
        QTest::addColumn<QString>("button");
        QTest::newRow("Ctrl+N") << "New" << "Saving long.peld…, then a new project" << "No New Project";
        QTest::newRow("Ctrl+O") << "Open" << "Saving long.peld…, then opening short.peld" << "Don't Open";
        QTest::newRow("close") << "Close" << "Saving long.peld…, then closing" << "Don't Close";
        QTest::newRow("Ctrl+N, then withdrawn") << "Withdrawn" << "Saving long.peld…" << "No New Project";
    }
    void commandsDuringASaveWaitForIt()
    {
        QFETCH(QString, command);
        QFETCH(QString, waiting);
        QFETCH(QString, button);
        QVERIFY(writeProject(file("short.peld"), 0.5, QStringLiteral("Short")));
        auto window = showWindow(true);
        QVERIFY(window);
        const PeldProjectPtr p = window->currentProject();
        // A write that takes a while: 100 MB of samples, 200 MB where the open dialog is answered
        // while it runs.
        const AudioTrackPtr track = p->addTrack(QStringLiteral("Long"), 2);
        const qint64 frames = qint64(command == QLatin1String("Open") ? 600 : 300) * rate;
        for (int c = 0; c < 2; ++c) {
            QList<float> &list = track->channels[c];
            list.resize(frames);
            for (qint64 i = 0; i < frames; ++i)
                list[i] = float((i * (c + 3)) % 1999 - 999) / 1000.0f;
        }
        window->rebuildTrackWidgets();
        QVERIFY(p->tainted);

        {
            auto answer = answerFileDialog(folder, QStringLiteral("long.peld"));
            pressKey(*window, Qt::Key_S, Qt::ControlModifier);
            QVERIFY(answer->answered());
        }
        QVERIFY(window->isSaving());
        EventLoopProbe probe;
        QElapsedTimer saving;
        saving.start();
        if (command == QLatin1String("Open")) {
            auto answer = answerFileDialog(folder, QStringLiteral("short.peld"));
            pressKey(*window, Qt::Key_O, Qt::ControlModifier);
            QVERIFY(answer->answered());
        } else if (command == QLatin1String("Close")) {
            QVERIFY(!window->close());
        } else {
            pressKey(*window, Qt::Key_N, Qt::ControlModifier);
        }
        // Answered while the save still runs: the command waits, and says so.
        QVERIFY(window->isSaving());
        QVERIFY(window->isVisible());
        QCOMPARE(window->currentProject(), p);
        QPushButton *withdraw = window->withdrawWaitingButton();
        QVERIFY(withdraw->isVisible());
        QCOMPARE(withdraw->text(), button);
        // Nothing is being read: the button that stops reading stays away.
        QVERIFY(!window->cancelFileButton()->isVisible());
        if (command == QLatin1String("Withdrawn")) {
            QTest::mouseClick(withdraw, Qt::LeftButton);
            QVERIFY(window->isSaving());
            QVERIFY(!withdraw->isVisible());
        }
        QCOMPARE(window->saveLabel()->text(), waiting);
        QVERIFY(window->saveProgressBar()->isVisible());
        // The window goes on painting and answering while the file is written.
        const qint64 fires = probe.fireCount();
        QTRY_VERIFY_WITH_TIMEOUT(probe.fireCount() > fires + 10 || !window->isSaving(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!window->isSaving(), 120000);
        const qint64 saveMs = saving.elapsed();
        const qint64 gap = probe.longestGapMs();
        qInfo("the save went on for %lld ms after the press; longest gap between the window's events %lld ms", saveMs,
              gap);
        // Waiting for the save would have held the window for the rest of the write.
        QVERIFY2(gap < std::max<qint64>(1000, saveMs / 2), qPrintable(QString::number(gap)));

        // The file is whole, and the project counts as saved.
        const PeldProjectPtr saved = ProjectFile::load(file("long.peld"));
        QVERIFY(saved);
        QCOMPARE(saved->tracks.size(), 1);
        QVERIFY(saved->tracks.first()->channels == track->channels);
        QVERIFY(!p->tainted);
        QVERIFY(!window->saveLabel()->isVisible());

        // Then the command happens (and asks nothing: the project was saved).
        if (command == QLatin1String("New")) {
            QVERIFY(window->currentProject() != p);
            QVERIFY(window->currentProject()->tracks.isEmpty());
        } else if (command == QLatin1String("Open")) {
            QTRY_VERIFY_WITH_TIMEOUT(!window->isLoading(), 60000);
            QCOMPARE(window->currentProject()->tracks.size(), 1);
            QCOMPARE(window->currentProject()->tracks.first()->name, QStringLiteral("Short"));
            QCOMPARE(window->projectFile(), file("short.peld"));
        } else if (command == QLatin1String("Close")) {
            QTRY_VERIFY(!window->isVisible());
        } else {
            QCOMPARE(window->currentProject(), p);
            QVERIFY(window->isVisible());
            QCOMPARE(window->projectFile(), file("long.peld"));
        }
        QCOMPARE(window->waitingForSave(), Peld::AfterSave::None);
    }

    // An import that runs while a close waits for a save: each has a button of its own, named
    // after what it stops, and one leaves the other be.
    void importAndWaitingCloseStopApart_data()
    {
        QTest::addColumn<bool>("stopImport");
        QTest::newRow("Don't Close") << false;
        QTest::newRow("Cancel Import") << true;
    }
    void importAndWaitingCloseStopApart()
    {
        QFETCH(bool, stopImport);
        QVERIFY(writeToneWav(file("long.wav"), 60.0));
        auto window = showWindow(true);
        QVERIFY(window);
        // Something to save: a short track of its own.
        const AudioTrackPtr own = window->currentProject()->addTrack(QStringLiteral("Short"), 2);
        for (QList<float> &list : own->channels)
            list.fill(0.25f, rate / 2);
        window->rebuildTrackWidgets();
        QProgressBar *bar = window->importProgressBar();
        bool acted = false;
        QString seen;
        // From within the running import, as a user would: save, close, then one of the buttons.
        // The save cannot end before this returns: its end is told on this thread.
        connect(bar, &QProgressBar::valueChanged, this, [&](int value) {
            if (acted || value < 1 || !bar->isVisible())
                return;
            acted = true;
            QTimer::singleShot(0, this, [&] {
                {
                    auto answer = answerFileDialog(folder, QStringLiteral("kept.peld"));
                    pressKey(*window, Qt::Key_S, Qt::ControlModifier);
                    QVERIFY(answer->answered());
                }
                QVERIFY(window->isSaving());
                QVERIFY(!window->close());
                QPushButton *cancel = window->cancelFileButton();
                QPushButton *withdraw = window->withdrawWaitingButton();
                seen = cancel->text() + "|" + withdraw->text();
                QVERIFY(cancel->isVisible());
                QVERIFY(withdraw->isVisible());
                QTest::mouseClick(stopImport ? cancel : withdraw, Qt::LeftButton);
                QCOMPARE(window->waitingForSave(), stopImport ? Peld::AfterSave::Close : Peld::AfterSave::None);
                QCOMPARE(withdraw->isVisible(), stopImport);
                QCOMPARE(window->saveLabel()->text(), stopImport ? QStringLiteral("Saving kept.peld…, then closing")
                                                                 : QStringLiteral("Saving kept.peld…"));
            });
        });
        {
            auto answer = answerFileDialog(folder, QStringLiteral("long.wav"));
            pressKey(*window, Qt::Key_O, Qt::ControlModifier);
            QVERIFY(answer->answered());
        }
        QVERIFY(acted);
        QCOMPARE(seen, QStringLiteral("Cancel Import|Don't Close"));
        QTRY_VERIFY_WITH_TIMEOUT(!window->isSaving() && !window->isImporting(), 60000);
        QVERIFY(ProjectFile::load(file("kept.peld")));
        QStringList names;
        for (const AudioTrackPtr &track : window->currentProject()->tracks)
            names << track->name;
        if (stopImport) {
            // The import went; the close waited for the save and then happened.
            QCOMPARE(names, QStringList{QStringLiteral("Short")});
            QTRY_VERIFY(!window->isVisible());
        } else {
            // The import came in whole; the window stays.
            QCOMPARE(names, QStringList({QStringLiteral("Short"), QStringLiteral("long")}));
            QCOMPARE(window->currentProject()->tracks.last()->length(), qint64(60) * rate);
            QVERIFY(window->isVisible());
        }
        QVERIFY(!window->cancelFileButton()->isVisible());
        QVERIFY(!window->withdrawWaitingButton()->isVisible());
    }

    // A save that fails leaves the work unsaved: the New that waited for it asks before it goes.
    void failedSaveAsksBeforeTheWaitingNew()
    {
        ShortOfRoom room(ShortOfRoom::FileSizeLimit);
        QVERIFY(room.isValid());
        auto window = showWindow(true);
        QVERIFY(window);
        const PeldProjectPtr p = window->currentProject();
        const AudioTrackPtr track = p->addTrack(QStringLiteral("Long"), 2);
        for (QList<float> &list : track->channels)
            list.fill(0.25f, qint64(300) * rate);
        window->rebuildTrackWidgets();
        FailureSeen failure;
        BoxSeen question;
        {
            // The write runs out of room half-way.
            auto answer = answerFileDialog(room.path(), QStringLiteral("long.peld"), nullptr,
                                           [&] { QVERIFY(room.squeeze(qint64(60) << 20)); });
            auto box = answerFailureBox(&failure);
            auto ask = answerBox(QStringLiteral("&Cancel"), &question);
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Could not write project file"));
            pressKey(*window, Qt::Key_S, Qt::ControlModifier);
            QVERIFY(answer->answered());
            QVERIFY(window->isSaving());
            pressKey(*window, Qt::Key_N, Qt::ControlModifier);
            QCOMPARE(window->waitingForSave(), Peld::AfterSave::New);
            QTRY_VERIFY_WITH_TIMEOUT(box->answered() && ask->answered(), 60000);
        }
        room.release();
        QCOMPARE(failure.title, QStringLiteral("Could Not Save"));
        QCOMPARE(question.title, QStringLiteral("Unsaved Changes"));
        QCOMPARE(window->currentProject(), p);
        QVERIFY(p->tainted);
        QVERIFY(room.files().isEmpty());
    }

    // The end of a long import holds the window no longer than its decoding: the track comes in
    // with its waveform summary already built elsewhere. The bar's text fits the bar, also with a
    // long name and a queue.
    void longImportEndsWithoutAHold()
    {
        const QString longName =
            QStringLiteral("An evening take with the whole band in the small room, second microphone.wav");
        QVERIFY(writeToneWav(file(longName), 300.0));
        QVERIFY(writeToneWav(file("next.wav"), 0.3));
        auto window = showWindow(true);
        QVERIFY(window);
        QProgressBar *bar = window->importProgressBar();
        EventLoopProbe probe;
        QStringList misfits;
        bool queued = false;
        bool decoding = false;
        bool decoded = false;
        qint64 decodingGap = -1;
        qint64 endGap = -1;
        qint64 summaryFrames = -1;
        connect(bar, &QProgressBar::valueChanged, this, [&](int value) {
            // The gaps while the first file decodes (from its first progress, after the media
            // backend has started), and from its last buffer until the next file starts. That
            // start follows the first track's rows at once, before anything painted them.
            if (!decoding && value > 0) {
                decoding = true;
                probe.reset();
            } else if (decoding && !decoded && value == 100) {
                decoded = true;
                decodingGap = probe.longestGapMs();
                probe.reset();
            } else if (decoded && endGap < 0 && value < 100) {
                endGap = probe.longestGapMs();
                const PeldProjectPtr p = window->currentProject();
                if (!p->tracks.isEmpty())
                    summaryFrames = WaveformSummary::forTrack(p->tracks.first())->frames();
            }
            if (!bar->isVisible())
                return;
            // The label's room in this style at the width the bar is held to, against the text at
            // its widest.
            QStyleOptionProgressBar option;
            option.initFrom(bar);
            option.rect = QRect(0, 0, bar->minimumWidth(), bar->height());
            if (bar->minimumWidth() != bar->maximumWidth())
                misfits << QStringLiteral("the bar's width is not held");
            option.textVisible = true;
            const QRect label = bar->style()->subElementRect(QStyle::SE_ProgressBarLabel, &option, bar);
            const QString widest = bar->format().replace(QLatin1String("%p"), QLatin1String("100"));
            if (QFontMetrics(bar->font()).horizontalAdvance(widest) > label.width())
                misfits << QStringLiteral("%1 in %2 px").arg(widest).arg(label.width());
            if (value >= 5 && !queued) {
                queued = true;
                QTimer::singleShot(0, this, [&] { QVERIFY(chooseToOpen(*window, QStringLiteral("next.wav"))); });
            }
        });
        QVERIFY(chooseToOpen(*window, longName));
        QTRY_VERIFY_WITH_TIMEOUT(!window->isImporting() && window->currentProject()->tracks.size() == 2, 60000);
        QVERIFY(queued);
        QVERIFY2(misfits.isEmpty(), qPrintable(misfits.join(QLatin1Char('\n'))));
        const AudioTrackPtr track = window->currentProject()->tracks.first();
        QCOMPARE(track->length(), qint64(300) * rate);
        QCOMPARE(summaryFrames, track->length() / WaveformSummary::blockFrames * WaveformSummary::blockFrames);
        QVERIFY(decodingGap >= 0 && endGap >= 0);
        qInfo("longest gap while decoding %lld ms, from the decode's end to the track in place %lld ms", decodingGap,
              endGap);
        QVERIFY2(endGap < std::max<qint64>(250, 2 * decodingGap), qPrintable(QString::number(endGap)));
    }

    // A project that has a file is saved there; one that never had a file is named after its
    // first imported sound.
    void saveGoesToTheProjectsFile()
    {
        QVERIFY(writeProject(file("session.peld"), 0.5, QStringLiteral("Session")));
        QVERIFY(writeToneWav(QDir(folder).filePath(QStringLiteral("other/take.wav")), 0.3));
        auto window = showWindow(true);
        QVERIFY(window);
        QVERIFY(chooseToOpen(*window, QStringLiteral("session.peld")));
        QTRY_VERIFY_WITH_TIMEOUT(!window->isLoading(), 30000);
        {
            auto answer = answerFileDialog(QDir(folder).filePath(QStringLiteral("other")), QStringLiteral("take.wav"));
            pressKey(*window, Qt::Key_O, Qt::ControlModifier);
            QVERIFY(answer->answered());
        }
        QCOMPARE(window->currentProject()->tracks.size(), 2);

        DialogSeen seen;
        {
            auto dialog = answerFileDialog(folder, QStringLiteral("session.peld"), &seen);
            // The dialog asks before it replaces the file.
            auto replace = answerBox(QStringLiteral("&Yes"));
            pressKey(*window, Qt::Key_S, Qt::ControlModifier);
            QVERIFY(dialog->answered());
        }
        QCOMPARE(seen.directory, folder);
        QCOMPARE(seen.name, QStringLiteral("session.peld"));
        window->waitForSave();
        QVERIFY(!QFile::exists(QDir(folder).filePath(QStringLiteral("other/take.peld"))));
        const PeldProjectPtr saved = ProjectFile::load(file("session.peld"));
        QVERIFY(saved);
        QCOMPARE(saved->tracks.size(), 2);
        QVERIFY(!window->currentProject()->tainted);

        // A new project has no file: its first import names it, in the last folder.
        pressKey(*window, Qt::Key_N, Qt::ControlModifier);
        QVERIFY(window->projectFile().isEmpty());
        {
            auto answer = answerFileDialog(QDir(folder).filePath(QStringLiteral("other")), QStringLiteral("take.wav"));
            pressKey(*window, Qt::Key_O, Qt::ControlModifier);
            QVERIFY(answer->answered());
        }
        QVERIFY(writeToneWav(file("later.wav"), 0.2));
        QVERIFY(chooseToOpen(*window, QStringLiteral("later.wav")));
        QCOMPARE(window->currentProject()->tracks.size(), 2);
        DialogSeen fresh;
        {
            auto answer = answerFileDialog(folder, QString(), &fresh);
            pressKey(*window, Qt::Key_S, Qt::ControlModifier);
            QVERIFY(answer->answered());
        }
        QCOMPARE(fresh.directory, folder);
        QCOMPARE(fresh.name, QStringLiteral("take.peld"));
    }

    // Escape while renaming keeps the old name and stops nothing; Return keeps the new one.
    void escapeCancelsARename()
    {
        auto window = showWindow(true);
        QVERIFY(window);
        window->currentProject()->addTrack(QStringLiteral("Drums"), 2);
        window->currentProject()->unTaint(QStringLiteral("test"));
        window->rebuildTrackWidgets();
        TrackHeaderWidget *header = window->rows().first()->header;
        pressKey(*window, Qt::Key_F2);
        QTRY_VERIFY(header->nameEdit->isVisible());
        QTest::keyClicks(header->nameEdit, QStringLiteral("Bass"));
        QTest::keyClick(header->nameEdit, Qt::Key_Escape);
        QVERIFY(!header->isRenaming());
        QVERIFY(!header->nameEdit->isVisible());
        QCOMPARE(window->currentProject()->tracks.first()->name, QStringLiteral("Drums"));
        QCOMPARE(header->nameLabel->text(), QStringLiteral("Drums"));
        QVERIFY(!window->currentProject()->tainted);
        // The focus leaving afterwards commits nothing either.
        window->setFocus();
        QCOMPARE(window->currentProject()->tracks.first()->name, QStringLiteral("Drums"));

        pressKey(*window, Qt::Key_F2);
        QTRY_VERIFY(header->nameEdit->isVisible());
        QTest::keyClicks(header->nameEdit, QStringLiteral("Bass"));
        QTest::keyClick(header->nameEdit, Qt::Key_Return);
        QCOMPARE(window->currentProject()->tracks.first()->name, QStringLiteral("Bass"));
        QVERIFY(window->currentProject()->tainted);
    }

    // The save's busy bar comes with the name of the file it writes.
    void saveSaysWhatItWrites()
    {
        auto window = showWindow(true);
        QVERIFY(window);
        window->currentProject()->addTrack(QStringLiteral("Drums"), 2)->channels = {QList<float>(1000, 0.1f),
                                                                                     QList<float>(1000, 0.1f)};
        window->rebuildTrackWidgets();
        auto answer = answerFileDialog(folder, QStringLiteral("mix"));
        pressKey(*window, Qt::Key_S, Qt::ControlModifier);
        QVERIFY(answer->answered());
        QVERIFY(window->isSaving());
        QVERIFY(window->saveProgressBar()->isVisible());
        QVERIFY(window->saveLabel()->isVisible());
        QCOMPARE(window->saveLabel()->text(), QStringLiteral("Saving mix.peld…"));
        QTRY_VERIFY_WITH_TIMEOUT(!window->isSaving(), 30000);
        QVERIFY(!window->saveLabel()->isVisible());
        QCOMPARE(window->projectFile(), file("mix.peld"));
    }
};

int main(int argc, char **argv)
{
    // Point the audio client at no server: nothing can play or record here.
    qputenv("PULSE_SERVER", "unix:/nonexistent/vantor-no-audio");
    QApplication app(argc, argv);
    registerPeldResources();
    int rc = 0;
    {
        TestWindowFiles test;
        rc = QTest::qExec(&test, argc, argv);
    }
    media::exitProcess(rc);
}

#include "tst_window_files.moc"
