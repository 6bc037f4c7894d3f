/*
 * Builds the song information window and keeps its table filled. setSong starts the tags over from
 * a fixed default list, and showFigures reads the read-only timing figures from the song's
 * sequencer position. Both maps go to a SongInfoModel that the editor owns and shows in one table
 * view. Before the figures are replaced, commitEdit pushes any half-typed tag into the model so
 * that a model reset cannot drop it. The Add and Remove buttons reach their slots through
 * connectSlotsByName and act only on tag rows.
 */
#include "tracker/app/SongInfoEditor.h"

#include "tracker/app/ShellConstants.h"
#include "tracker/app/SongInfoModel.h"
#include "tracker/app/StepTick.h"
#include "tracker/engine/song/Position.h"
#include "tracker/engine/song/Sequencer.h"
#include "tracker/engine/song/Song.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QAbstractItemDelegate>
#include <QPushButton>
#include <QSpacerItem>
#include <QTableView>
#include <QVBoxLayout>

// connectSlotsByName matches the object names set here against on_<name>_clicked, so renaming
// pushButtonAdd or pushButtonRemove quietly disconnects its button.
void SongInfoEditor::Form::setupUi(QWidget *window)
{
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("SongInfoEditor"));
    window->resize(978, 756);
    verticalLayout = new QVBoxLayout(window);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    tableViewSongInfo = new QTableView(window);
    tableViewSongInfo->setObjectName(QStringLiteral("tableViewSongInfo"));
    // AnyKeyPressed lets typing on a selected cell open its editor at once; read-only rows stay
    // closed because the model gives them no editable flag.
    tableViewSongInfo->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
                                       | QAbstractItemView::EditKeyPressed
                                       | QAbstractItemView::AnyKeyPressed);
    tableViewSongInfo->horizontalHeader()->setStretchLastSection(false);
    tableViewSongInfo->verticalHeader()->setVisible(false);
    tableViewSongInfo->verticalHeader()->setStretchLastSection(false);
    verticalLayout->addWidget(tableViewSongInfo);
    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    pushButtonAdd = new QPushButton(window);
    pushButtonAdd->setObjectName(QStringLiteral("pushButtonAdd"));
    pushButtonAdd->setText(QCoreApplication::translate("SongInfoEditor", "Add"));
    horizontalLayout->addWidget(pushButtonAdd);
    pushButtonRemove = new QPushButton(window);
    pushButtonRemove->setObjectName(QStringLiteral("pushButtonRemove"));
    pushButtonRemove->setText(QCoreApplication::translate("SongInfoEditor", "Remove"));
    horizontalLayout->addWidget(pushButtonRemove);
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout->addLayout(horizontalLayout);
    window->setWindowTitle(QCoreApplication::translate("SongInfoEditor", "Song Info"));
    QMetaObject::connectSlotsByName(window);
}

SongInfoEditor::SongInfoEditor() : QWidget(nullptr), ui(new Form)
{
    ui->setupUi(this);
    infoModel = new SongInfoModel();
    // The window starts with no tags and one read-only row under an empty key reading Loading...,
    // so the table is not blank before the first setSong. That key matches no figure key, so the
    // first showFigures resets the model rather than updating it in place.
    infoModel->setTags(QSharedPointer<SongInfoModel::Map>::create());
    auto loading = QSharedPointer<SongInfoModel::Map>::create();
    loading->insert(QString(), QStringLiteral("Loading..."));
    infoModel->setReadOnlyInfo(loading);
    ui->tableViewSongInfo->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    ui->tableViewSongInfo->setModel(infoModel);
}

SongInfoEditor::~SongInfoEditor()
{
    // The model has no parent, so the editor deletes it, and the view is detached first so it
    // never points at a deleted model. The form's widgets are children of this window and go with
    // it; only the Form struct itself is freed here.
    ui->tableViewSongInfo->setModel(nullptr);
    delete infoModel;
    delete ui;
}

namespace {

// The member pointer picks which field to print; a point that could not be split prints a dash
// instead of a misleading zero.
QString figure(const StepTick &point, qint64 StepTick::*part)
{
    return point.valid ? QString::number(point.*part) : QStringLiteral("-");
}

} // namespace

void SongInfoEditor::setSong(std::shared_ptr<Song> song)
{
    // Every call discards tags the user added or edited. QMap keeps keys sorted, so Encoded By and
    // File Type land among the others, and the table opens with 31 tag rows.
    auto tags = QSharedPointer<SongInfoModel::Map>::create();
    for (const char *key :
         {"Album", "Album Artist (accompaniment)", "Artist", "BPM", "Comment", "Composer",
          "Conductor/Performer refinement", "Copyright Info", "Cover Art", "Encoding Time",
          "File Owner/Licensee", "Genre", "Grouping", "Initial Key", "Language(s)", "Length",
          "Lyricist(s)", "Mood", "Original Album", "Original Filename", "Original Lyricist(s)",
          "Original Release Time", "Playlist Delay", "Publisher", "Release Time", "Remixed", "Title",
          "Track No", "Year"})
        tags->insert(QString::fromLatin1(key), QString());
    tags->insert(QStringLiteral("Encoded By"), QStringLiteral("Kelt"));
    tags->insert(QStringLiteral("File Type"), songFileExtension);
    infoModel->setTags(tags);
    showFigures(song);
}

void SongInfoEditor::showFigures(const std::shared_ptr<Song> &song)
{
    // The reset below would close a tag being typed: it takes effect first.
    commitEdit();
    // A null song, or one without a sequencer, gives an empty map, and every read-only row
    // disappears. Insertion order does not matter because the map sorts its keys. Each call with a
    // song uses the same 19 keys, so repeated calls update the values in place.
    auto info = QSharedPointer<SongInfoModel::Map>::create();
    if (song && song->sequencer()) {
        const Position position = song->sequencer()->position;
        const StepTick cursor = StepTick::of(position.cursor);
        const StepTick loopBegin = StepTick::of(position.loopBegin);
        const StepTick play = StepTick::of(position.playPos);
        const StepTick begin = StepTick::of(position.sequenceBegin);
        const StepTick end = StepTick::of(position.sequenceEnd);
        auto put = [&](const char *key, const QString &value) { info->insert(QString::fromLatin1(key), value); };
        put("beatsPerMinute()", QString::number(position.beatsPerMinute));
        put("cursor.step()", figure(cursor, &StepTick::step));
        put("cursor.tick()", figure(cursor, &StepTick::tick));
        put("cursorColumn", QString::number(position.cursorColumn));
        put("loopBegin.step()", figure(loopBegin, &StepTick::step));
        put("loopBegin.tick()", figure(loopBegin, &StepTick::tick));
        put("playPos.sample()", figure(play, &StepTick::sample));
        put("playPos.step()", figure(play, &StepTick::step));
        put("playPos.tick()", figure(play, &StepTick::tick));
        put("samplesPerSecond()", QString::number(position.samplesPerSecond));
        put("samplesPerTick()", QString::number(position.samplesPerTick));
        put("scrollHeight", QString::number(position.scrollHeight));
        put("scrollStep", QString::number(position.scrollStep));
        put("sequenceBegin.step()", figure(begin, &StepTick::step));
        put("sequenceBegin.tick()", figure(begin, &StepTick::tick));
        put("sequenceEnd.step()", figure(end, &StepTick::step));
        put("sequenceEnd.tick()", figure(end, &StepTick::tick));
        put("ticksPerBeat()", QString::number(position.ticksPerBeat));
        put("ticksPerStep()", QString::number(position.ticksPerStep));
    }
    infoModel->setReadOnlyInfo(info);
}

void SongInfoEditor::commitEdit()
{
    QTableView *view = ui->tableViewSongInfo;
    // The open editor, if any, is the current cell's.
    const QModelIndex current = view->currentIndex();
    // indexWidget returns the editor open on that cell. Emitting the delegate's commitData makes
    // the view write the editor's text into the model through setData.
    QWidget *editor = current.isValid() ? view->indexWidget(current) : nullptr;
    if (editor)
        emit view->itemDelegateForIndex(current)->commitData(editor);
}

void SongInfoEditor::on_pushButtonAdd_clicked()
{
    // A current tag row gives both the insert point and the number in the new key. No current
    // cell, or a current read-only row, appends after the last tag: with the 31 default tags this
    // makes New Key 31, which then sorts by key.
    const int row = ui->tableViewSongInfo->currentIndex().isValid()
                        ? ui->tableViewSongInfo->currentIndex().row()
                        : -1;
    const int tagRows = infoModel->tagCount();
    infoModel->insertRows(row >= 0 && row < tagRows ? row : tagRows, 1);
}

void SongInfoEditor::on_pushButtonRemove_clicked()
{
    const QModelIndex current = ui->tableViewSongInfo->currentIndex();
    // A current read-only row, or no current cell, leaves the tags untouched.
    if (current.isValid() && current.row() < infoModel->tagCount())
        infoModel->removeRows(current.row(), 1);
}
