#pragma once

#include <QWidget>

// The players page: a search field over a result list, and a detail table beside it. Laid out
// only; a players list is not part of the game yet. Main thread only.
class PlayersWidget : public QWidget {
    Q_OBJECT
public:
    explicit PlayersWidget(QWidget *parent = nullptr);
    ~PlayersWidget() override;
};
