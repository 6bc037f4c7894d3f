#pragma once

#include "karaoke/app/round/Scorecard.h"

#include <QList>
#include <QPair>
#include <QSharedPointer>
#include <QWidget>

class MediaPlayer;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class Settings;

// The form of ScoresWidget, built in code.
struct Ui_ScoresWidget {
    QGridLayout *gridLayout = nullptr;
    QLabel *labelCrown1 = nullptr, *labelCrown2 = nullptr, *labelCrown3 = nullptr, *labelCrown4 = nullptr;
    QProgressBar *progressBarScore1 = nullptr, *progressBarScore2 = nullptr, *progressBarScore3 = nullptr,
                 *progressBarScore4 = nullptr;
    QLabel *labelScore1 = nullptr, *labelScore2 = nullptr, *labelScore3 = nullptr, *labelScore4 = nullptr;
    QLineEdit *lineEditPlayer1 = nullptr, *lineEditPlayer2 = nullptr, *lineEditPlayer3 = nullptr,
              *lineEditPlayer4 = nullptr;
    QLabel *labelOutcome = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QPushButton *pushButtonSkip = nullptr;
    QPushButton *pushButtonSubmit = nullptr;

    void setupUi(QWidget *ScoresWidget);
};

// The page after every round: a rising bar per singer, a drum roll, then every singer's number
// (those below the participation threshold marked), the winners' crowns and the outcome; or,
// when no voice was heard, which microphone stayed silent. The players name themselves and skip
// or submit. Main thread only.
class ScoresWidget : public QWidget {
    Q_OBJECT
public:
    explicit ScoresWidget(QWidget *parent = nullptr);
    ~ScoresWidget() override;

    // The bar's height for a score against the round's top score.
    static int percent(int score, int max);
    // What the page says after a round in which no voice was heard.
    static QString silenceNotice(const Scorecard &card);
    // The participants whose name field holds a name: (name, score), in player order.
    QList<QPair<QString, int>> namedParticipants() const;
    // Return on the page: the focused Skip skips; otherwise Submit when every participant has a
    // name, else the keyboard goes to the first participant without one.
    void returnPressed();
    // The round shown holds participants' scores that were neither submitted nor skipped.
    bool hasPending() const { return waiting; }
    // True when every participant has a name; otherwise the keyboard goes to the first
    // participant's field without one.
    bool namesReady();
    // The round's scores leave the page, to be stored or dropped.
    void release() { waiting = false; }

    Ui_ScoresWidget *ui = nullptr;
    MediaPlayer *drumRoll = nullptr;
    QSharedPointer<Settings> settings;
    QList<QLabel *> scoreLabels;
    QList<QLabel *> crowns;
    QList<QProgressBar *> bars;
    // The last round shown; only its scores are used here.
    Scorecard scorecard;

signals:
    void finish(bool submitScores);

public slots:
    // Shows a round's result.
    void invoked(const Scorecard &roundScorecard);

private slots:
    void on_pushButtonSkip_clicked();
    void on_pushButtonSubmit_clicked();
    void on_lineEditPlayer1_textEdited(const QString &text);
    void on_lineEditPlayer2_textEdited(const QString &text);
    void on_lineEditPlayer3_textEdited(const QString &text);
    void on_lineEditPlayer4_textEdited(const QString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void updateSubmit();
    // Submit when it is enabled, else the first participant's field without a name.
    void focusNext();
    QLineEdit *unnamedField() const;
    QList<QLineEdit *> nameFields() const;

    bool waiting = false;
};
