/*
 * Shows a finished round's result: for each of four players a crown, a vertical score bar, the
 * score and a name field, above an outcome line and Skip and Submit buttons. invoked() resets the
 * page from a Scorecard, animates the singers' bars, plays a drum roll and, 2.1 seconds later,
 * reveals the numbers, the winners' crowns and the outcome. Submit is enabled only when there is
 * at least one participant and every participant's name field is filled; updateSubmit(),
 * focusNext() and the Return handling move the keyboard to the next missing name or the right
 * button. Skip and Submit both call release() and then emit finish(), with true only for Submit.
 */
#include "karaoke/app/pages/ScoresWidget.h"

#include "appkit/CheckedSaveFile.h"
#include "appkit/Settings.h"
#include "karaoke/app/drawing/GameStyles.h"
#include "karaoke/app/drawing/Painting.h"
#include "karaoke/app/playback/MediaPlayer.h"

#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace {

// A crown for player column i, counted from 1, drawn from the resource SVG and scaled into at most
// 50 by 40 pixels.
QLabel *crownLabel(QWidget *parent, int i)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("labelCrown%1").arg(i));
    label->setMaximumSize(50, 40);
    label->setPixmap(QPixmap(QStringLiteral(":/data/vector/crown.svg")));
    label->setScaledContents(true);
    return label;
}

// The drum roll as a file: the media backend may not read the resource system. One copy lives in
// the user's cache under a fixed name and is rewritten only when it differs, so no run leaves a
// file behind (the program ends without running static destructors).
QUrl drumRollUrl()
{
    // The lambda runs once, on the first call; later calls return the URL it settled on.
    static const QUrl url = [] {
        const QUrl fallback(QStringLiteral("qrc:/audio/drumtadaa.wav"));
        QFile resource(QStringLiteral(":/audio/drumtadaa.wav"));
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        // Without a cache directory, a readable resource, or a way to create the directory, the
        // player is given the resource URL instead.
        if (dir.isEmpty() || !resource.open(QIODevice::ReadOnly) || !QDir().mkpath(dir))
            return fallback;
        const QByteArray bytes = resource.readAll();
        const QString path = QDir(dir).filePath(QStringLiteral("drumtadaa.wav"));
        QFile existing(path);
        // A cache copy with identical bytes is used as it is, so repeated runs do not rewrite it.
        if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes)
            return QUrl::fromLocalFile(path);
        // A missing or changed copy is written through CheckedSaveFile and only counts once
        // commit() succeeds; a short write or a failed commit falls back to the resource URL.
        CheckedSaveFile copy(path);
        if (!copy.open(QIODevice::WriteOnly) || copy.write(bytes) != bytes.size() || !copy.commit())
            return fallback;
        return QUrl::fromLocalFile(path);
    }();
    return url;
}

} // namespace

void Ui_ScoresWidget::setupUi(QWidget *ScoresWidget)
{
    ScoresWidget->setObjectName(QStringLiteral("ScoresWidget"));
    ScoresWidget->resize(459, 542);
    ScoresWidget->setWindowTitle(QStringLiteral("Form"));
    gridLayout = new QGridLayout(ScoresWidget);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    // Pointers to the four numbered members of each kind, so that one loop builds column i for
    // every player and stores each widget in its named field: row 0 crown, row 1 bar, row 2 score,
    // row 3 name.
    QLabel **crownsOut[] = {&labelCrown1, &labelCrown2, &labelCrown3, &labelCrown4};
    QProgressBar **barsOut[] = {&progressBarScore1, &progressBarScore2, &progressBarScore3, &progressBarScore4};
    QLabel **scoresOut[] = {&labelScore1, &labelScore2, &labelScore3, &labelScore4};
    QLineEdit **namesOut[] = {&lineEditPlayer1, &lineEditPlayer2, &lineEditPlayer3, &lineEditPlayer4};
    for (int i = 0; i < 4; ++i) {
        *crownsOut[i] = crownLabel(ScoresWidget, i + 1);
        gridLayout->addWidget(*crownsOut[i], 0, i);

        auto *bar = new QProgressBar(ScoresWidget);
        bar->setObjectName(QStringLiteral("progressBarScore%1").arg(i + 1));
        bar->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Expanding);
        bar->setOrientation(Qt::Vertical);
        bar->setTextVisible(false);
        // Bars run from 0 to 100, the scale percent() produces. The value here and the "1" below
        // are placeholders that the constructor and invoked() replace.
        bar->setRange(0, 100);
        bar->setValue(24);
        *barsOut[i] = bar;
        gridLayout->addWidget(bar, 1, i);

        auto *score = new QLabel(QStringLiteral("1"), ScoresWidget);
        score->setObjectName(QStringLiteral("labelScore%1").arg(i + 1));
        QFont font = score->font();
        font.setPointSize(15);
        score->setFont(font);
        score->setAlignment(Qt::AlignCenter);
        *scoresOut[i] = score;
        gridLayout->addWidget(score, 2, i);

        auto *name = new QLineEdit(ScoresWidget);
        name->setObjectName(QStringLiteral("lineEditPlayer%1").arg(i + 1));
        *namesOut[i] = name;
        gridLayout->addWidget(name, 3, i);
    }
    labelCrown1->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    labelOutcome = new QLabel(QStringLiteral("Winner"), ScoresWidget);
    labelOutcome->setObjectName(QStringLiteral("labelOutcome"));
    QFont big = labelOutcome->font();
    big.setPointSize(25);
    labelOutcome->setFont(big);
    labelOutcome->setAlignment(Qt::AlignCenter);
    gridLayout->addWidget(labelOutcome, 4, 0, 1, 4);
    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    pushButtonSkip = new QPushButton(QStringLiteral("Skip"), ScoresWidget);
    pushButtonSkip->setObjectName(QStringLiteral("pushButtonSkip"));
    pushButtonSkip->setMinimumSize(96, 48);
    pushButtonSubmit = new QPushButton(QStringLiteral("Submit Scores"), ScoresWidget);
    pushButtonSubmit->setObjectName(QStringLiteral("pushButtonSubmit"));
    pushButtonSubmit->setMinimumSize(96, 48);
    horizontalLayout->addWidget(pushButtonSkip);
    horizontalLayout->addWidget(pushButtonSubmit);
    gridLayout->addLayout(horizontalLayout, 5, 0, 1, 4);
    // Joins the on_pushButtonSkip_clicked, on_pushButtonSubmit_clicked and
    // on_lineEditPlayerN_textEdited slots through the object names set above, so renaming a widget
    // cuts its slot off.
    QMetaObject::connectSlotsByName(ScoresWidget);
}

ScoresWidget::ScoresWidget(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui_ScoresWidget)
{
    ui->setupUi(this);
    scoreLabels = {ui->labelScore1, ui->labelScore2, ui->labelScore3, ui->labelScore4};
    crowns = {ui->labelCrown1, ui->labelCrown2, ui->labelCrown3, ui->labelCrown4};
    bars = {ui->progressBarScore1, ui->progressBarScore2, ui->progressBarScore3, ui->progressBarScore4};
    for (int i = 0; i < 4; ++i)
        colourProgressBar(bars[i], playerColours[size_t(i)]);
    ui->labelOutcome->clear();
    // Long outcomes (which microphones stayed silent) wrap instead of widening the window.
    ui->labelOutcome->setWordWrap(true);
    retainSizeWhenHidden(ui->labelOutcome);
    // Its file loads when the scores are first shown: every load is a chance for the media
    // backend's own deadlock, and most pages never show scores.
    drumRoll = new MediaPlayer(false, true, this);
    for (int i = 0; i < 4; ++i) {
        retainSizeWhenHidden(crowns[i]);
        retainSizeWhenHidden(scoreLabels[i]);
        scoreLabels[i]->clear();
    }
}

ScoresWidget::~ScoresWidget()
{
    delete ui;
}

int ScoresWidget::percent(int score, int max)
{
    // A score of 0 is an empty bar, also when nobody scored more.
    if (score <= 0)
        return 0;
    // Shifting both by one and dividing in 64 bits keeps the top score at 100 without overflow.
    // With max 99, a score of 99 gives 100 and 49 gives 50. With max 9999, a score of 1 gives 0,
    // so its bar stays empty and is not animated.
    return int((qint64(score) + 1) * 100 / (qint64(max) + 1));
}

QList<QLineEdit *> ScoresWidget::nameFields() const
{
    return {ui->lineEditPlayer1, ui->lineEditPlayer2, ui->lineEditPlayer3, ui->lineEditPlayer4};
}

void ScoresWidget::invoked(const Scorecard &roundScorecard)
{
    const QList<QLineEdit *> names = nameFields();
    for (int i = 0; i < 4; ++i) {
        bars[i]->setValue(0);
        bars[i]->hide();
        crowns[i]->hide();
        scoreLabels[i]->setText(QStringLiteral("N/A"));
        scoreLabels[i]->hide();
        names[i]->setEnabled(false);
    }
    ui->pushButtonSkip->setEnabled(true);
    ui->pushButtonSkip->setFocus();
    ui->pushButtonSubmit->setEnabled(false);
    ui->labelOutcome->hide();

    scorecard = roundScorecard;
    // Padding with zeros to four scores keeps scores[i] and the maximum below in range, whatever
    // the scorecard held.
    while (scorecard.scores.size() < 4)
        scorecard.scores << 0;
    waiting = !scorecard.participants().isEmpty();
    const QList<int> &scores = scorecard.scores;
    const QList<int> singing = scorecard.singers();
    if (singing.isEmpty()) {
        // Nobody was heard: say which microphone stayed silent instead of showing empty bars.
        ui->labelOutcome->setText(silenceNotice(scorecard));
        ui->labelOutcome->show();
        return;
    }
    int max = 0;
    // The maximum is taken over all four padded scores, so it is at least every singer's score and
    // percent() stays within 100.
    for (int s : scores)
        max = std::max(max, s);
    const QList<int> taking = scorecard.participants();
    const QList<int> best = scorecard.winners();

    // The order of the checks matters: an empty winner list is tested first, so a lone participant
    // without a winning score still reads "No winners :'(".
    if (best.isEmpty()) {
        ui->labelOutcome->setText(QStringLiteral("No winners :'("));
    } else if (taking.size() == 1) {
        ui->labelOutcome->setText(QStringLiteral("You win by default!"));
    } else {
        ui->labelOutcome->setText(best.size() == 1 ? QStringLiteral("We have a winner!") : QStringLiteral("It's a draw..."));
    }

    for (int i : singing) {
        bars[i]->show();
        // Only a participant's name is submitted.
        names[i]->setEnabled(taking.contains(i));
        // A singer who did not take part shows the score beside the first score that would have
        // counted; a score of 800 reads "800 (below N)", where N is Scorecard::threshold + 1.
        scoreLabels[i]->setText(taking.contains(i) ? QString::number(scores[i])
                                                   : QStringLiteral("%1 (below %2)")
                                                         .arg(scores[i])
                                                         .arg(Scorecard::threshold + 1));
        const int p = percent(scores[i], max);
        // A zero percentage leaves the bar shown but empty, with no animation.
        if (p > 0) {
            // Bound to the page, so leaving the program mid-animation touches nothing gone.
            auto *animation = new QPropertyAnimation(bars[i], "value", this);
            // The bar fills over 1.9 s, ahead of the reveal at 2.1 s; the animation is deleted at
            // 3.9 s, well after it has ended.
            animation->setDuration(1900);
            animation->setStartValue(0);
            animation->setEndValue(p);
            animation->start();
            QTimer::singleShot(3900, animation, &QObject::deleteLater);
        }
    }
    // Names kept from the last round count; the keyboard goes where a name is missing.
    updateSubmit();
    focusNext();

    // The stored "volume" setting is used, 0 when it is unset, and 100 when no settings were
    // given. Only the first showing loads the file; later rounds replay it.
    drumRoll->setVolume(settings ? settings->getCustomSettingInt(QStringLiteral("volume"), 0) : 100);
    if (drumRoll->source().isEmpty())
        drumRoll->prepare(drumRollUrl());
    drumRoll->play();

    // The reveal: every singer's number, the winners' crowns and the outcome.
    QTimer::singleShot(2100, this, [this, best, singing] {
        // The lambda holds its own copies of the winners and singers, and with this as its context
        // it does not run once the page is gone.
        qDebug() << "TADAAAA!";
        for (int i : singing)
            scoreLabels[i]->show();
        for (int i : best)
            crowns[i]->show();
        ui->labelOutcome->show();
    });
}

QString ScoresWidget::silenceNotice(const Scorecard &card)
{
    const QList<int> silent = card.silentMicrophones();
    if (silent.isEmpty())
        return QStringLiteral("Nobody had a microphone: choose one per player in Settings");
    if (silent.size() == 1)
        return QStringLiteral("Player %1's microphone was silent").arg(silent.first() + 1);
    // Players are numbered from 1, and the last number is split off for "and": silent players 0, 2
    // and 3 read "players 1, 3 and 4".
    QStringList numbers;
    for (int i : silent)
        numbers << QString::number(i + 1);
    const QString last = numbers.takeLast();
    return QStringLiteral("The microphones of players %1 and %2 were silent").arg(numbers.join(QStringLiteral(", ")), last);
}

QList<QPair<QString, int>> ScoresWidget::namedParticipants() const
{
    const QList<QLineEdit *> names = nameFields();
    QList<QPair<QString, int>> named;
    // Pairs each participant's trimmed name with its score, in participant order, skipping blank
    // names. names.value(i) gives null past the four fields, which counts as blank.
    for (int i : scorecard.participants()) {
        const QString name = names.value(i) ? names[i]->text().trimmed() : QString();
        if (!name.isEmpty())
            named.append({name, scorecard.scores.value(i)});
    }
    return named;
}

QLineEdit *ScoresWidget::unnamedField() const
{
    const QList<QLineEdit *> names = nameFields();
    // The first participant whose field is blank after trimming; null when every participant is
    // named or nobody took part.
    for (int i : scorecard.participants())
        if (names[i]->text().trimmed().isEmpty())
            return names[i];
    return nullptr;
}

void ScoresWidget::focusNext()
{
    if (ui->pushButtonSubmit->isEnabled())
        ui->pushButtonSubmit->setFocus();
    else if (QLineEdit *field = unnamedField())
        field->setFocus();
    else
        ui->pushButtonSkip->setFocus();
}

bool ScoresWidget::namesReady()
{
    // Moves the keyboard to the first missing name, so a caller that gets false leaves the user at
    // the field to fill.
    if (QLineEdit *field = unnamedField()) {
        field->setFocus();
        return false;
    }
    return true;
}

void ScoresWidget::returnPressed()
{
    // Return presses Skip only when Skip has focus. Otherwise it submits when it can, and else
    // moves the keyboard on, usually to the next missing name.
    if (ui->pushButtonSkip->hasFocus())
        ui->pushButtonSkip->click();
    else if (ui->pushButtonSubmit->isEnabled())
        ui->pushButtonSubmit->click();
    else
        focusNext();
}

void ScoresWidget::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        returnPressed();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ScoresWidget::on_pushButtonSkip_clicked()
{
    release();
    emit finish(false);
}

void ScoresWidget::on_pushButtonSubmit_clicked()
{
    release();
    emit finish(true);
}

void ScoresWidget::updateSubmit()
{
    const QList<QLineEdit *> names = nameFields();
    const QList<int> taking = scorecard.participants();
    bool blank = false;
    // Any participant with an empty trimmed name blocks submitting: with participants 0 and 2 and
    // only field 0 filled, Submit stays disabled.
    for (int i : taking)
        blank = blank || names[i]->text().trimmed().isEmpty();
    // Nothing to submit without a participant.
    ui->pushButtonSubmit->setEnabled(!taking.isEmpty() && !blank);
}

// textEdited fires only on the user's typing, not on setText(), so names put in by code do not run
// this check; all four fields run the same check.
void ScoresWidget::on_lineEditPlayer1_textEdited(const QString &)
{
    updateSubmit();
}

void ScoresWidget::on_lineEditPlayer2_textEdited(const QString &)
{
    updateSubmit();
}

void ScoresWidget::on_lineEditPlayer3_textEdited(const QString &)
{
    updateSubmit();
}

void ScoresWidget::on_lineEditPlayer4_textEdited(const QString &)
{
    updateSubmit();
}
