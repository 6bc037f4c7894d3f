/*
 * Drives the editor window the way a user does, through keys, clicks, wheel events and answered
 * dialogs, and checks its layout, shortcuts, timeline, track rows, files and settings without a
 * sound server. Each test gets a fresh temporary folder that serves as the working directory and
 * holds the HOME folder, and the window's stored settings are read back from the Peld.ini in that
 * folder. Dialogs and message boxes are answered by answerer objects that must be set up before
 * the key or click that opens them. Project state is compared as a whole through describe(), with
 * fields that are not stored stripped out first.
 */
#include "GlyphContrast.h"
#include "WindowTestTools.h"
#include "common/ShortOfRoom.h"

#include "appkit/Settings.h"
#include "appkit/ShortcutFilterProxyModel.h"
#include "appkit/ShortcutHelpWidget.h"
#include "appkit/ShortcutModel.h"
#include "appkit/UnifiedAudioScope.h"
#include "editor/Peld.h"
#include "editor/PeldEngine.h"
#include "editor/PeldResources.h"
#include "media/ProcessExit.h"
#include "editor/ProjectFile.h"
#include "editor/StereoSeparationWidget.h"
#include "editor/TrackHeaderWidget.h"
#include "editor/TrackWidget.h"
#include "editor/Ui_Peld.h"
#include "editor/WaveformView.h"

#include <QMenu>
#include <QPlainTextEdit>
#include <QStyleOptionSlider>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QStandardPaths>
#include <QTableView>
#include <QWheelEvent>

using namespace windowtest;

namespace {

// Renders both icons at the same 24 by 24 size and format, so that QCOMPARE can test two icons
// pixel by pixel.
QImage iconImage(const QIcon &icon)
{
    return icon.pixmap(QSize(24, 24)).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Returns an empty array when the file cannot be opened, so a missing file compares unequal to any
// non-empty content.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Counts a short write as a failure: the result is true only when the file opened and every byte
// went out.
bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// The fixture is rebuilt around each test: init makes the folder and moves HOME and the working
// directory into it, and cleanup undoes that in reverse.
class TestWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> work;
    // Holds HOME as it was before init, so that cleanup can restore it when the test's folder goes
    // away.
    QByteArray previousHome;
    // Lives for the whole run: Qt's user-scope settings are redirected here once, so that no test
    // writes them into its own folder.
    QTemporaryDir userSettings;
    // Path of the current test's temporary folder: the dialogs are answered there and Peld.ini is
    // read from there.
    QString folder;

    std::unique_ptr<Peld> makeWindow(bool show = true) { return showWindow(true, show); }

    // Returns an invalid QVariant when the key was never written, which
    // cancelledDialogsChangeNothing relies on.
    QVariant storedSetting(Peld &window, const QString &key)
    {
        // Flushes the window's store first, so the file on disk holds what the window has set so
        // far.
        window.settingsStore()->flush();
        // A separate QSettings reads the file itself, so the value is what a later start of the
        // program would find.
        QSettings ini(QDir(folder).filePath(QStringLiteral("Peld.ini")), QSettings::IniFormat);
        return ini.value(key);
    }

    // A tainted project with one imported-looking stereo track of `frames` frames.
    AudioTrackPtr addFilledTrack(Peld &window, qint64 frames, const QString &name = QString())
    {
        // The track is added straight to the project, so no import step runs and the row widgets
        // must be rebuilt by hand below.
        const AudioTrackPtr track = window.currentProject()->addTrack(name, 2);
        for (int c = 0; c < 2; ++c) {
            QList<float> s(frames);
            for (qint64 i = 0; i < frames; ++i)
                s[i] = float(((i * 7 + c * 13) % 101) - 50) / 64.0f;
            track->channels[c] = s;
        }
        // Without this rebuild, rows() would not count the new track.
        window.rebuildTrackWidgets();
        return track;
    }

    void sendKey(Peld &window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Goes through the shared pressKey helper, so the key takes the same path as a user's.
        pressKey(window, key, modifiers);
    }

    QString saveThroughDialog(Peld &window, const QString &typed)
    {
        // Records the title of the dialog that came up, so the caller can tell a save dialog from
        // any other box.
        DialogSeen seen;
        // The answerer is set up before Ctrl+S, because the dialog opens from within the key
        // press.
        auto answer = answerFileDialog(folder, typed, &seen);
        sendKey(window, Qt::Key_S, Qt::ControlModifier);
        // The file is written on a thread of its own.
        if (!QTest::qWaitFor([&] { return !window.isSaving(); }, 30000))
            return QString();
        // An empty string means either a save still running after 30 s or a dialog that never
        // came, and callers treat both as failure.
        return answer->answered() ? seen.title : QString();
    }

private slots:
    // Runs once, before any test changes HOME, so the redirected paths stay fixed for the run.
    void initTestCase()
    {
        // Qt keeps its own settings (the file dialog's) under the first home it saw: here, for
        // the whole run, instead of inside one test's folder.
        QVERIFY(userSettings.isValid());
        // Both the native and the INI user scopes point at the shared folder, so either format Qt
        // picks for its own settings lands there.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, userSettings.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, userSettings.path());
    }
    void init()
    {
        // A new folder for every test, so no file, setting or remembered directory carries over
        // from the one before.
        work = std::make_unique<QTemporaryDir>();
        QVERIFY(work->isValid());
        folder = work->path();
        QVERIFY(QDir(folder).mkpath(QStringLiteral("home")));
        previousHome = qgetenv("HOME");
        // The window falls back to HOME for its dialogs, and dialogsStartWhereUseful and
        // settingsKeys compare against this home folder.
        qputenv("HOME", QDir(folder).filePath(QStringLiteral("home")).toLocal8Bit());
        // The window's Peld.ini is read from this folder by storedSetting, so the working
        // directory must point here.
        QVERIFY(QDir::setCurrent(folder));
    }
    void cleanup()
    {
        // Leaves the folder before it is deleted, so the process is not left in a removed
        // directory.
        QDir::setCurrent(QDir::tempPath());
        qputenv("HOME", previousHome);
        // Deleting the QTemporaryDir removes the folder with every file the test wrote.
        work.reset();
    }

    void startUp()
    {
        // The window is not shown: these checks read properties that need no visible window.
        auto window = makeWindow(false);
        Ui_Peld *ui = window->form();
        QCOMPARE(window->windowTitle(), QStringLiteral("Peld Audio Editor"));
        QCOMPARE(window->objectName(), QStringLiteral("Peld"));
        QCOMPARE(window->size(), QSize(1200, 700));
        const PeldProjectPtr project = window->currentProject();
        QVERIFY(project);
        QVERIFY(project->tracks.isEmpty());
        // A new project starts at 44100 frames per second; the positions and times in the other
        // tests are worked out at this rate.
        QCOMPARE(project->timeline.sampleRate, 44100);
        QVERIFY(!project->tainted);
        QCOMPARE(ui->labelPosition->text(), QStringLiteral("00:00:00.000"));
        QVERIFY(!window->isRefreshing());
        QVERIFY(window->rows().isEmpty());

        // Each row gives a button, the resource its icon comes from and its tool tip; the loop
        // below checks all three plus the fixed 30 px size.
        const QList<std::tuple<QPushButton *, QString, QString>> buttons = {
            {ui->pushButtonLoad, ":/icons/app/load.svg", "Open project"},
            {ui->pushButtonSave, ":/icons/app/save.svg", "Save project"},
            {ui->pushButtonClear, ":/icons/app/clear.svg", "New project"},
            {ui->pushButtonGoStart, ":/icons/media/previous.svg", "Go to start"},
            {ui->pushButtonPlayStop, ":/icons/media/play.svg", "Play / Stop (Space, Shift+Space = loop)"},
            {ui->pushButtonStop, ":/icons/media/stop.svg", "Stop"},
            {ui->pushButtonRecord, ":/icons/media/record.svg", "Record"},
            {ui->pushButtonGoEnd, ":/icons/media/next.svg", "Go to end"},
            {window->findChild<QPushButton *>("pushButtonHelp"), ":/icons/app/help.svg", "Keyboard shortcuts (F1)"},
        };
        for (const auto &[button, icon, tip] : buttons) {
            QVERIFY(button);
            QVERIFY2(QFile::exists(icon), qPrintable(icon));
            QVERIFY(!button->icon().isNull());
            // The one-colour transport glyphs take the buttons' text colour.
            const bool glyph = icon.startsWith(QLatin1String(":/icons/media/")) && !icon.endsWith("record.svg");
            QCOMPARE(iconImage(button->icon()), iconImage(glyph ? window->transportIcon(icon) : QIcon(icon)));
            QCOMPARE(button->iconSize(), QSize(24, 24));
            QCOMPARE(button->minimumSize(), QSize(30, 30));
            QCOMPARE(button->maximumSize(), QSize(30, 30));
            QCOMPARE(button->toolTip(), tip);
            QVERIFY(button->text().isEmpty());
        }
        QVERIFY(QFile::exists(":/vector/logo.svg"));
        QVERIFY(ui->pushButtonPlayStop->isCheckable());
        QVERIFY(ui->pushButtonRecord->isCheckable());

        // Toolbar in its scroll area above everything, scope and stereo strip below it.
        auto *area = qobject_cast<QScrollArea *>(ui->verticalLayout->itemAt(0)->widget());
        QVERIFY(area);
        QVERIFY(area->widget()->isAncestorOf(ui->pushButtonLoad));
        QVERIFY(area->widget()->isAncestorOf(ui->labelPosition));
        // The toolbar layout is left empty, because its widgets now sit inside the scroll area's
        // widget.
        QCOMPARE(ui->toolbarLayout->count(), 0);
        // With vertical scrolling off, a narrow window can only scroll sideways, and the area then
        // grows by the horizontal bar's height.
        QCOMPARE(area->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        UnifiedAudioScope *scope = window->audioScope();
        QCOMPARE(scope->mode(), 0);
        QCOMPARE(scope->channelCount(), 2);
        QVERIFY(!scope->isModeBarVisible());
        QCOMPARE(scope->height(), 50);
        QCOMPARE(window->stereoStrip()->maximumHeight(), 50);
        QCOMPARE(ui->scopeLayout->indexOf(scope), 0);
        QCOMPARE(ui->scopeLayout->indexOf(window->stereoStrip()), 1);

        // The shortcut table lists only keys that act (every one is tried in the audio test).
        const QList<ShortcutEntry> &table = window->shortcutTable();
        // Nineteen entries, the first fourteen of them global, match the nineteen help rows and
        // their two background colours in keyboardHelp.
        QCOMPARE(table.size(), 19);
        QCOMPARE(table.first().id, QStringLiteral("peld.help"));
        QCOMPARE(table[13].id, QStringLiteral("peld.zoom_sel"));
        QCOMPARE(table[14].id, QStringLiteral("track.add"));
        QCOMPARE(table.last().id, QStringLiteral("track.rename"));
        // Entry 10 must be Ctrl+Plus; zoomInKey-style lookups elsewhere are not used, so this
        // index check pins the order of the table.
        QCOMPARE(table[10].key, QKeySequence(Qt::CTRL | Qt::Key_Plus));
        int global = 0;
        for (const ShortcutEntry &e : table)
            global += e.context == QLatin1String("global");
        // Entries 0 to 13 are global and 14 to 18 belong to tracks, which is the split
        // keyboardHelp sees in the row colours.
        QCOMPARE(global, 14);
        QStringList keys;
        for (QShortcut *s : window->findChildren<QShortcut *>())
            keys << s->key().toString();
        // findChildren returns shortcuts in child order, so this order-sensitive comparison also
        // fixes the order in which the window creates them. There are twenty shortcuts against
        // nineteen table entries.
        QCOMPARE(keys, QStringList({"Space", "Home", "End", "F1", "F11", "Ctrl+S", "Ctrl+O", "Ctrl+N", "Ctrl+T",
                                    "Ctrl+0", "Esc", "R", "Ctrl++", "Ctrl+=", "Ctrl+-", "Ctrl+E", "Ctrl+Shift+T",
                                    "M", "S", "F2"}));
        // The check runs only from table to shortcuts: each listed key must act, while one
        // shortcut may have no row of its own.
        for (const ShortcutEntry &e : table)
            QVERIFY2(keys.contains(e.key.toString()), qPrintable(e.key.toString()));
    }

    // A narrow window scrolls the toolbar and the area grows by the scroll bar; wide, it shrinks.
    void toolbarScrolls()
    {
        auto window = makeWindow();
        QVERIFY(window);
        auto *area = qobject_cast<QScrollArea *>(window->form()->verticalLayout->itemAt(0)->widget());
        QVERIFY(area);
        // Height with the toolbar fully shown, used below as the target once the window is wide
        // again.
        const int base = area->height();
        QVERIFY(base >= 30);
        // At 200 px the toolbar no longer fits, so the scroll area must offer a horizontal range.
        window->resize(200, 700);
        QTRY_VERIFY(area->horizontalScrollBar()->maximum() >= 1);
        // The area grows by exactly the bar's height, so the scrolled toolbar is not covered by
        // the bar.
        QTRY_COMPARE(area->height(), base + area->horizontalScrollBar()->sizeHint().height());
        QTRY_VERIFY(area->horizontalScrollBar()->isVisible());
        window->resize(1200, 700);
        QTRY_COMPARE(area->height(), base);
        QTRY_VERIFY(!area->horizontalScrollBar()->isVisible());
    }

    void keyboardHelp()
    {
        auto window = makeWindow();
        QVERIFY(window);
        // The help window is made only on the first F1, so it is null before then.
        QVERIFY(!window->keyboardHelp());
        sendKey(*window, Qt::Key_F1);
        ShortcutHelpWidget *help = window->keyboardHelp();
        QVERIFY(help);
        QTRY_VERIFY(help->isVisible());
        QCOMPARE(help->windowTitle(), QStringLiteral("Keyboard Shortcuts"));
        // It has no parent, so it is a top-level window of its own; helpWindowCloses checks that
        // it still closes with the main window.
        QVERIFY(!help->parentWidget());
        QCOMPARE(help->model()->rowCount(), 19);
        QCOMPARE(help->model()->activeContext(), QStringLiteral("global"));
        const auto background = [help](int row) {
            return help->model()->data(help->model()->index(row, 0), Qt::BackgroundRole).value<QColor>();
        };
        // Global rows are drawn green and track rows grey; rows 13 and 14 sit on either side of
        // that split.
        QCOMPARE(background(0), QColor(60, 90, 60));
        QCOMPARE(background(13), QColor(60, 90, 60));
        QCOMPARE(background(14), QColor(40, 40, 40));
        // Column 3 of the last row shows that row's key, F2 for renaming a track.
        QCOMPARE(help->model()->data(help->model()->index(18, 3)).toString(), QStringLiteral("F2"));

        QTest::keyClicks(help->plainTextEditFilter, QStringLiteral("zoom"));
        // Typing "zoom" into the filter leaves four of the nineteen rows.
        QCOMPARE(help->proxy()->rowCount(), 4);
        help->hide();

        // The help button and F1 show the same window again, filter and looks kept.
        QTest::mouseClick(window->findChild<QPushButton *>("pushButtonHelp"), Qt::LeftButton);
        // The help window is reused, not rebuilt, which is why the filter text and row colours
        // survive the hide.
        QCOMPARE(window->keyboardHelp(), help);
        QTRY_VERIFY(help->isVisible());
        QCOMPARE(help->plainTextEditFilter->toPlainText(), QStringLiteral("zoom"));
        QCOMPARE(help->proxy()->rowCount(), 4);
        QCOMPARE(background(14), QColor(40, 40, 40));
        // The main window must be active again, otherwise F1 would go to the help window rather
        // than to the shortcut.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        sendKey(*window, Qt::Key_F1);
        QCOMPARE(window->keyboardHelp(), help);
        help->close();
    }

    // Escape closes the help window and touches nothing of the main window; closing the main
    // window closes the help window with it, so that no window of the program stays behind.
    void helpWindowCloses()
    {
        auto window = makeWindow();
        QVERIFY(window);
        sendKey(*window, Qt::Key_F1);
        ShortcutHelpWidget *help = window->keyboardHelp();
        QVERIFY(help);
        QVERIFY(QTest::qWaitForWindowActive(help));
        // Escape goes to whatever widget has the focus in the help window, or to the help window
        // when none does.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : help, Qt::Key_Escape);
        QTRY_VERIFY(!help->isVisible());
        QVERIFY(window->isVisible());

        QTest::mouseClick(window->findChild<QPushButton *>("pushButtonHelp"), Qt::LeftButton);
        QVERIFY(QTest::qWaitForWindowActive(help));
        // Closing the main window is accepted here because the project is untouched and there is
        // nothing to ask about.
        QVERIFY(window->close());
        QVERIFY(!help->isVisible());
        // No top-level widget of the program may stay visible, the help window included.
        for (QWidget *w : QApplication::topLevelWidgets())
            QVERIFY2(!w->isVisible(), qPrintable(w->objectName()));
    }

    // Fifteen tracks do not fit the window: the rows scroll and the wheel over the headers
    // reaches the last one.
    void manyTracksScroll()
    {
        auto window = makeWindow();
        QVERIFY(window);
        // Fifteen short tracks, enough rows to overflow the 700 px window.
        for (int i = 0; i < 15; ++i)
            addFilledTrack(*window, 1000);
        QCOMPARE(window->rows().size(), 15);
        // The window must not grow to fit the rows: its size hint stays below 700 so the rows
        // scroll inside it.
        QVERIFY(window->minimumSizeHint().height() < 700);
        QCOMPARE(window->height(), 700);
        QScrollArea *area = window->trackScrollArea();
        QTRY_VERIFY(area->verticalScrollBar()->maximum() > 0);
        QVERIFY(area->verticalScrollBar()->isVisible());
        // A widget counts as shown only when its whole rectangle lies inside the viewport; a
        // partly visible row does not count.
        const auto shown = [area](QWidget *w) {
            return area->viewport()->rect().contains(QRect(w->mapTo(area->viewport(), QPoint()), w->size()));
        };
        TrackWidget *last = window->rows().last();
        QVERIFY(!shown(last));
        // Up to a hundred notches, each sent over the lowest header still showing more than 20 px,
        // until the last row comes fully into view.
        for (int i = 0; i < 100 && !shown(last); ++i) {
            // Over the header of the row at the bottom of the area.
            QWidget *header = nullptr;
            // The loop keeps the last match in row order, so the wheel goes to the lowest header
            // that can still take it.
            for (TrackWidget *row : window->rows())
                if (row->header->visibleRegion().boundingRect().height() > 20)
                    header = row->header;
            QVERIFY(header);
            const QRect visible = header->visibleRegion().boundingRect();
            // A negative delta of 120 is one notch towards the user, which scrolls the rows down.
            wheelOver(header, QPoint(120, visible.center().y()), -120);
        }
        QVERIFY(shown(last));
        // Scrolling rows changes no view range.
        QCOMPARE(window->currentProject()->timeline.viewEnd, 1000);
    }

    // The scroll bar under the views moves over the project; zooming out stops at the whole
    // project, by wheel and by key.
    void timeScrollAndZoomLimits()
    {
        auto window = makeWindow();
        QVERIFY(window);
        // The project is as long as its longest track, 441000 frames, not the sum of both.
        addFilledTrack(*window, 441000);
        addFilledTrack(*window, 200000);
        const TimelineState &t = window->currentProject()->timeline;
        QScrollBar *bar = window->timeScrollBar();
        QTRY_VERIFY(bar->isVisible());
        QCOMPARE(t.viewStart, 0);
        QCOMPARE(t.viewEnd, 441000);
        // With the whole project in view the bar has no range to scroll.
        QCOMPARE(bar->maximum(), 0);

        // Ctrl+Plus zooms in around the cursor at 0.
        for (int i = 0; i < 5; ++i)
            sendKey(*window, Qt::Key_Plus, Qt::ControlModifier);
        const qint64 span = t.viewEnd - t.viewStart;
        QCOMPARE(t.viewStart, 0);
        // Five zoom steps must leave between a quarter and a third of the 441000 frames, that is
        // 110250 to 147000 frames.
        QVERIFY2(span < 441000 / 3 && span > 441000 / 4, qPrintable(QString::number(span)));
        // The bar's range is the project minus the visible span, and one page is that span, so the
        // handle's size shows the zoom.
        QCOMPARE(bar->maximum(), 441000 - span);
        QCOMPARE(bar->pageStep(), span);

        // Dragging the handle to the right end shows the end of the project, in every row.
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = Qt::Horizontal;
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = bar->sliderPosition();
        option.sliderValue = bar->value();
        option.pageStep = bar->pageStep();
        option.singleStep = bar->singleStep();
        const QRect handle = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
        QVERIFY(handle.isValid());
        QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, handle.center());
        // The drag passes the middle before going 200 px past the right edge, where the view must
        // stop at the project's end.
        QTest::mouseMove(bar, QPoint(bar->width() / 2, handle.center().y()));
        QTest::mouseMove(bar, QPoint(bar->width() + 200, handle.center().y()));
        QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar->width() + 200, handle.center().y()));
        // The span is kept, so dragging moves the view without zooming it.
        QCOMPARE(t.viewEnd, 441000);
        QCOMPARE(t.viewEnd - t.viewStart, span);
        // Every row follows the bar, not only the one the drag started from.
        for (TrackWidget *row : window->rows())
            QCOMPARE(row->view->viewEnd(), 441000);

        // Wheel notches away from the screen end with the whole project in view.
        WaveformView *view = window->rows().last()->view;
        // Thirty notches out, near the right edge of the view: far more than is needed to undo the
        // zoom, so the result shows the upper limit.
        for (int i = 0; i < 30; ++i) {
            const QPointF at(view->width() * 0.9, 50);
            QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(view, &wheel);
        }
        QCOMPARE(t.viewStart, 0);
        QCOMPARE(t.viewEnd, 441000);
        QCOMPARE(bar->maximum(), 0);

        // So does Ctrl+Minus, from a view in the middle.
        view->setViewRange(200000, 210000);
        QCOMPARE(bar->value(), 200000);
        for (int i = 0; i < 30; ++i)
            sendKey(*window, Qt::Key_Minus, Qt::ControlModifier);
        QCOMPARE(t.viewStart, 0);
        QCOMPARE(t.viewEnd, 441000);
    }

    // Dragging past either edge of the view selects up to the edge of the project; a click past
    // its end puts the cursor at the end.
    void selectionStaysInProject()
    {
        auto window = makeWindow();
        QVERIFY(window);
        // 88200 frames is two seconds at 44100 frames per second.
        addFilledTrack(*window, 88200);
        WaveformView *view = window->rows().first()->view;
        // The project fills the left half of the view.
        view->setViewRange(0, 176400);
        const TimelineState &t = window->currentProject()->timeline;
        const int w = view->width();
        const int press = w / 4;
        // Pressing at a quarter of the width, with 176400 frames across the view, anchors the
        // selection near frame 44100.
        const qint64 anchor = view->xToFrame(press);
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(press, 50));
        QTest::mouseMove(view, QPoint(press / 2, 50));
        // Moving 5 px left of the view clamps the moving end to frame 0, with the anchor still the
        // other end.
        QTest::mouseMove(view, QPoint(-5, 50));
        QCOMPARE(t.selectionEnd, 0);
        QVERIFY(t.hasSelection());
        QCOMPARE(t.selectionLow(), 0);
        QCOMPARE(t.selectionHigh(), anchor);
        // Past the right edge the moving end stops at the project's end, 88200, even though the
        // view reaches 176400.
        QTest::mouseMove(view, QPoint(w + 40, 50));
        QCOMPARE(t.selectionEnd, 88200);
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(w + 40, 50));
        QVERIFY(t.hasSelection());
        QCOMPARE(t.selectionLow(), anchor);
        QCOMPARE(t.selectionHigh(), 88200);

        // Three quarters across is about frame 132300, beyond the 88200 frames of the project, so
        // the cursor is clamped to the end.
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(w * 3 / 4, 50));
        QCOMPARE(t.cursor.position, 88200);
        // 88200 frames at 44100 per second reads as exactly two seconds.
        QCOMPARE(window->form()->labelPosition->text(), QStringLiteral("00:00:02.000"));
    }

    // The transport glyphs stand out at least 3:1 from their buttons, in the light palette and
    // in a dark one.
    void transportIconsRead()
    {
        auto window = makeWindow();
        QVERIFY(window);
        Ui_Peld *ui = window->form();
        // A dark palette built by hand, with light text on dark buttons, so the glyphs must follow
        // the palette's text colour to stay readable.
        QPalette dark = window->palette();
        dark.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
        dark.setColor(QPalette::Button, QColor(0x38, 0x38, 0x38));
        dark.setColor(QPalette::ButtonText, QColor(0xF0, 0xF0, 0xF0));
        dark.setColor(QPalette::WindowText, QColor(0xF0, 0xF0, 0xF0));
        // Both palettes are checked, the window's own first and the dark one second.
        for (const QPalette &palette : {window->palette(), dark}) {
            window->setPalette(palette);
            for (QPushButton *button : {ui->pushButtonPlayStop, ui->pushButtonStop, ui->pushButtonGoStart,
                                        ui->pushButtonGoEnd}) {
                // Grabbing the button gives the pixels as drawn, background and tinted glyph
                // together.
                const QImage image = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
                // The measured radius is scaled by the device pixel ratio, so 20 logical pixels
                // are measured on high-density screens too.
                const glyphcheck::Glyph g = glyphcheck::measure(
                    image, QPoint(image.width() / 2, image.height() / 2), int(20 * button->devicePixelRatioF()));
                // At least 40 pixels must reach the required contrast; g.best reports the highest
                // contrast found when that fails.
                QVERIFY2(g.readable >= 40, qPrintable(QStringLiteral("%1: %2 pixels, best %3")
                                                          .arg(button->objectName())
                                                          .arg(g.readable)
                                                          .arg(g.best)));
            }
        }
    }

    // A home without a Desktop folder: both dialogs start at home with no name. After an
    // import the save dialog starts beside the sound and offers its name as a project.
    void dialogsStartWhereUseful()
    {
        auto window = makeWindow();
        QVERIFY(window);
        const QString home = QDir(folder).filePath(QStringLiteral("home"));
        // With no Desktop folder in the new home, the dialogs must fall back to the home folder
        // itself.
        QVERIFY(!QDir(home).exists(QStringLiteral("Desktop")));
        // Open and save are both cancelled with an empty answer; only the folder and name they
        // offered are checked.
        for (int key : {Qt::Key_O, Qt::Key_S}) {
            DialogSeen seen;
            auto answer = answerFileDialog(folder, QString(), &seen);
            sendKey(*window, key, Qt::ControlModifier);
            QVERIFY(answer->answered());
            QCOMPARE(seen.directory, home);
            QCOMPARE(seen.name, QString());
        }

        // 2000 interleaved values in two channels make a WAV of 1000 frames.
        QList<qint16> pcm(2000, 1000);
        const QString wav = QDir(folder).filePath(QStringLiteral("Drum loop.take.wav"));
        QVERIFY(writeWav(wav, pcm, 2, 44100));
        // The WAV's bytes are kept to show below that saving the project leaves the imported sound
        // as it was.
        const QByteArray sound = readAll(wav);
        {
            auto answer = answerFileDialog(folder, QStringLiteral("Drum loop.take.wav"));
            sendKey(*window, Qt::Key_O, Qt::ControlModifier);
            QVERIFY(answer->answered());
        }
        QCOMPARE(window->currentProject()->tracks.size(), 1);
        DialogSeen seen;
        {
            // After the import the save dialog proposes the sound's folder and its name with the
            // last extension replaced by .peld.
            auto answer = answerFileDialog(folder, QStringLiteral("Drum loop.take.peld"), &seen);
            sendKey(*window, Qt::Key_S, Qt::ControlModifier);
            QVERIFY(answer->answered());
        }
        QCOMPARE(seen.directory, folder);
        QCOMPARE(seen.name, QStringLiteral("Drum loop.take.peld"));
        // The save runs on its own thread, so the file is read only after the save has finished.
        window->waitForSave();
        QVERIFY(ProjectFile::load(QDir(folder).filePath(QStringLiteral("Drum loop.take.peld"))));
        QCOMPARE(readAll(wav), sound);
        // A finished save clears the project's changed mark.
        QVERIFY(!window->currentProject()->tainted);
        // The next open starts in the same folder, with no name.
        DialogSeen again;
        // The next open dialog starts in the folder of the last save, with an empty name.
        auto answer = answerFileDialog(folder, QString(), &again);
        sendKey(*window, Qt::Key_O, Qt::ControlModifier);
        QVERIFY(answer->answered());
        QCOMPARE(again.directory, folder);
        QCOMPARE(again.name, QString());
    }

    // The track keys act on the row last clicked; a header's menu acts on its own row. Letters
    // typed while renaming go into the name.
    void currentTrackAndMenu()
    {
        auto window = makeWindow();
        QVERIFY(window);
        addFilledTrack(*window, 1000, QStringLiteral("A"));
        addFilledTrack(*window, 1000, QStringLiteral("B"));
        addFilledTrack(*window, 1000, QStringLiteral("C"));
        const PeldProjectPtr p = window->currentProject();
        // Without a click the last row is current.
        QVERIFY(window->rows().last()->header->isCurrent());

        // The menu of B's header removes B.
        TrackHeaderWidget *headerB = window->rows()[1]->header;
        // The menu is requested on B's header while C is current, to show that the menu acts on
        // its own row.
        rightClick(headerB, QPoint(120, 50));
        QMenu *menu = nullptr;
        // The popup opens asynchronously, so the test waits until it is the active popup widget.
        QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())));
        QAction *remove = nullptr;
        for (QAction *a : menu->actions())
            if (a->text() == QStringLiteral("Remove Track"))
                remove = a;
        QVERIFY(remove);
        // The menu shows the same key as the global shortcut for removing the current track.
        QCOMPARE(remove->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(remove).center());
        QCOMPARE(p->tracks.size(), 2);
        QCOMPARE(p->tracks[0]->name, QStringLiteral("A"));
        QCOMPARE(p->tracks[1]->name, QStringLiteral("C"));
        QVERIFY(p->tainted);
        // The splitter loses B's row only after the rows are rebuilt, so the count is awaited.
        QTRY_COMPARE(window->form()->trackSplitter->count(), 2);

        // A click on A's header makes A current: M, S and F2 act on it.
        QTest::mouseClick(window->rows().first()->header, Qt::LeftButton, Qt::NoModifier, QPoint(120, 50));
        QVERIFY(window->rows().first()->header->isCurrent());
        QVERIFY(!window->rows().last()->header->isCurrent());
        // M and S act on track A, which was just clicked, and leave C untouched.
        sendKey(*window, Qt::Key_M);
        sendKey(*window, Qt::Key_S);
        QVERIFY(p->tracks[0]->muted);
        QVERIFY(p->tracks[0]->solo);
        QVERIFY(!p->tracks[1]->muted && !p->tracks[1]->solo);
        QVERIFY(window->rows().first()->header->muteButton->isChecked());
        sendKey(*window, Qt::Key_F2);
        QLineEdit *edit = window->rows().first()->header->nameEdit;
        QTRY_VERIFY(edit->isVisible());
        // F2 moves the keyboard focus into the name field, so the typed letters go there and not
        // to the window's shortcuts.
        QCOMPARE(QApplication::focusWidget(), edit);
        QTest::keyClicks(edit, QStringLiteral("Mars"));
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(p->tracks[0]->name, QStringLiteral("Mars"));
        QCOMPARE(window->rows().first()->header->nameLabel->text(), QStringLiteral("Mars"));
        // The letters went into the name, not to the keys.
        QVERIFY(p->tracks[0]->muted);
        QVERIFY(p->tracks[0]->solo);
        QVERIFY(!window->form()->pushButtonRecord->isChecked());

        // Ctrl+Shift+T removes the current row, then the last one.
        sendKey(*window, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
        // The current row, A, goes first; afterwards C is the only row left and is removed next.
        QCOMPARE(p->tracks.size(), 1);
        QCOMPARE(p->tracks[0]->name, QStringLiteral("C"));
        sendKey(*window, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(p->tracks.isEmpty());
        // A third removal on an empty project must do nothing.
        sendKey(*window, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(p->tracks.isEmpty());
    }

    // Each row gives the Space press, the timeline before it and the loop, looping flag and cursor
    // expected afterwards.
    void spaceRules_data()
    {
        QTest::addColumn<bool>("shift");
        QTest::addColumn<bool>("buttonFocused");
        QTest::addColumn<qint64>("cursor");
        QTest::addColumn<qint64>("selectionStart");
        QTest::addColumn<qint64>("selectionEnd");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<qint64>("loopStart");
        QTest::addColumn<qint64>("loopEnd");
        QTest::addColumn<bool>("looping");
        QTest::addColumn<qint64>("cursorAfter");
        // Each case runs twice, once with a toolbar button holding the focus, to show that Space
        // does not click the focused button.
        for (bool focused : {false, true}) {
            const QByteArray tag = focused ? " (toolbar button focused)" : "";
            // The selection was dragged from 88200 back to 44100, so Shift+Space loops 44100 to
            // 88200 and the cursor moves to the selection's lower end.
            QTest::newRow("shift, selection dragged back" + tag)
                << true << focused << qint64(88200) << qint64(88200) << qint64(44100) << qint64(132300) << qint64(44100)
                << qint64(88200) << true << qint64(44100);
            // Plain Space over the same selection also moves the cursor to 44100, but clears the
            // loop to 0 to 0 and does not loop.
            QTest::newRow("plain, selection dragged back" + tag)
                << false << focused << qint64(88200) << qint64(88200) << qint64(44100) << qint64(132300) << qint64(0)
                << qint64(0) << false << qint64(44100);
            // With no selection, Shift+Space loops from the cursor at 1000 to the project's end at
            // 5000.
            QTest::newRow("shift, no selection" + tag) << true << focused << qint64(1000) << qint64(-1) << qint64(-1)
                                                       << qint64(5000) << qint64(1000) << qint64(5000) << true
                                                       << qint64(1000);
            // With the cursor at the end, the loop would be empty, 5000 to 5000, so looping stays
            // off.
            QTest::newRow("shift, cursor at the end" + tag)
                << true << focused << qint64(5000) << qint64(-1) << qint64(-1) << qint64(5000) << qint64(5000)
                << qint64(5000) << false << qint64(5000);
        }
    }
    // Without a sound server nothing plays: the loop and cursor rules still apply and the play
    // button is released again with its play icon.
    void spaceRules()
    {
        QFETCH(bool, shift);
        QFETCH(bool, buttonFocused);
        QFETCH(qint64, cursor);
        QFETCH(qint64, selectionStart);
        QFETCH(qint64, selectionEnd);
        QFETCH(qint64, length);
        QFETCH(qint64, loopStart);
        QFETCH(qint64, loopEnd);
        QFETCH(bool, looping);
        QFETCH(qint64, cursorAfter);
        auto window = makeWindow();
        QVERIFY(window);
        addFilledTrack(*window, length);
        TimelineState &t = window->currentProject()->timeline;
        t.cursor.position = cursor;
        t.selectionStart = selectionStart;
        t.selectionEnd = selectionEnd;
        // A loop of 7 to 9 is set beforehand, so every case shows that the loop is rewritten, not
        // left as it was.
        t.loopStart = 7;
        t.loopEnd = 9;
        // If Space clicked the focused Go to end button, the cursor would jump to the project's
        // end and the final checks would fail.
        QPushButton *focus = window->form()->pushButtonGoEnd;
        if (buttonFocused) {
            focus->setFocus();
            QCOMPARE(QApplication::focusWidget(), focus);
        }
        // PULSE_SERVER points at no server, so starting the output fails; this warning is expected
        // and must not fail the test.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^PeldEngine: could not start the output device"));
        // With no output the failed start is shown in a box.
        BoxSeen seen;
        // The answerer must be ready before Space, because the failure box opens while the key is
        // handled.
        auto box = answerBox(QStringLiteral("OK"), &seen);
        sendKey(*window, Qt::Key_Space, shift ? Qt::ShiftModifier : Qt::NoModifier);
        QTRY_VERIFY_WITH_TIMEOUT(box->answered(), 20000);
        QCOMPARE(seen.title, QStringLiteral("Audio device"));
        QCOMPARE(t.loopStart, loopStart);
        QCOMPARE(t.loopEnd, loopEnd);
        QCOMPARE(t.looping, looping);
        QCOMPARE(t.cursor.position, cursorAfter);
        QVERIFY(!t.playing);
        // Neither the timeline nor the engine may be left playing after the failed start.
        QVERIFY(!window->audioEngine()->isPlaying());
        QVERIFY(!window->form()->pushButtonPlayStop->isChecked());
        // The play button is back to its play icon, not the one it shows while playing.
        QCOMPARE(iconImage(window->form()->pushButtonPlayStop->icon()),
                 iconImage(window->transportIcon(":/icons/media/play.svg")));
        QVERIFY(!window->isRefreshing());
        // The focused button was not clicked.
        QCOMPARE(t.cursor.position, cursorAfter);
        QCOMPARE(window->form()->labelPosition->text(), t.formatTime(cursorAfter));
    }

    void recordWithoutInputReleases()
    {
        auto window = makeWindow();
        QVERIFY(window);
        // The cursor is set to 777 to show that a failed record start leaves it where it was.
        window->currentProject()->timeline.cursor.position = 777;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^PeldEngine: could not start the input device"));
        BoxSeen recordSeen;
        auto recordBox = answerBox(QStringLiteral("OK"), &recordSeen);
        QTest::mouseClick(window->form()->pushButtonRecord, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(recordBox->answered(), 20000);
        QCOMPARE(recordSeen.title, QStringLiteral("Audio device"));
        QVERIFY(!window->form()->pushButtonRecord->isChecked());
        QVERIFY(!window->audioEngine()->isRecording());
        // A failed start adds no take track and does not mark the project as changed.
        QVERIFY(window->currentProject()->tracks.isEmpty());
        QVERIFY(!window->currentProject()->tainted);
        QVERIFY(!window->isRefreshing());
        QCOMPARE(window->currentProject()->timeline.cursor.position, 777);

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^PeldEngine: could not start the output device"));
        auto playBox = answerBox(QStringLiteral("OK"));
        // The play button fails the same way and must end up released as well.
        QTest::mouseClick(window->form()->pushButtonPlayStop, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(playBox->answered(), 20000);
        QVERIFY(!window->form()->pushButtonPlayStop->isChecked());
        QVERIFY(!window->isRefreshing());
        // The Stop button with nothing running only keeps the play button released.
        QTest::mouseClick(window->form()->pushButtonStop, Qt::LeftButton);
        QVERIFY(!window->form()->pushButtonPlayStop->isChecked());
    }

    void cursorAndTrackCommands()
    {
        auto window = makeWindow();
        QVERIFY(window);
        // Empty project: End puts the cursor at 0, zoom to fit does nothing.
        window->currentProject()->timeline.cursor.position = 500;
        sendKey(*window, Qt::Key_End);
        QCOMPARE(window->currentProject()->timeline.cursor.position, 0);
        sendKey(*window, Qt::Key_0, Qt::ControlModifier);
        // Zoom to fit on an empty project leaves the view end at 0.
        QCOMPARE(window->currentProject()->timeline.viewEnd, 0);

        // Ctrl+T adds empty stereo tracks; their view range is 0..1.
        sendKey(*window, Qt::Key_T, Qt::ControlModifier);
        sendKey(*window, Qt::Key_T, Qt::ControlModifier);
        const PeldProjectPtr p = window->currentProject();
        QCOMPARE(p->tracks.size(), 2);
        QCOMPARE(p->tracks[1]->name, QStringLiteral("Track 2"));
        QCOMPARE(p->tracks[1]->channelCount, 2);
        QCOMPARE(window->rows().size(), 2);
        QCOMPARE(p->timeline.viewStart, 0);
        // Empty tracks give the project a length of 0, and the view still covers one frame, 0 to
        // 1.
        QCOMPARE(p->timeline.viewEnd, 1);

        addFilledTrack(*window, 30000);
        QCOMPARE(window->rows().size(), 3);
        sendKey(*window, Qt::Key_End);
        QCOMPARE(p->timeline.cursor.position, 30000);
        // 30000 frames at 44100 per second is about 0.680 s, which is the time shown.
        QCOMPARE(window->form()->labelPosition->text(), QStringLiteral("00:00:00.680"));
        sendKey(*window, Qt::Key_Home);
        QCOMPARE(p->timeline.cursor.position, 0);
        QTest::mouseClick(window->form()->pushButtonGoEnd, Qt::LeftButton);
        QCOMPARE(p->timeline.cursor.position, 30000);
        // Zoom to fit then spans the whole 30000-frame project.
        sendKey(*window, Qt::Key_0, Qt::ControlModifier);
        QCOMPARE(p->timeline.viewEnd, 30000);

        // Every view follows a wheel zoom on one of them.
        WaveformView *last = window->rows().last()->view;
        // One notch away from the user, in the middle of the view, zooms in around that point.
        QWheelEvent wheel(QPointF(last->width() / 2, 30), last->mapToGlobal(QPointF(last->width() / 2, 30)),
                          QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(last, &wheel);
        // One notch leaves 24000 of the 30000 frames in view, that is four fifths of the span.
        QCOMPARE(p->timeline.viewEnd - p->timeline.viewStart, 24000);
        for (TrackWidget *row : window->rows()) {
            QCOMPARE(row->view->viewStart(), p->timeline.viewStart);
            QCOMPARE(row->view->viewEnd(), p->timeline.viewEnd);
        }
        // A click in a view moves the cursor and the position display.
        QTest::mouseClick(window->rows().first()->view, Qt::LeftButton, Qt::NoModifier, QPoint(0, 50));
        QCOMPARE(p->timeline.cursor.position, p->timeline.viewStart);
        QCOMPARE(window->form()->labelPosition->text(), p->timeline.formatTime(p->timeline.viewStart));

        // The changed mark is cleared first, so the next steps show which removals set it.
        p->unTaint(QStringLiteral("test"));
        // Index 5 is out of range with three tracks: nothing is removed and the project stays
        // unchanged.
        window->removeTrack(5);
        QCOMPARE(p->tracks.size(), 3);
        QVERIFY(!p->tainted);
        const AudioTrackPtr second = p->tracks[1];
        // Index -1 removes the third track, so the former second track ends up last.
        window->removeTrack(-1);
        QCOMPARE(p->tracks.size(), 2);
        QCOMPARE(p->tracks.last(), second);
        QVERIFY(p->tainted);
        // The taint reason names the operation that set the changed mark.
        QCOMPARE(p->taintReason, QStringLiteral("removeTrack"));
        QTRY_COMPARE(window->form()->trackSplitter->count(), 2);
        window->removeTrack(0);
        // The two calls without an index empty the project.
        window->removeTrack();
        window->removeTrack();
        QVERIFY(p->tracks.isEmpty());
        QTRY_COMPARE(window->form()->trackSplitter->count(), 0);
    }

    // Removing the longest track brings the cursor, the play position, the selection and the
    // loop back within the shorter project, so that the saved file opens as it was saved, without
    // a note. The mouse leaves the cursor and the selection late in the long track.
    void removingTheLongestTrackKeepsTheFileClean_data()
    {
        // From and to are fractions of the view's width; the expected selection bounds are -1 for
        // no selection.
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<qint64>("selectionLow");
        QTest::addColumn<qint64>("selectionHigh");
        // Fractions of the view's width (the long track fills it); -1 for none.
        QTest::newRow("a click late in the track") << 0.9 << -1.0 << qint64(-1) << qint64(-1);
        // Both ends lie beyond the short track's 30000 frames (0.7 of 88200 is about 61740), so
        // the selection must go away.
        QTest::newRow("a selection beyond the new end") << 0.7 << 0.95 << qint64(-1) << qint64(-1);
        // Dragged from 0.8 back to 0.1, the selection keeps its low end near 8820 and is cut at
        // 30000; the 0 only marks that a selection must remain.
        QTest::newRow("a selection dragged back across the new end") << 0.8 << 0.1 << qint64(0) << qint64(30000);
    }
    void removingTheLongestTrackKeepsTheFileClean()
    {
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(qint64, selectionLow);
        QFETCH(qint64, selectionHigh);
        auto window = makeWindow();
        QVERIFY(window);
        addFilledTrack(*window, 30000, QStringLiteral("Short"));
        addFilledTrack(*window, 88200, QStringLiteral("Long"));
        // A third, empty track, so that the project does not end up with one track only.
        window->addTrack();
        // Zoom to fit makes the long track's 88200 frames fill the view, so the fractions above
        // map onto it.
        sendKey(*window, Qt::Key_0, Qt::ControlModifier);
        const PeldProjectPtr p = window->currentProject();
        TimelineState &t = p->timeline;
        // Row 1 is the long track, and the click or drag on it also makes it the current row.
        WaveformView *view = window->rows()[1]->view;
        const int w = view->width();
        const QPoint press(int(w * from), 50);
        if (to < 0) {
            QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, press);
        } else {
            QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, press);
            QTest::mouseMove(view, QPoint(int(w * (from + to) / 2), 50));
            QTest::mouseMove(view, QPoint(int(w * to), 50));
            QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(int(w * to), 50));
            QVERIFY(t.hasSelection());
            QVERIFY(t.selectionHigh() > 30000);
            // The selection keeps its part within the short track.
            if (selectionLow >= 0)
                selectionLow = t.selectionLow();
        }
        QVERIFY2(t.cursor.position > 30000, qPrintable(describe(p)));
        // Where an earlier playback over the long track stopped, and a loop over its end.
        t.play.position = 80000;
        t.loopStart = 40000;
        t.loopEnd = 88200;
        QVERIFY(window->rows()[1]->header->isCurrent());

        // Ctrl+Shift+T removes the current row, the long track.
        sendKey(*window, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(p->tracks.size(), 2);
        QCOMPARE(p->tracks.first()->name, QStringLiteral("Short"));
        QCOMPARE(p->length(), 30000);
        // The cursor and the play position are clamped to the new end at 30000 frames.
        QCOMPARE(t.cursor.position, 30000);
        QCOMPARE(window->form()->labelPosition->text(), t.formatTime(30000));
        QCOMPARE(t.play.position, 30000);
        QCOMPARE(t.selectionLow(), selectionLow);
        QCOMPARE(t.selectionHigh(), selectionHigh);
        QCOMPARE(t.hasSelection(), selectionLow >= 0);
        QVERIFY(!t.looping);
        // The loop reached past the new end, so it is cleared to 0 to 0 and looping is off.
        QCOMPARE(t.loopStart, 0);
        QCOMPARE(t.loopEnd, 0);
        QCOMPARE(p->taintReason, QStringLiteral("removeTrack"));
        // The state after the removal is what the saved and reopened file must reproduce.
        const QString removed = describe(p);

        QCOMPARE(saveThroughDialog(*window, QStringLiteral("shorter")), QStringLiteral("Save Project"));
        QVERIFY(!p->tainted);
        FailureSeen note;
        // The failure box answerer is armed over the reopen; any box that comes is a failure the
        // checks below report.
        auto box = answerFailureBox(&note);
        {
            auto answer = answerFileDialog(folder, QStringLiteral("shorter.peld"));
            sendKey(*window, Qt::Key_O, Qt::ControlModifier);
            QVERIFY(answer->answered());
        }
        // The reopen replaces the project object, and the wait lasts until the worker has finished
        // loading.
        QTRY_VERIFY_WITH_TIMEOUT(window->currentProject() != p && !window->isLoading(), 30000);
        const PeldProjectPtr reopened = window->currentProject();
        // A value the reader had to change would have marked the project changed and shown a box.
        QVERIFY2(!reopened->tainted, qPrintable(reopened->taintReason));
        QVERIFY2(!box->answered(), qPrintable(note.title + ": " + note.text));
        QString expected = removed;
        QString actual = describe(reopened);
        // The view range and the changed flag are not part of the comparison, so both texts drop
        // them.
        for (QString *text : {&expected, &actual})
            text->replace(QRegularExpression(" view \\S+ tainted \\S+"), QString());
        QCOMPARE(actual, expected);
    }

    void importSaveAndLoad()
    {
        auto window = makeWindow();
        QVERIFY(window);
        // A generated stereo WAV.
        QList<qint16> pcm;
        // Two different ramps give the left and right channels different values at every frame.
        for (int i = 0; i < 22050; ++i) {
            pcm << qint16((i * 37) % 20000 - 10000) << qint16(-((i * 11) % 30000) + 15000);
        }
        const QString wav = QDir(folder).filePath(QStringLiteral("Drum loop.take.wav"));
        QVERIFY(writeWav(wav, pcm, 2, 44100));

        DialogSeen seen;
        {
            // The full path is typed into the dialog, so the import does not depend on the folder
            // the dialog starts in.
            auto answer = answerFileDialog(folder, wav, &seen);
            sendKey(*window, Qt::Key_O, Qt::ControlModifier);
            QVERIFY(answer->answered());
        }
        QCOMPARE(seen.title, QStringLiteral("Open File"));
        QCOMPARE(seen.filters.join(";;"), openFileFilter);
        const PeldProjectPtr p = window->currentProject();
        QCOMPARE(p->tracks.size(), 1);
        const AudioTrackPtr track = p->tracks.first();
        // The track takes the file's name without the ".take.wav" ending.
        QCOMPARE(track->name, QStringLiteral("Drum loop"));
        QCOMPARE(track->channelCount, 2);
        QCOMPARE(track->length(), 22050);
        // Every 997th frame is compared; each 16-bit value divided by 32768 must give the stored
        // float exactly.
        for (int i = 0; i < 22050; i += 997) {
            QCOMPARE(track->channels[0][i], float(pcm[2 * i]) / 32768.0f);
            QCOMPARE(track->channels[1][i], float(pcm[2 * i + 1]) / 32768.0f);
        }
        QVERIFY(p->tainted);
        // The import counts as the project's first track.
        QCOMPARE(p->trackCounter, 1);
        QCOMPARE(window->rows().size(), 1);
        QCOMPARE(p->timeline.viewStart, 0);
        QCOMPARE(p->timeline.viewEnd, 22050);
        // The imported file becomes the last file the window remembers.
        QCOMPARE(storedSetting(*window, Peld::lastFileKey).toString(), wav);

        // Markers, a second track and names to keep.
        addFilledTrack(*window, 3000, QStringLiteral("Pad"));
        p->tracks.last()->muted = true;
        p->timeline.cursor.position = 1234;
        p->timeline.play = TimeMarker{QStringLiteral("cursor"), 999};
        // The selection is stored reversed, start 5000 after end 100, to show that its direction
        // survives saving.
        p->timeline.selectionStart = 5000;
        p->timeline.selectionEnd = 100;
        p->timeline.loopStart = 10;
        p->timeline.loopEnd = 20;
        const QString described = describe(p);

        QCOMPARE(saveThroughDialog(*window, QStringLiteral("song")), QStringLiteral("Save Project"));
        const QString saved = QDir(folder).filePath(QStringLiteral("song.peld"));
        QVERIFY(QFile::exists(saved));
        QVERIFY(!p->tainted);
        // After the save the remembered file is the project, no longer the imported WAV.
        QCOMPARE(storedSetting(*window, Peld::lastFileKey).toString(), saved);

        // A new project, then the file back.
        sendKey(*window, Qt::Key_N, Qt::ControlModifier);
        QVERIFY(window->currentProject() != p);
        QVERIFY(window->currentProject()->tracks.isEmpty());
        {
            auto answer = answerFileDialog(folder, QStringLiteral("song.peld"), &seen);
            QTest::mouseClick(window->form()->pushButtonLoad, Qt::LeftButton);
            QVERIFY(answer->answered());
        }
        // Read on a worker; the open project stays until then.
        QTRY_VERIFY_WITH_TIMEOUT(!window->isLoading(), 30000);
        QCOMPARE(seen.directory, folder);
        const PeldProjectPtr loaded = window->currentProject();
        QVERIFY(loaded != p);
        QVERIFY(!loaded->tainted);
        QCOMPARE(loaded->tracks.size(), 2);
        // View range and flags are not stored: compare the rest.
        QString expected = described;
        QString actual = describe(loaded);
        // The loop part of each description is normalised on both sides, and the loop bounds are
        // then compared directly.
        expected.replace(QRegularExpression(" view \\S+ tainted \\S+"), QString());
        actual.replace(QRegularExpression(" view \\S+ tainted \\S+"), QString());
        expected.replace(QRegularExpression(" loop \\S+ \\S+"), QStringLiteral(" loop 10..20"));
        actual.replace(QRegularExpression(" loop \\S+ \\S+"), QStringLiteral(" loop 10..20"));
        QCOMPARE(actual, expected);
        QCOMPARE(loaded->timeline.play.name, QStringLiteral("cursor"));
        QCOMPARE(loaded->timeline.cursor.name, QStringLiteral("cursor"));
        QCOMPARE(loaded->timeline.loopStart, 10);
        QCOMPARE(loaded->timeline.loopEnd, 20);
        for (int t = 0; t < 2; ++t)
            for (int c = 0; c < 2; ++c) {
                const QList<float> &a = p->tracks[t]->channels[c];
                const QList<float> &b = loaded->tracks[t]->channels[c];
                QCOMPARE(a.size(), b.size());
                // memcmp compares the float bits, so the samples must come back exactly as saved,
                // not merely close.
                QVERIFY(std::memcmp(a.constData(), b.constData(), size_t(a.size()) * sizeof(float)) == 0);
            }
        QCOMPARE(window->rows().size(), 2);
        QCOMPARE(window->rows().last()->header->nameLabel->text(), QStringLiteral("Pad"));
        QVERIFY(window->rows().last()->header->muteButton->isChecked());
    }

    void saveNames_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        // A name without an extension gets .peld added.
        QTest::newRow("no extension") << "x" << "x.peld";
        // An extension in capitals is kept as it is and not added again.
        QTest::newRow("capital extension") << "X.PELD" << "X.PELD";
        // Any other extension stays part of the name and .peld is added after it.
        QTest::newRow("other extension") << "mix.wav" << "mix.wav.peld";
    }
    void saveNames()
    {
        QFETCH(QString, typed);
        QFETCH(QString, written);
        auto window = makeWindow();
        QVERIFY(window);
        addFilledTrack(*window, 100);
        QVERIFY(!saveThroughDialog(*window, typed).isEmpty());
        // Exactly one project file is written, whatever the case of its extension.
        QCOMPARE(QDir(folder).entryList({"*.peld", "*.PELD"}, QDir::Files), QStringList{written});
        QVERIFY(!window->currentProject()->tainted);
        // The file opens as a project whatever the case of its extension.
        sendKey(*window, Qt::Key_N, Qt::ControlModifier);
        auto answer = answerFileDialog(folder, written);
        sendKey(*window, Qt::Key_O, Qt::ControlModifier);
        QVERIFY(answer->answered());
        QTRY_VERIFY_WITH_TIMEOUT(!window->isLoading(), 30000);
        QCOMPARE(window->currentProject()->tracks.size(), 1);
        QCOMPARE(window->currentProject()->tracks.first()->length(), 100);
    }

    // Typing "x" where "x.peld" exists asks before replacing it; declining writes nothing.
    void overwriteAsks()
    {
        auto window = makeWindow();
        QVERIFY(window);
        const QString existing = QDir(folder).filePath(QStringLiteral("x.peld"));
        // Content that is no project, so a replaced file can be told from the old one.
        const QByteArray old("not this project");
        QVERIFY(writeAll(existing, old));
        addFilledTrack(*window, 500);

        BoxSeen box;
        {
            auto dialog = answerFileDialog(folder, QStringLiteral("x"));
            // Both answerers are set up first: the dialog answers "x" and the box that follows is
            // declined.
            auto question = answerBox(QStringLiteral("&Cancel"), &box);
            sendKey(*window, Qt::Key_S, Qt::ControlModifier);
            QVERIFY(dialog->answered());
            QVERIFY(question->answered());
        }
        QCOMPARE(box.title, QStringLiteral("Replace File"));
        QVERIFY(box.text.contains(QStringLiteral("x.peld")));
        // Cancel is both the default and the Escape button, so pressing Enter or Escape keeps the
        // old file.
        QCOMPARE(box.defaultButton, QStringLiteral("&Cancel"));
        QCOMPARE(box.escapeButton, QStringLiteral("&Cancel"));
        QCOMPARE(readAll(existing), old);
        // Declining leaves the project marked as changed, because nothing was saved.
        QVERIFY(window->currentProject()->tainted);

        {
            auto dialog = answerFileDialog(folder, QStringLiteral("x"));
            // The second save accepts the replacement and overwrites the old file.
            auto question = answerBox(QStringLiteral("&Replace"));
            sendKey(*window, Qt::Key_S, Qt::ControlModifier);
            QVERIFY(question->answered());
        }
        QTRY_VERIFY_WITH_TIMEOUT(!window->isSaving(), 30000);
        // A replaced file starts with the project file's magic and loads as a project.
        QVERIFY(readAll(existing).startsWith("PELD"));
        QVERIFY(!window->currentProject()->tainted);
        QVERIFY(ProjectFile::load(existing));
    }

    void refusedFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QString>("reason");
        QByteArray valid;
        {
            // A real project at 48000 frames per second, written into memory as the base for the
            // damaged variants.
            const PeldProjectPtr p = createProject(48000);
            p->addTrack(QString(), 2)->channels = {QList<float>(5000, 0.25f), QList<float>(5000, -0.25f)};
            QBuffer buffer(&valid);
            buffer.open(QIODevice::WriteOnly);
            QVERIFY(ProjectFile::write(buffer, p));
        }
        QByteArray version2 = valid;
        // A valid file whose version byte is set to 2 must be refused as version 2 rather than as
        // damaged.
        version2[7] = 2;
        // Three bytes is shorter than a whole magic and must be refused as not being a project
        // file.
        QTest::newRow("three bytes") << QByteArray("PEL") << "Wrong MAGIC found in file while loading"
                                     << "not a project file";
        QTest::newRow("other magic") << QByteArray("RIFF0000") << "Wrong MAGIC found in file while loading"
                                     << "not a project file";
        QTest::newRow("version 2") << version2 << "Wrong VERSION found in file while loading" << "version 2";
        // Cutting the valid file in half leaves the header readable but the data short, which the
        // reader reports as damage.
        QTest::newRow("truncated") << valid.left(valid.size() / 2) << "Damaged project file" << "damaged at byte";
    }
    // A refused file leaves the open project as it was and says why in a box.
    void refusedFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, warning);
        QFETCH(QString, reason);
        auto window = makeWindow();
        QVERIFY(window);
        addFilledTrack(*window, 100, QStringLiteral("Mine"));
        const PeldProjectPtr before = window->currentProject();
        const QString described = describe(before);
        const QString path = QDir(folder).filePath(QStringLiteral("bad.peld"));
        QVERIFY(writeAll(path, bytes));
        // Each row expects its own warning; the text is escaped so that it matches literally.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(warning)));
        FailureSeen failure;
        {
            auto dialog = answerFileDialog(folder, QStringLiteral("bad.peld"));
            // The open project has changes, so the unsaved-changes question comes first and is
            // answered with Discard.
            auto question = answerBox(QStringLiteral("&Discard"));
            auto box = answerFailureBox(&failure);
            sendKey(*window, Qt::Key_O, Qt::ControlModifier);
            QVERIFY(dialog->answered());
            QVERIFY(question->answered());
            QTRY_VERIFY_WITH_TIMEOUT(box->answered(), 30000);
        }
        QCOMPARE(failure.title, QStringLiteral("Could Not Open"));
        QVERIFY2(failure.text.contains(path) && failure.text.contains(reason), qPrintable(failure.text));
        // The failed load leaves the same project object with the same description in place.
        QCOMPARE(window->currentProject(), before);
        QCOMPARE(describe(before), described);
        QVERIFY(before->tainted);
        QCOMPARE(window->rows().size(), 1);
        QCOMPARE(window->rows().first()->header->nameLabel->text(), QStringLiteral("Mine"));
        // A refused file is not remembered as the last file.
        QVERIFY(storedSetting(*window, Peld::lastFileKey).toString().isEmpty());
    }

    // A save that fails (full disk, a folder that takes no writes, a folder gone after the
    // dialog) shows a box naming the file and the reason; the old file and the project's
    // changed mark stay, and the folder is not offered next time.
    void failingSave_data()
    {
        QTest::addColumn<QString>("how");
        // Four ways for a save to fail; the first two run out of room and the last two fail to
        // write at all.
        for (const char *how : {"file size limit", "full tmpfs", "read-only folder", "folder moved away"})
            QTest::newRow(how) << QString::fromLatin1(how);
    }
    void failingSave()
    {
        QFETCH(QString, how);
        std::unique_ptr<ShortOfRoom> room;
        QString target = QDir(folder).filePath(QStringLiteral("songs"));
        // Both of these need a small tmpfs, which only a process allowed to mount one can get.
        if (how == QLatin1String("full tmpfs") || how == QLatin1String("read-only folder")) {
            room = std::make_unique<ShortOfRoom>(ShortOfRoom::Tmpfs);
            if (!room->isValid())
                QSKIP("This process may not mount a tmpfs.");
            target = room->path();
        } else {
            QVERIFY(QDir().mkpath(target));
            // The size limit caps how large a file this process may write, in an ordinary folder.
            if (how == QLatin1String("file size limit"))
                room = std::make_unique<ShortOfRoom>(ShortOfRoom::FileSizeLimit);
        }
        const QString moved = QDir(folder).filePath(QStringLiteral("moved"));
        const QString oldFile = QDir(target).filePath(QStringLiteral("mix.peld"));
        // A small old file saved first, so that the failed save must leave it intact.
        QVERIFY(ProjectFile::save(oldFile, createProject(44100)));
        const QByteArray old = readAll(oldFile);

        auto window = makeWindow();
        QVERIFY(window);
        addFilledTrack(*window, 20000);
        const PeldProjectPtr p = window->currentProject();
        // The write is broken in one of four ways, chosen by the row.
        const auto breakTheWrite = [&] {
            if (how == QLatin1String("folder moved away"))
                QVERIFY(QDir().rename(target, moved));
            else if (how == QLatin1String("file size limit"))
                QVERIFY(room->squeeze(old.size() + 16));
            else if (how == QLatin1String("full tmpfs"))
                QVERIFY(room->squeeze(0));
            else
                QVERIFY(room->makeReadOnly());
        };
        FailureSeen failure;
        {
            // The breaking step is handed to the dialog answerer instead of running here, so the
            // folder is still usable while the dialog is open.
            auto dialog = answerFileDialog(target, QStringLiteral("mix.peld"), nullptr, breakTheWrite);
            auto replace = answerBox(QStringLiteral("&Yes"));
            auto box = answerFailureBox(&failure);
            sendKey(*window, Qt::Key_S, Qt::ControlModifier);
            QVERIFY(dialog->answered());
            // The save runs on a thread of its own: its outcome comes when it ends.
            QTRY_VERIFY_WITH_TIMEOUT(box->answered(), 30000);
        }
        // The save thread must have finished before the room is released and the files are read
        // back.
        window->waitForSave();
        // Releasing the room undoes the limit, so the files can be read and the folder removed.
        if (room)
            room->release();
        QCOMPARE(failure.title, QStringLiteral("Could Not Save"));
        const QString prefix = QStringLiteral("Could not save the project to ") + oldFile + QStringLiteral(": ");
        const QString suffix = QStringLiteral(". The project is not saved.");
        // The message has a fixed frame around the reason: the path of the file, then the reason,
        // then the closing sentence.
        QVERIFY2(failure.text.startsWith(prefix) && failure.text.endsWith(suffix), qPrintable(failure.text));
        // The box says why: how much got onto a full disk, or the system's own reason.
        const QString reason =
            failure.text.mid(prefix.size(), failure.text.size() - prefix.size() - suffix.size());
        // The reason must name an actual cause, not a placeholder such as "Unknown error".
        QVERIFY2(!reason.isEmpty() && !reason.contains(QStringLiteral("Unknown error")), qPrintable(failure.text));
        if (how == QLatin1String("full tmpfs") || how == QLatin1String("file size limit")) {
            // For the two cases that run out of room, ShortOfRoom checks that the reason tells how
            // much of the file was written.
            const QString wrong = ShortOfRoom::wrongShortWriteReason(
                how == QLatin1String("full tmpfs") ? ShortOfRoom::Tmpfs : ShortOfRoom::FileSizeLimit, reason);
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        }
        // A failed save leaves the project marked as changed.
        QVERIFY(p->tainted);
        const QString oldNow =
            how == QLatin1String("folder moved away") ? QDir(moved).filePath(QStringLiteral("mix.peld")) : oldFile;
        QCOMPARE(readAll(oldNow), old);
        // Only the old file remains beside it, so the failed save left no partial or hidden file
        // behind.
        QCOMPARE(QDir(QFileInfo(oldNow).absolutePath()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("mix.peld")});
        // A folder whose save failed is not remembered for the next dialog.
        QVERIFY(storedSetting(*window, Peld::lastFileKey).toString().isEmpty());

        // Closing still asks.
        BoxSeen question;
        auto answer = answerBox(QStringLiteral("&Cancel"), &question);
        // Answering Cancel makes close() return false, so the window stays open.
        QVERIFY(!window->close());
        QVERIFY(answer->answered());
        QCOMPARE(question.title, QStringLiteral("Unsaved Changes"));
    }

    // An audio file that does not decode: a box names it and the reason; nothing changes.
    void failedImportShowsWhy()
    {
        auto window = makeWindow();
        QVERIFY(window);
        addFilledTrack(*window, 100);
        const QString described = describe(window->currentProject());
        const QString path = QDir(folder).filePath(QStringLiteral("letter.wav"));
        // Forty copies of the text make a file of over a thousand bytes that decodes as no audio.
        QVERIFY(writeAll(path, QByteArray("Dear reader,\nthis is no audio.\n").repeated(40)));
        FailureSeen failure;
        // The decoder's warning names the file; it is expected and must not fail the test.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("letter\\.wav")));
        {
            auto dialog = answerFileDialog(folder, QStringLiteral("letter.wav"));
            auto box = answerFailureBox(&failure);
            sendKey(*window, Qt::Key_O, Qt::ControlModifier);
            QVERIFY(dialog->answered());
            QTRY_VERIFY_WITH_TIMEOUT(box->answered(), 30000);
        }
        QCOMPARE(failure.title, QStringLiteral("Could Not Import"));
        QVERIFY2(failure.text.startsWith(QStringLiteral("Could not import ") + path + QStringLiteral(": ")),
                 qPrintable(failure.text));
        // The message must be longer than its frame with an empty reason, so a reason was given.
        QVERIFY(failure.text.size() > QStringLiteral("Could not import : .").size() + path.size());
        QCOMPARE(describe(window->currentProject()), described);
        // A failed import is not remembered as the last file.
        QVERIFY(storedSetting(*window, Peld::lastFileKey).toString().isEmpty());
    }

    // Renaming a track, muting or soloing it changes what the file holds: closing then asks.
    void headerEditsAskBeforeClosing_data()
    {
        QTest::addColumn<QString>("edit");
        for (const char *edit : {"rename", "mute", "solo"})
            QTest::newRow(edit) << QString::fromLatin1(edit);
    }
    void headerEditsAskBeforeClosing()
    {
        QFETCH(QString, edit);
        auto window = makeWindow();
        QVERIFY(window);
        addFilledTrack(*window, 100, QStringLiteral("Drums"));
        const PeldProjectPtr p = window->currentProject();
        // The mark set by adding the track is cleared, so that the edit alone must set it again.
        p->unTaint(QStringLiteral("test"));
        TrackHeaderWidget *header = window->rows().first()->header;
        if (edit == QLatin1String("rename")) {
            // A double click on the name area opens the name field for renaming.
            QTest::mouseDClick(header, Qt::LeftButton, Qt::NoModifier, QPoint(70, 20));
            QTRY_VERIFY(header->nameEdit->isVisible());
            QTest::keyClicks(header->nameEdit, QStringLiteral("Bass"));
            QTest::keyClick(header->nameEdit, Qt::Key_Return);
            QCOMPARE(p->tracks.first()->name, QStringLiteral("Bass"));
        } else if (edit == QLatin1String("mute")) {
            QTest::mouseClick(header->muteButton, Qt::LeftButton);
            QVERIFY(p->tracks.first()->muted);
        } else {
            QTest::mouseClick(header->soloButton, Qt::LeftButton);
            QVERIFY(p->tracks.first()->solo);
        }
        // Each edit sets the changed mark, because the name, mute and solo flags are stored in the
        // file.
        QVERIFY(p->tainted);

        BoxSeen question;
        {
            auto answer = answerBox(QStringLiteral("&Cancel"), &question);
            // Cancel refuses the close, so the window stays visible for the second attempt.
            QVERIFY(!window->close());
            QVERIFY(answer->answered());
        }
        QCOMPARE(question.title, QStringLiteral("Unsaved Changes"));
        QVERIFY(window->isVisible());
        {
            auto answer = answerBox(QStringLiteral("&Discard"));
            // Discard accepts the close.
            QVERIFY(window->close());
            QVERIFY(answer->answered());
        }
    }

    void unsavedChanges_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QString>("answer");
        // Four ways to leave the project, each answered once with Cancel and once with Discard,
        // eight rows in all.
        for (const char *trigger : {"Ctrl+N", "Clear button", "Open", "close"})
            for (const char *answer : {"&Cancel", "&Discard"})
                QTest::newRow(QByteArray(trigger) + " " + answer) << trigger << answer;
    }
    void unsavedChanges()
    {
        QFETCH(QString, trigger);
        QFETCH(QString, answer);
        auto window = makeWindow();
        QVERIFY(window);
        const QString other = QDir(folder).filePath(QStringLiteral("other.peld"));
        {
            // A mono project at 22050 frames per second, so that the opened project can be told
            // apart by its rate.
            const PeldProjectPtr p = createProject(22050);
            p->addTrack(QStringLiteral("Other"), 1)->channels[0] = QList<float>(10, 0.5f);
            QVERIFY(ProjectFile::save(other, p));
        }
        // Ctrl+T adds a track and marks the project as changed, which makes every trigger ask.
        sendKey(*window, Qt::Key_T, Qt::ControlModifier);
        const PeldProjectPtr before = window->currentProject();
        QVERIFY(before->tainted);
        const QString described = describe(before);

        BoxSeen box;
        // Only the Open trigger needs a file dialog; it comes after the question has been
        // answered.
        std::unique_ptr<Answerer> dialog;
        if (trigger == "Open")
            dialog = answerFileDialog(folder, QStringLiteral("other.peld"));
        auto question = answerBox(answer, &box);
        if (trigger == "Ctrl+N")
            sendKey(*window, Qt::Key_N, Qt::ControlModifier);
        else if (trigger == "Clear button")
            QTest::mouseClick(window->form()->pushButtonClear, Qt::LeftButton);
        else if (trigger == "Open")
            sendKey(*window, Qt::Key_O, Qt::ControlModifier);
        else
            QVERIFY(!window->close() || answer == "&Discard");
        QVERIFY(question->answered());
        QCOMPARE(box.title, QStringLiteral("Unsaved Changes"));
        QCOMPARE(box.text, QStringLiteral("The project has unsaved changes. Discard them?"));
        // The buttons are sorted, so their order in the box does not matter.
        box.buttons.sort();
        QCOMPARE(box.buttons, QStringList({"&Cancel", "&Discard"}));
        QCOMPARE(box.defaultButton, QStringLiteral("&Cancel"));
        QCOMPARE(box.escapeButton, QStringLiteral("&Cancel"));

        // Cancel leaves everything as it was: the same project object, description, window and
        // row.
        if (answer == "&Cancel") {
            QCOMPARE(window->currentProject(), before);
            QCOMPARE(describe(window->currentProject()), described);
            QVERIFY(window->isVisible());
            QCOMPARE(window->rows().size(), 1);
            return;
        }
        if (trigger == "close") {
            QVERIFY(!window->isVisible());
        } else if (trigger == "Open") {
            QTRY_VERIFY_WITH_TIMEOUT(!window->isLoading(), 30000);
            QCOMPARE(window->currentProject()->tracks.size(), 1);
            QCOMPARE(window->currentProject()->tracks.first()->name, QStringLiteral("Other"));
            QCOMPARE(window->currentProject()->timeline.sampleRate, 22050);
        } else {
            QVERIFY(window->currentProject() != before);
            QVERIFY(window->currentProject()->tracks.isEmpty());
            // Ctrl+N and the Clear button give a new, empty and unchanged project.
            QVERIFY(!window->currentProject()->tainted);
        }
    }

    void cancelledDialogsChangeNothing()
    {
        auto window = makeWindow();
        QVERIFY(window);
        addFilledTrack(*window, 100);
        const QString described = describe(window->currentProject());
        // Open and save dialogs are both cancelled with an empty answer.
        for (int key : {Qt::Key_O, Qt::Key_S}) {
            auto answer = answerFileDialog(folder, QString());
            sendKey(*window, key, Qt::ControlModifier);
            QVERIFY(answer->answered());
            QCOMPARE(describe(window->currentProject()), described);
        }
        QVERIFY(QDir(folder).entryList({"*.peld"}, QDir::Files).isEmpty());
        // A cancelled dialog writes no last file at all, so the key stays invalid rather than
        // empty.
        QVERIFY(!storedSetting(*window, Peld::lastFileKey).isValid());
    }

    void settingsKeys()
    {
        auto window = makeWindow();
        QVERIFY(window);
        const QString home = QDir(folder).filePath(QStringLiteral("home"));
        // No file has been chosen yet, so the last directory is the home folder.
        QCOMPARE(window->lastDirectory(), home);
        sendKey(*window, Qt::Key_F11);
        QTRY_VERIFY(window->isFullScreen());
        // Each toggle of F11 is stored at once, so a restart would find it.
        QCOMPARE(storedSetting(*window, Peld::fullScreenKey).toBool(), true);
        sendKey(*window, Qt::Key_F11);
        QTRY_VERIFY(!window->isFullScreen());
        QCOMPARE(storedSetting(*window, Peld::fullScreenKey).toBool(), false);

        // Without a store the window falls back and stores nothing.
        Peld bare;
        QCOMPARE(bare.lastDirectory(), home);
        bare.toggleFullscreen(false);
    }
};

// Runs the whole TestWindow suite in one QApplication and ends the process with its result.
int main(int argc, char **argv)
{
    // Point the audio client at no server: nothing can play or record here.
    qputenv("PULSE_SERVER", "unix:/nonexistent/vantor-no-audio");
    QApplication app(argc, argv);
    // The icon and logo resources must be registered before any window is built, or the ":/" files
    // checked in startUp would not exist.
    registerPeldResources();
    int rc = 0;
    {
        // The test object lives in its own block, so it is destroyed before the result is handed
        // to media::exitProcess.
        TestWindow test;
        rc = QTest::qExec(&test, argc, argv);
    }
    media::exitProcess(rc);
}

#include "tst_window.moc"
