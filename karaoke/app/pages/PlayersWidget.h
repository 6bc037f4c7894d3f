#pragma once

#include <QSharedPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;
class QStandardItemModel;
class QTableWidget;
class TrackBase;

// The players page: the names that have submitted scores, each with its best score, searched
// by the text typed above the list; the chosen name's record beside it. Read from the library
// database's highscores each time the page is shown or the search changes. Main thread only.
class PlayersWidget : public QWidget {
    Q_OBJECT
public:
    explicit PlayersWidget(QWidget *parent = nullptr);
    ~PlayersWidget() override;

    void setTrackBase(QSharedPointer<TrackBase> base);

    QLineEdit *lineEditQuery = nullptr;
    QStackedWidget *stackedWidgetResult = nullptr;
    QListView *listViewResult = nullptr;
    QLabel *labelNoResult = nullptr;
    QLabel *labelNoScores = nullptr;
    QTableWidget *tableWidgetDetail = nullptr;

public slots:
    // The page is shown: reads the names again and gives the search box the keyboard.
    void invoked();

private slots:
    void on_lineEditQuery_textChanged(const QString &text);

private:
    void search(const QString &text);
    // Shows the record of the list's current name; nothing when there is none.
    void showDetail();

    QSharedPointer<TrackBase> trackBase;
    QStandardItemModel *model = nullptr;
};
