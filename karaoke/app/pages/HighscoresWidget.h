#pragma once

#include <QList>
#include <QPair>
#include <QSharedPointer>
#include <QString>
#include <QWidget>

class QHBoxLayout;
class QPushButton;
class QTableWidget;
class TrackBase;

// The highscore page: a table of places, players, songs, scores, dates and modes. Shown from
// the lobby it lists the best scores of every song. After a round's Submit Scores it lists the
// song's best scores with the round's named scores ranked among them, waiting: Submit stores
// them in the library database, Skip leaves without storing. Main thread only.
class HighscoresWidget : public QWidget {
    Q_OBJECT
public:
    // A round's scores waiting to be submitted.
    struct Pending {
        QString track; // the song text file
        QString title; // the song as shown
        QString mode;
        QList<QPair<QString, int>> entries; // (name, score)
    };

    explicit HighscoresWidget(QWidget *parent = nullptr);
    ~HighscoresWidget() override;

    void setTrackBase(QSharedPointer<TrackBase> base);
    // The best scores of every song; nothing to submit.
    void showBest();
    // The song's best scores with the round's entries among them.
    void showRound(const Pending &round);
    // The round's scores wait to be submitted.
    bool hasPending() const;
    // Stores the waiting scores and finishes; false (the scores stay waiting) when they could
    // not be stored.
    bool submit();
    // Drops the waiting scores and finishes.
    void discard();
    // Return on the page: the focused Skip skips, otherwise Submit.
    void returnPressed();

    QTableWidget *tableWidgetScores = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QPushButton *pushButtonSkip = nullptr;
    QPushButton *pushButtonSubmit = nullptr;

signals:
    // The players leave the round's scores: true once they were stored.
    void finish(bool submitted);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private slots:
    void on_pushButtonSkip_clicked();
    void on_pushButtonSubmit_clicked();

private:
    // Fills the table; the waiting entries are ranked among the stored scores and marked.
    void fill(const QString &track);

    QSharedPointer<TrackBase> trackBase;
    Pending pending;
};
