#pragma once

#include "karaoke/app/toast/NoticeData.h"

#include <QFrame>

namespace toast {

// One notice card: a border in the level's accent colour, the level's icon, a bold title and,
// when given, a Markdown body. Main thread only.
class NoticeWidget : public QFrame {
    Q_OBJECT
public:
    explicit NoticeWidget(const NoticeData &data, QWidget *parent = nullptr);

    // Accent colour of a level, "#rrggbb".
    static QString accentColour(int level);

    ToastId id = 0;

signals:
    void hovered(bool inside);
    void bodyClicked(toast::ToastId id);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
};

} // namespace toast
