// The song information window: tags and timing figures, edits, Add and Remove.
#include "tracker/app/SongInfoEditor.h"
#include "tracker/app/SongInfoModel.h"
#include "tracker/engine/song/Sequencer.h"
#include "tracker/engine/song/Song.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include "common/TestMain.h"

#include <QtTest>

namespace {

// Reads a cell through the model's default display role, so every comparison here checks the text
// the view shows.
QString cell(const QAbstractItemModel *model, int row, int column)
{
    return model->data(model->index(row, column)).toString();
}

// Scans the key column from the top and returns the first match, or -1 when no row holds the key;
// the tests rely on -1 to show that a key is gone.
int rowOf(const QAbstractItemModel *model, const QString &key)
{
    for (int r = 0; r < model->rowCount(); ++r)
        if (cell(model, r, 0) == key)
            return r;
    return -1;
}

QString valueOf(const QAbstractItemModel *model, const QString &key)
{
    const int row = rowOf(model, key);
    // The sentinel keeps a missing key from comparing equal to an empty value, such as the empty
    // Title tag.
    return row < 0 ? QStringLiteral("<missing>") : cell(model, row, 1);
}

// Members are initialised in declaration order, so editor must come before model, which is taken
// from it, and tester must come after model. The tester watches the model for its whole life and
// reports any broken model rule as a QtTest failure.
struct Window {
    std::shared_ptr<Song> song = Song::createDefault(16);
    SongInfoEditor editor;
    SongInfoModel *model = editor.model();
    QAbstractItemModelTester tester{model, QAbstractItemModelTester::FailureReportingMode::QtTest};

    // With fill false, setSong is never called, which leaves the model in its state before any
    // song is set.
    explicit Window(bool fill = true)
    {
        if (!fill)
            return;
        // Position numbers are set and updateNumbers is run before setSong, because the model
        // shows figures read when the song is set (see figuresAreSnapshot).
        Position &position = song->sequencer()->position;
        position.ticksPerBeat = 16;
        position.beatsPerMinute = 120;
        position.updateNumbers();
        editor.setSong(song);
    }
    QTableView *table() const { return editor.form()->tableViewSongInfo; }
    void click(QPushButton *button) const { QTest::mouseClick(button, Qt::LeftButton); }
    // Puts the current index in the key column; Add and Remove act on the current row.
    void makeCurrent(int row) const
    {
        table()->setCurrentIndex(model->index(row, 0));
    }
};

} // namespace

class TestSongInfo : public QObject {
    Q_OBJECT
private slots:
    void loadingRowBeforeSong();
    void tagsThenGreyFigures();
    void figuresOfThePosition();
    void figuresWithZeroDivisors();
    void figuresAreSnapshot();
    void greyRowsRefuseEdits();
    void editValueThroughView();
    void renameMovesAndMerges_data();
    void renameMovesAndMerges();
    void addWithoutCurrentRow();
    void addOnTagRowAndTwice();
    void removeCurrentTag();
    void removeRowsClamps();
    void header();
};

// Before a song is set there is a single grey row with an empty key and "Loading..." as its value.
void TestSongInfo::loadingRowBeforeSong()
{
    Window w(false);
    QCOMPARE(w.model->rowCount(), 1);
    QCOMPARE(cell(w.model, 0, 0), QString());
    QCOMPARE(cell(w.model, 0, 1), QStringLiteral("Loading..."));
    QCOMPARE(w.model->data(w.model->index(0, 0), Qt::BackgroundRole).value<QColor>(), QColor(127, 127, 127, 127));
    QCOMPARE(w.editor.windowTitle(), QStringLiteral("Song Info"));
    QCOMPARE(w.editor.objectName(), QStringLiteral("SongInfoEditor"));
    QVERIFY(!w.table()->verticalHeader()->isVisible());
}

// With a song, the 31 tag rows come first in key order, followed by 19 figure rows; only the
// figure rows have the grey background.
void TestSongInfo::tagsThenGreyFigures()
{
    Window w;
    QCOMPARE(w.model->rowCount(), 31 + 19);
    QCOMPARE(w.model->columnCount(), 2);
    QCOMPARE(cell(w.model, 0, 0), QStringLiteral("Album"));
    QCOMPARE(cell(w.model, 30, 0), QStringLiteral("Year"));
    QCOMPARE(cell(w.model, 31, 0), QStringLiteral("beatsPerMinute()"));
    QCOMPARE(cell(w.model, 49, 0), QStringLiteral("ticksPerStep()"));
    QCOMPARE(valueOf(w.model, QStringLiteral("Encoded By")), QStringLiteral("Kelt"));
    QCOMPARE(valueOf(w.model, QStringLiteral("File Type")), QStringLiteral(".kelt"));
    QCOMPARE(valueOf(w.model, QStringLiteral("Title")), QString());
    // Tag value cells return no background at all, not a transparent one, so a valid QVariant on
    // rows 0 to 30 fails.
    for (int r = 0; r < w.model->rowCount(); ++r) {
        const QVariant background = w.model->data(w.model->index(r, 1), Qt::BackgroundRole);
        if (r < 31)
            QVERIFY2(!background.isValid(), qPrintable(cell(w.model, r, 0)));
        else
            QCOMPARE(background.value<QColor>(), QColor(127, 127, 127, 127));
    }
}

void TestSongInfo::figuresOfThePosition()
{
    std::shared_ptr<Song> song = Song::createDefault(16);
    Position &position = song->sequencer()->position;
    position.ticksPerBeat = 16;
    position.beatsPerMinute = 120;
    position.ticksPerStep = 16;
    position.updateNumbers();
    // 1378 samples per tick, 22048 per step.
    position.playPos.sample = 100000 + 5;
    position.cursor.sample = 3 * 22048 + 2 * 1378;
    position.sequenceEnd.sample = 64 * 22048;
    position.loopBegin.sample = 8 * 22048 + 1378;
    position.cursorColumn = 2;
    position.scrollStep = 7;
    position.scrollHeight = 30;
    SongInfoEditor editor;
    editor.setSong(song);
    const SongInfoModel *m = editor.model();
    // With 1378 samples per tick and 16 ticks per step: playPos 100005 = 4 × 22048 + 11813, and
    // 11813 = 8 × 1378 + 789, which gives step 4, tick 8 and sample 789. The cursor gives step 3
    // and tick 2. sequenceBegin is never set, so it shows 0.
    const QList<QPair<const char *, const char *>> expected = {
        {"beatsPerMinute()", "120"},  {"samplesPerTick()", "1378"},   {"samplesPerSecond()", "44100"},
        {"ticksPerBeat()", "16"},     {"ticksPerStep()", "16"},       {"playPos.step()", "4"},
        {"playPos.tick()", "8"},      {"playPos.sample()", "789"},    {"cursor.step()", "3"},
        {"cursor.tick()", "2"},       {"sequenceEnd.step()", "64"},   {"sequenceEnd.tick()", "0"},
        {"loopBegin.step()", "8"},    {"loopBegin.tick()", "1"},      {"sequenceBegin.step()", "0"},
        {"sequenceBegin.tick()", "0"}, {"cursorColumn", "2"},          {"scrollStep", "7"},
        {"scrollHeight", "30"},
    };
    QCOMPARE(expected.size(), 19);
    for (const auto &[key, value] : expected)
        QCOMPARE(valueOf(m, QString::fromLatin1(key)), QString::fromLatin1(value));
}

void TestSongInfo::figuresWithZeroDivisors()
{
    std::shared_ptr<Song> song = Song::createDefault(16);
    Position &position = song->sequencer()->position;
    // updateNumbers is not called, so samplesPerTick stays 0; each figure that would divide by it
    // shows "-" instead.
    position.samplesPerTick = 0;
    position.playPos.sample = 5000;
    SongInfoEditor editor;
    editor.setSong(song);
    QCOMPARE(valueOf(editor.model(), QStringLiteral("samplesPerTick()")), QStringLiteral("0"));
    for (const char *key : {"playPos.step()", "playPos.tick()", "playPos.sample()", "cursor.step()"})
        QCOMPARE(valueOf(editor.model(), QString::fromLatin1(key)), QStringLiteral("-"));
}

void TestSongInfo::figuresAreSnapshot()
{
    Window w;
    // The change comes after setSong, and the model keeps the value it read then.
    w.song->sequencer()->position.beatsPerMinute = 90;
    QCOMPARE(valueOf(w.model, QStringLiteral("beatsPerMinute()")), QStringLiteral("120"));
}

void TestSongInfo::greyRowsRefuseEdits()
{
    Window w;
    const int grey = rowOf(w.model, QStringLiteral("samplesPerTick()"));
    QVERIFY(!(w.model->flags(w.model->index(grey, 1)) & Qt::ItemIsEditable));
    QVERIFY(w.model->flags(w.model->index(0, 1)) & Qt::ItemIsEditable);
    QVERIFY(!w.model->setData(w.model->index(grey, 1), QStringLiteral("1")));
    // A tag value is editable, but setData accepts only the edit role, so a display-role write is
    // refused.
    QVERIFY(!w.model->setData(w.model->index(0, 1), QStringLiteral("x"), Qt::DisplayRole));
    QVERIFY(!w.model->removeRows(grey, 1));
    // Through the window: Remove on a grey row does nothing.
    w.makeCurrent(grey);
    // The model has just refused removeRows on a grey row, so pressing Remove there must leave all
    // 50 rows and the figure unchanged.
    w.click(w.editor.form()->pushButtonRemove);
    QCOMPARE(w.model->rowCount(), 50);
    QCOMPARE(valueOf(w.model, QStringLiteral("samplesPerTick()")), QStringLiteral("1378"));
}

void TestSongInfo::editValueThroughView()
{
    Window w;
    w.editor.show();
    // The window must be exposed before key clicks reach the view and open an editor.
    QVERIFY(QTest::qWaitForWindowExposed(&w.editor));
    const int row = rowOf(w.model, QStringLiteral("Title"));
    w.table()->setCurrentIndex(w.model->index(row, 1));
    w.table()->setFocus();
    // Any key starts the editor with that key.
    QTest::keyClick(w.table(), 'S');
    // The view's line edit exists only while the editor is open, so finding it proves that the key
    // press started the edit.
    auto *editor = w.table()->findChild<QLineEdit *>();
    QVERIFY(editor);
    QCOMPARE(editor->text(), QStringLiteral("S"));
    QTest::keyClicks(editor, QStringLiteral("ong"));
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate commits from a queued call.
    QTRY_COMPARE_WITH_TIMEOUT(valueOf(w.model, QStringLiteral("Title")), QStringLiteral("Song"), 10000);
    // Hidden and shown again, the edit is still there.
    w.editor.hide();
    w.editor.show();
    QCOMPARE(valueOf(w.model, QStringLiteral("Title")), QStringLiteral("Song"));
}

void TestSongInfo::renameMovesAndMerges_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("tags");
    // The tags column holds the tag count expected after the rename. Merging onto an existing key
    // removes a row (31 to 30), moving to a new key keeps 31, and renaming to the same key changes
    // nothing.
    QTest::newRow("merge into existing") << "Year" << "Album" << 30;
    QTest::newRow("move to its place") << "Year" << "Aaa" << 31;
    QTest::newRow("same key") << "Mood" << "Mood" << 31;
}

void TestSongInfo::renameMovesAndMerges()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(int, tags);
    Window w;
    // A distinct value is set first so the checks can follow it to the new key.
    w.model->setData(w.model->index(rowOf(w.model, from), 1), QStringLiteral("value of ") + from);
    QVERIFY(w.model->setData(w.model->index(rowOf(w.model, from), 0), to));
    QCOMPARE(w.model->tagCount(), tags);
    QCOMPARE(w.model->rowCount(), tags + 19);
    QCOMPARE(valueOf(w.model, to), QStringLiteral("value of ") + from);
    int count = 0;
    QStringList keys;
    // The tag rows must stay in key order after the rename, with exactly one row holding the new
    // key.
    for (int r = 0; r < w.model->tagCount(); ++r) {
        keys << cell(w.model, r, 0);
        count += keys.last() == to;
    }
    QCOMPARE(count, 1);
    QStringList sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(keys, sorted);
    if (from != to)
        QCOMPARE(rowOf(w.model, from), -1);
}

void TestSongInfo::addWithoutCurrentRow()
{
    Window w;
    QVERIFY(!w.table()->currentIndex().isValid());
    QSignalSpy inserted(w.model, &QAbstractItemModel::rowsInserted);
    w.click(w.editor.form()->pushButtonAdd);
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(w.model->tagCount(), 32);
    const int row = rowOf(w.model, QStringLiteral("New Key 31"));
    // Argument 1 of rowsInserted is the first inserted row; it must match the row where the new
    // tag is later found.
    QCOMPARE(inserted.first().at(1).toInt(), row);
    // With no current row, the new key is numbered by the tag count (31) and is sorted into place
    // between Mood and Original Album.
    QCOMPARE(cell(w.model, row - 1, 0), QStringLiteral("Mood"));
    QCOMPARE(cell(w.model, row + 1, 0), QStringLiteral("Original Album"));
    QCOMPARE(cell(w.model, row, 1), QStringLiteral("New Value 31"));
    // With a grey row current, Add also appends after the last tag.
    w.makeCurrent(rowOf(w.model, QStringLiteral("scrollStep")));
    w.click(w.editor.form()->pushButtonAdd);
    QVERIFY(rowOf(w.model, QStringLiteral("New Key 32")) >= 0);
}

// With a tag row current, the new key takes that row's number, here "New Key 2".
void TestSongInfo::addOnTagRowAndTwice()
{
    Window w;
    w.makeCurrent(2);
    QSignalSpy inserted(w.model, &QAbstractItemModel::rowsInserted);
    w.click(w.editor.form()->pushButtonAdd);
    QCOMPARE(inserted.size(), 1);
    QVERIFY(rowOf(w.model, QStringLiteral("New Key 2")) >= 0);
    w.model->setData(w.model->index(rowOf(w.model, QStringLiteral("New Key 2")), 1), QStringLiteral("edited"));
    // The same key again: no row is announced, the tag takes the new value.
    w.makeCurrent(2);
    w.click(w.editor.form()->pushButtonAdd);
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(w.model->tagCount(), 32);
    QCOMPARE(valueOf(w.model, QStringLiteral("New Key 2")), QStringLiteral("New Value 2"));
}

// Remove deletes the current tag row; clearing the current index turns the button into a no-op.
void TestSongInfo::removeCurrentTag()
{
    Window w;
    w.makeCurrent(rowOf(w.model, QStringLiteral("Genre")));
    w.click(w.editor.form()->pushButtonRemove);
    QCOMPARE(w.model->tagCount(), 30);
    QCOMPARE(rowOf(w.model, QStringLiteral("Genre")), -1);
    // Without a current row Remove does nothing.
    w.table()->setCurrentIndex(QModelIndex());
    w.click(w.editor.form()->pushButtonRemove);
    QCOMPARE(w.model->tagCount(), 30);
}

void TestSongInfo::removeRowsClamps()
{
    Window w;
    QSignalSpy removed(w.model, &QAbstractItemModel::rowsRemoved);
    // Rows 29 to 38 are requested, but only rows 29 and 30 are tags, so the removal is cut at the
    // last tag. One signal is sent, its last row is 30, and 31 − 2 = 29 tags remain.
    QVERIFY(w.model->removeRows(29, 10));
    QCOMPARE(removed.size(), 1);
    QCOMPARE(removed.first().at(2).toInt(), 30);
    QCOMPARE(w.model->tagCount(), 29);
    QCOMPARE(cell(w.model, 29, 0), QStringLiteral("beatsPerMinute()"));
    // A negative start and a zero count are both refused.
    QVERIFY(!w.model->removeRows(-1, 1));
    QVERIFY(!w.model->removeRows(0, 0));
}

// The headers read Key and Value and there is no vertical header text; the value column stretches
// to fill the table.
void TestSongInfo::header()
{
    Window w;
    QCOMPARE(w.model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Key"));
    QCOMPARE(w.model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Value"));
    QVERIFY(!w.model->headerData(0, Qt::Vertical).isValid());
    QCOMPARE(w.table()->horizontalHeader()->sectionResizeMode(1), QHeaderView::Stretch);
}

VANTOR_TEST_MAIN(TestSongInfo)
#include "tst_songinfo.moc"
