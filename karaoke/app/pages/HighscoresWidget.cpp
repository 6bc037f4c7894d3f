/*
 * Builds the highscore page in code and fills its table from a HighscoreBook over the track base,
 * adding any round's waiting entries. showBest clears the waiting round and hides Skip and Submit.
 * showRound stores the round, shows the buttons and fills the table for its song. Return reaches
 * keyPressEvent, whose returnPressed clicks one of the buttons; the clicks reach discard or submit
 * through connectSlotsByName. Both clear the round and emit finish, except that a failed store
 * keeps it waiting.
 */
#include "karaoke/app/pages/HighscoresWidget.h"

#include "karaoke/library/HighscoreBook.h"
#include "karaoke/library/TrackBase.h"

#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QTableWidget>

#include <algorithm>

namespace {

// How many stored scores are asked from the book; the waiting entries come on top, so the table
// can hold more rows than this.
constexpr int listed = 100;

// Column indices in the order of the header labels and of the cells fill builds; Columns, last, is
// the count (six) and sizes the table and the per-row loop.
enum Column { Place, Player, Song, Score, Submitted, Mode, Columns };

} // namespace

HighscoresWidget::HighscoresWidget(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("HighscoresWidget"));
    resize(735, 562);
    setWindowTitle(QStringLiteral("Form"));
    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout_2"));
    // No rows yet: fill sets the row count each time it runs.
    tableWidgetScores = new QTableWidget(0, Columns, this);
    tableWidgetScores->setObjectName(QStringLiteral("tableWidgetScores"));
    tableWidgetScores->setHorizontalHeaderLabels({QStringLiteral("Place"), QStringLiteral("Player"),
                                                  QStringLiteral("Track"), QStringLiteral("Score"),
                                                  QStringLiteral("Submitted"), QStringLiteral("Mode")});
    tableWidgetScores->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableWidgetScores->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableWidgetScores->verticalHeader()->setVisible(false);
    tableWidgetScores->horizontalHeader()->setSectionResizeMode(Song, QHeaderView::Stretch);
    grid->addWidget(tableWidgetScores, 0, 0, 1, 3);
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 1, 1);
    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    pushButtonSkip = new QPushButton(QStringLiteral("Skip"), this);
    pushButtonSkip->setObjectName(QStringLiteral("pushButtonSkip"));
    pushButtonSkip->setMinimumSize(96, 48);
    pushButtonSubmit = new QPushButton(QStringLiteral("Submit"), this);
    pushButtonSubmit->setObjectName(QStringLiteral("pushButtonSubmit"));
    pushButtonSubmit->setMinimumSize(96, 48);
    horizontalLayout->addWidget(pushButtonSkip);
    horizontalLayout->addWidget(pushButtonSubmit);
    grid->addLayout(horizontalLayout, 2, 1);
    setTabOrder(pushButtonSkip, pushButtonSubmit);
    // Binds the two on_..._clicked slots through the object names set above, so the buttons must
    // be named before this call.
    QMetaObject::connectSlotsByName(this);
    // Hidden until showRound; returnPressed reads a hidden Skip as the plain best list, where
    // Return does nothing.
    pushButtonSkip->hide();
    pushButtonSubmit->hide();
}

HighscoresWidget::~HighscoresWidget() = default;

void HighscoresWidget::setTrackBase(QSharedPointer<TrackBase> base)
{
    trackBase = std::move(base);
}

void HighscoresWidget::showBest()
{
    // With no entries fill adds no waiting rows, and hasPending reports false.
    pending = {};
    pushButtonSkip->hide();
    pushButtonSubmit->hide();
    fill(QString());
    tableWidgetScores->setFocus();
}

void HighscoresWidget::showRound(const Pending &round)
{
    pending = round;
    pushButtonSkip->show();
    pushButtonSubmit->show();
    // A round without named entries cannot be submitted; focus then goes to Skip, and Return
    // skips.
    pushButtonSubmit->setEnabled(!pending.entries.isEmpty());
    fill(pending.track);
    if (pushButtonSubmit->isEnabled())
        pushButtonSubmit->setFocus();
    else
        pushButtonSkip->setFocus();
}

void HighscoresWidget::fill(const QString &track)
{
    // A stored score or a round entry not yet stored; waiting rows are bold and show "to submit"
    // instead of a date.
    struct Row {
        HighscoreBook::Score score;
        bool waiting = false;
    };
    QList<Row> rows;
    // Without a track base only the waiting entries are listed.
    if (trackBase) {
        for (const HighscoreBook::Score &score : HighscoreBook(trackBase).best(track, listed))
            rows.append({score, false});
    }
    // Each entry becomes a Score carrying the round's track, title and mode; its submitted date
    // stays unset because the table shows "to submit" for it.
    for (const auto &[name, points] : std::as_const(pending.entries)) {
        HighscoreBook::Score score;
        score.name = name;
        score.score = points;
        score.track = pending.track;
        score.title = pending.title;
        score.mode = pending.mode;
        rows.append({score, true});
    }
    // Best first; a waiting score comes after the stored ones it only equals.
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.score.score > b.score.score; });

    tableWidgetScores->clearContents();
    tableWidgetScores->setRowCount(int(rows.size()));
    // Place follows the row only when the score differs from the row above: scores 900, 900, 750
    // give places 1, 1, 3.
    int place = 0;
    for (int r = 0; r < rows.size(); ++r) {
        const Row &row = rows.at(r);
        // Equal scores share a place.
        if (r == 0 || row.score.score != rows.at(r - 1).score.score)
            place = r + 1;
        // Indexed by Column in the loop below, so the order here must match the enum.
        const QStringList cells{QString::number(place),
                                row.score.name,
                                row.score.title,
                                QString::number(row.score.score),
                                row.waiting ? QStringLiteral("to submit")
                                            : row.score.submitted.toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                                row.score.mode};
        for (int c = 0; c < Columns; ++c) {
            auto *item = new QTableWidgetItem(cells.at(c));
            if (row.waiting) {
                QFont font = item->font();
                font.setBold(true);
                item->setFont(font);
            }
            if (c == Place || c == Score)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            tableWidgetScores->setItem(r, c, item);
        }
    }
    tableWidgetScores->resizeColumnsToContents();
    tableWidgetScores->horizontalHeader()->setSectionResizeMode(Song, QHeaderView::Stretch);
}

bool HighscoresWidget::hasPending() const
{
    return !pending.entries.isEmpty();
}

void HighscoresWidget::returnPressed()
{
    // Buttons hidden means the plain best list: nothing to submit or skip.
    if (pushButtonSkip->isHidden())
        return;
    // Skip wins when it has focus or Submit is disabled; otherwise Submit is clicked even while
    // the table has focus.
    if (pushButtonSkip->hasFocus() || !pushButtonSubmit->isEnabled())
        pushButtonSkip->click();
    else
        pushButtonSubmit->click();
}

void HighscoresWidget::keyPressEvent(QKeyEvent *event)
{
    // Keys the focused child does not take arrive here; both Return and the keypad Enter act on
    // the buttons, all others go to the base class.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        returnPressed();
        return;
    }
    QWidget::keyPressEvent(event);
}

void HighscoresWidget::discard()
{
    pending = {};
    emit finish(false);
}

bool HighscoresWidget::submit()
{
    // Nothing waiting or no database: false without emitting finish, and the page stays as it is.
    if (pending.entries.isEmpty() || !trackBase)
        return false;
    // On failure pending is kept, so the players can press Submit again or Skip.
    if (!HighscoreBook(trackBase).submit(pending.track, pending.title, pending.mode, pending.entries)) {
        qWarning() << "Could not store the round's scores";
        // Not blocking: the scores stay waiting on the page.
        auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Highscores"),
                                    QStringLiteral("The scores could not be stored in the library's database."),
                                    QMessageBox::Ok, this);
        // open() shows the box without blocking and it deletes itself when closed, so submit
        // returns at once.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        return false;
    }
    // Cleared before the signal, so a receiver of finish sees hasPending as false.
    pending = {};
    emit finish(true);
    return true;
}

void HighscoresWidget::on_pushButtonSkip_clicked()
{
    discard();
}

void HighscoresWidget::on_pushButtonSubmit_clicked()
{
    submit();
}
