#pragma once

#include "karaoke/app/toast/NoticeData.h"

#include <QWidget>

class QVBoxLayout;

namespace toast {

class NoticeWidget;

// The area of a page that shows one status notice at a time; a notice stays until the page
// posts another or clears it. Main thread only.
class NoticeStack : public QWidget {
    Q_OBJECT
public:
    explicit NoticeStack(QWidget *parent = nullptr);

    // Replaces the shown notice by a new card and returns it.
    NoticeWidget *post(int level, const QString &title, const QString &body = QString());
    // Removes every card from the layout; the cards are deleted by the event loop.
    void clear();

private:
    QVBoxLayout *box = nullptr;
};

} // namespace toast
