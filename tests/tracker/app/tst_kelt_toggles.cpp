// The main window's switches and auxiliary windows, offscreen, in a temporary working directory
// (Kelt.ini) and home: full screen, x-ray, the keyboard help per page, play from the cursor, and
// the song information and configuration windows opened under the pointer.

#include "KeltTestTools.h"
#include "common/ModalKeys.h"
#include "common/TestMain.h"

#include "appkit/Settings.h"
#include "appkit/ShortcutHelpWidget.h"
#include "appkit/ShortcutModel.h"
#include "tracker/app/ConfigurationEditor.h"
#include "tracker/app/Kelt.h"
#include "tracker/app/KeltForm.h"
#include "tracker/app/SongInfoEditor.h"
#include "tracker/app/TrackerTransport.h"
#include "tracker/editors/NodeView.h"
#include "tracker/editors/PatternView.h"
#include "tracker/editors/SequencerView.h"
#include "tracker/engine/player/KeltPlayer.h"
#include "tracker/engine/song/Sequencer.h"
#include "tracker/engine/song/Song.h"

#include <QComboBox>
#include <QCursor>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>

// Each test builds its own window; `place` is entered once for the run and reset before every
// test, so settings written by one test do not reach the next.
class TestKeltToggles : public QObject {
    Q_OBJECT

    KeltTestHome place;
    // A reference to the shared pointer inside `place`, not a copy, so the tests read and write
    // whatever store `place` holds at that moment.
    QSharedPointer<Settings> &store = place.store;

private slots:
    void initTestCase() { QVERIFY(place.enter()); }
    void init() { place.reset(); }
    // Drops the store once every test has run.
    void cleanupTestCase() { store.reset(); }

    // F11 twice returns to the normal window; the button follows and drives the same switch.
    void fullScreenTwice()
    {
        auto window = makeKeltWindow();
        QVERIFY(activateKelt(window.get()));
        Ui::Kelt *ui = window->form();
        // The size before F11 is the yardstick: both the window after leaving full screen and the
        // stored geometry must come back to it.
        const QSize normal = window->size();
        QTest::keyClick(window.get(), Qt::Key_F11);
        QTRY_VERIFY_WITH_TIMEOUT(window->isFullScreen(), 20000);
        QVERIFY(ui->toggleButtonFullscreen->isChecked());
        QVERIFY(store->getCustomSettingBool(QStringLiteral("kelt_full_screen")));
        QTest::keyClick(window.get(), Qt::Key_F11);
        QTRY_VERIFY_WITH_TIMEOUT(!window->isFullScreen(), 20000);
        QVERIFY(!ui->toggleButtonFullscreen->isChecked());
        QVERIFY(!store->getCustomSettingBool(QStringLiteral("kelt_full_screen")));
        QTRY_COMPARE_WITH_TIMEOUT(window->size(), normal, 20000);
        // Polled rather than read at once; the geometry must be the normal size, never the
        // full-screen one.
        QTRY_COMPARE_WITH_TIMEOUT(store->getCustomSettingRect(QStringLiteral("kelt_window_geometry")).size(), normal,
                                  20000);

        QTest::mouseClick(ui->toggleButtonFullscreen, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(window->isFullScreen(), 20000);
        QVERIFY(ui->toggleButtonFullscreen->isChecked());
        QTest::mouseClick(ui->toggleButtonFullscreen, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!window->isFullScreen(), 20000);
        QVERIFY(!ui->toggleButtonFullscreen->isChecked());
        QVERIFY(!store->getCustomSettingBool(QStringLiteral("kelt_full_screen")));

        // A new window comes up normal.
        window.reset();
        // The old window is gone and the stored flag is false, so the new one must open normal, at
        // the stored size.
        auto next = makeKeltWindow();
        QVERIFY(!next->isFullScreen());
        QCOMPARE(next->size(), normal);
    }

    // Started in full screen, the button leaves it and stays in step.
    void fullScreenButtonAfterFullScreenStart()
    {
        // Written before the window exists, so the window reads it on creation and starts in full
        // screen.
        store->setCustomSettingBool(QStringLiteral("kelt_full_screen"), true);
        auto window = makeKeltWindow();
        QVERIFY(activateKelt(window.get()));
        Ui::Kelt *ui = window->form();
        QVERIFY(window->isFullScreen());
        QVERIFY(ui->toggleButtonFullscreen->isChecked());
        QTest::mouseClick(ui->toggleButtonFullscreen, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!window->isFullScreen(), 20000);
        QVERIFY(!ui->toggleButtonFullscreen->isChecked());
        QVERIFY(!store->getCustomSettingBool(QStringLiteral("kelt_full_screen")));
    }

    // Closing from full screen with unsaved changes and answering "&Abort": the window stays in
    // full screen, in step with the button and the stored flag; F11 then leaves it.
    void abortedCloseKeepsFullScreen()
    {
        auto window = makeKeltWindow();
        QVERIFY(activateKelt(window.get()));
        Ui::Kelt *ui = window->form();
        QTest::keyClick(window.get(), Qt::Key_F11);
        QTRY_VERIFY_WITH_TIMEOUT(window->isFullScreen(), 20000);
        // The "test" taint makes the close ask about unsaved changes; the same tag is untainted at
        // the end so later closes do not ask.
        window->currentSong()->taint(QStringLiteral("test"));
        bool normalWhileAsked = false;
        ModalKeys keys;
        // Alt+A answers the question through the "&Abort" mnemonic; the callback runs while the
        // question is up and records whether the window had left full screen for it.
        keys.press({QKeyCombination(Qt::ALT, Qt::Key_A)}, [&](QWidget *) { normalWhileAsked = !window->isFullScreen(); });
        // Aborting keeps the window open, so `close()` reports false.
        QVERIFY(!window->close());
        QVERIFY(keys.done());
        QVERIFY(normalWhileAsked);
        QVERIFY(window->isVisible());
        // Polled, since full screen comes back only after the question is gone.
        QTRY_VERIFY_WITH_TIMEOUT(window->isFullScreen(), 20000);
        QVERIFY(ui->toggleButtonFullscreen->isChecked());
        QVERIFY(store->getCustomSettingBool(QStringLiteral("kelt_full_screen")));
        // The window is made active again after the question, so the following F11 reaches it.
        QVERIFY(activateKelt(window.get()));
        QTest::keyClick(window.get(), Qt::Key_F11);
        QTRY_VERIFY_WITH_TIMEOUT(!window->isFullScreen(), 20000);
        QVERIFY(!ui->toggleButtonFullscreen->isChecked());
        QVERIFY(!store->getCustomSettingBool(QStringLiteral("kelt_full_screen")));
        window->currentSong()->untaint(QStringLiteral("test"));
    }

    // The x-ray button switches the three views, the debug strip and the stored flag; the node
    // graph's own key switches only that view.
    void xRay()
    {
        auto window = makeKeltWindow();
        QVERIFY(activateKelt(window.get()));
        Ui::Kelt *ui = window->form();
        // The order is sequencer, patterns, node graph, debug strip; the node-graph case below
        // expects true only in the third place.
        const auto flags = [ui] {
            return QList<bool>{ui->pageSequencer->xRayMode, ui->pagePatterns->xray, ui->pageNodes->xray,
                               ui->widgetDebug->isVisible()};
        };
        QCOMPARE(flags(), QList<bool>(4, false));
        QTest::mouseClick(ui->toggleButtonXRay, Qt::LeftButton);
        QVERIFY(ui->toggleButtonXRay->isChecked());
        QCOMPARE(flags(), QList<bool>(4, true));
        QVERIFY(store->getCustomSettingBool(QStringLiteral("kelt_x_ray_mode")));
        QTest::mouseClick(ui->toggleButtonXRay, Qt::LeftButton);
        QCOMPARE(flags(), QList<bool>(4, false));
        QVERIFY(!store->getCustomSettingBool(QStringLiteral("kelt_x_ray_mode")));

        // The node graph needs focus for its own X key to reach it.
        window->navigate(QStringLiteral("nodes"));
        ui->pageNodes->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(ui->pageNodes->hasFocus(), 20000);
        QTest::keyClick(ui->pageNodes, Qt::Key_X);
        // Only the node graph's view changes; the button and the stored flag stay off.
        QCOMPARE(flags(), (QList<bool>{false, false, true, false}));
        QVERIFY(!ui->toggleButtonXRay->isChecked());
        QVERIFY(!store->getCustomSettingBool(QStringLiteral("kelt_x_ray_mode")));
    }

    // F1 opens one help window and shows the current page's context in it.
    void keyboardHelpFollowsPage()
    {
        auto window = makeKeltWindow();
        QVERIFY(activateKelt(window.get()));
        QVERIFY(!window->keyboardHelp());
        // Each page key goes with the shortcut context the help must show once that page is
        // current.
        struct Case {
            Qt::Key pageKey;
            const char *context;
        };
        ShortcutHelpWidget *help = nullptr;
        for (const Case &c : {Case{Qt::Key_F2, "pattern_editor"}, Case{Qt::Key_F3, "node_graph"},
                              Case{Qt::Key_F4, "sequence_editor"}}) {
            QVERIFY(activateKelt(window.get()));
            QTest::keyClick(window.get(), c.pageKey);
            QTest::keyClick(window.get(), Qt::Key_F1);
            QVERIFY(window->keyboardHelp());
            // The first help window is kept, so every later F1 must return that same object rather
            // than a new one.
            if (!help)
                help = window->keyboardHelp();
            QCOMPARE(window->keyboardHelp(), help);
            QVERIFY(help->isVisible());
            QCOMPARE(help->windowTitle(), QStringLiteral("Keyboard Shortcuts"));
            // Opened at a fixed size on every page.
            QCOMPARE(help->size(), QSize(633, 520));
            QCOMPARE(help->model()->activeContext(), QString::fromLatin1(c.context));
        }
        QVERIFY(help->model()->rowCount() > 0);
        help->close();
        // The spy starts after the close, so it counts only changes caused by the next F1; moving
        // to the mixer's "global" context must emit `dataChanged` so the open view repaints.
        QSignalSpy repaints(help->model(), &QAbstractItemModel::dataChanged);
        QVERIFY(activateKelt(window.get()));
        window->navigate(QStringLiteral("mixer"));
        QTest::keyClick(window.get(), Qt::Key_F1);
        QCOMPARE(window->keyboardHelp(), help);
        QVERIFY(help->isVisible());
        QCOMPARE(help->model()->activeContext(), QStringLiteral("global"));
        QVERIFY(!repaints.isEmpty());

        // Escape in the help window closes it and reaches nothing of the tracker's window.
        QWidget *page = window->form()->stackedWidgetMain->currentWidget();
        // Escape must go to the help window, so the test waits until it is active.
        QVERIFY(QTest::qWaitForWindowActive(help));
        // The key goes to the focused widget inside the help window, or to the window itself if
        // nothing there has focus.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : help, Qt::Key_Escape);
        QTRY_VERIFY(!help->isVisible());
        QVERIFY(window->isVisible());
        QCOMPARE(window->form()->stackedWidgetMain->currentWidget(), page);
    }

    // F6 plays from the sequencer cursor and marks the song changed only when that moved the
    // play point.
    void playFromCursor_data()
    {
        // `cursorStep` is where the sequencer cursor is put before F6; `changed` is whether the
        // song should then be tainted.
        QTest::addColumn<int>("cursorStep");
        QTest::addColumn<bool>("changed");
        // The cursor is already at the play point (step 0), so F6 moves nothing and the song stays
        // untouched.
        QTest::newRow("at the play point") << 0 << false;
        QTest::newRow("step 8") << 8 << true;
    }
    void playFromCursor()
    {
        QFETCH(int, cursorStep);
        QFETCH(bool, changed);
        auto window = makeKeltWindow();
        QVERIFY(activateKelt(window.get()));
        Ui::Kelt *ui = window->form();
        auto song = window->currentSong();
        // Cleared first, so `tainted` afterwards reflects F6 alone.
        song->untaint(QStringLiteral("test"));
        Position &position = song->sequencer()->position;
        QCOMPARE(position.playPos.sample, qint64(0));
        // The cursor is set in samples: step 8 becomes 8 times the samples in one step, and
        // `step()` turns it back into 8 below.
        position.cursor = Point(qint64(cursorStep) * position.playPos.samplesPerStep(), &position);
        QVERIFY(!ui->toggleButtonAudio->isChecked());
        QTest::keyClick(window.get(), Qt::Key_F6);
        QCOMPARE(song->tainted, changed);
        QCOMPARE(position.playPos.step(), qint64(cursorStep));
        QVERIFY(position.playing);
        // Playing switches the engine on.
        QVERIFY(ui->toggleButtonAudio->isChecked());
        QVERIFY(window->keltPlayer()->status.running);
        // F8 stops the song but leaves the engine on; the engine stops only when the audio switch
        // is unchecked.
        QTest::keyClick(window.get(), Qt::Key_F8);
        QVERIFY(!position.playing);
        ui->toggleButtonAudio->setChecked(false);
        QVERIFY(!window->keltPlayer()->status.running);
    }

    // The song information and configuration windows open centred under the pointer, each
    // made once, also across a new song.
    void auxiliaryWindowUnderPointer_data()
    {
        // `button` is the object name of the push button, looked up with `findChild`.
        QTest::addColumn<QString>("button");
        QTest::newRow("song information") << "pushButtonInfo";
        QTest::newRow("configuration") << "pushButtonConfig";
    }
    void auxiliaryWindowUnderPointer()
    {
        QFETCH(QString, button);
        auto window = makeKeltWindow();
        QVERIFY(activateKelt(window.get()));
        // Returns the auxiliary window for this row's button; it stays null until the button is
        // first clicked.
        const auto shown = [&]() -> QWidget * {
            if (button == QLatin1String("pushButtonInfo"))
                return window->songInfo();
            return window->configuration();
        };
        QVERIFY(!shown());
        QWidget *first = nullptr;
        // Two different pointer positions show that the window moves to each one instead of
        // keeping its first place.
        for (const QPoint pointer : {QPoint(700, 300), QPoint(600, 200)}) {
            QCursor::setPos(pointer);
            QTest::mouseClick(window->findChild<QPushButton *>(button), Qt::LeftButton);
            QWidget *opened = shown();
            QVERIFY(opened && opened->isVisible());
            if (!first)
                first = opened;
            QCOMPARE(opened, first);
            // Centred horizontally on the pointer with its top edge at the pointer: a window 400
            // wide opened at (700, 300) lands at (500, 300).
            QCOMPARE(opened->pos(), pointer - QPoint(qRound(opened->width() / 2.0), 0));
            opened->close();
            QVERIFY(!opened->isVisible());
            // A new song between the openings.
            window->currentSong()->untaint(QStringLiteral("test"));
            QVERIFY(window->clear());
        }
    }

    // The buffer size chosen in the configuration window reaches the player.
    void configurationBufferSizeReachesPlayer()
    {
        auto window = makeKeltWindow();
        QVERIFY(activateKelt(window.get()));
        // Opened, closed and opened again, so the buffer size is chosen in a reopened window.
        window->showConfiguration();
        window->configuration()->close();
        window->showConfiguration();
        ConfigurationEditor *config = window->configuration();
        KeltPlayer *player = window->keltPlayer();
        // Counts the emissions; choosing one size must emit exactly once.
        QSignalSpy sizes(player, &KeltPlayer::bufferSampleCountChanged);
        QComboBox *box = config->form()->comboBoxBufferSize;
        // The entries hold their sizes as `qlonglong` data; `findData` gives -1 when 256 is not
        // offered.
        const int index = box->findData(qlonglong(256));
        QVERIFY(index >= 0);
        box->setCurrentIndex(index);
        QCOMPARE(sizes.size(), 1);
        QCOMPARE(player->bufferSize, qint64(256));
        config->close();
    }
};

VANTOR_TEST_MAIN(TestKeltToggles)
#include "tst_kelt_toggles.moc"
