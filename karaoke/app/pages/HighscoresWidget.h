#pragma once

#include <QSharedPointer>
#include <QWidget>

class QPushButton;
class QTableWidget;
class TrackBase;

// The highscore page: a table of places, players, tracks and scores with Skip and Submit.
// Its form is laid out; keeping highscores is not part of the game yet. Main thread only.
class HighscoresWidget : public QWidget {
    Q_OBJECT
public:
    explicit HighscoresWidget(QWidget *parent = nullptr);
    ~HighscoresWidget() override;

    void setTrackBase(QSharedPointer<TrackBase> base);

    QTableWidget *tableWidgetScores = nullptr;
    QPushButton *pushButtonSkip = nullptr;
    QPushButton *pushButtonSubmit = nullptr;

private:
    QSharedPointer<TrackBase> trackBase;
};
