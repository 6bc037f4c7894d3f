/*
 * Builds one notice card from NoticeData. The frame is styled through its object name, with the
 * level's accent colour on its left border. A header row holds the level's standard message-box
 * icon and an optional bold title, and an optional Markdown body is indented under it. Mouse
 * entry, exit and presses go to the base class first and are then reported as the hovered() and
 * bodyClicked(id) signals.
 */
#include "karaoke/app/toast/NoticeWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

namespace toast {

namespace {

// Success has no icon of its own and falls to the information icon, as do unknown levels.
QStyle::StandardPixmap iconOf(int level)
{
    switch (level) {
    case Warning:
        return QStyle::SP_MessageBoxWarning;
    case Error:
        return QStyle::SP_MessageBoxCritical;
    default:
        return QStyle::SP_MessageBoxInformation;
    }
}

} // namespace

// Any level other than 1, 2 or 3 gets the Info colour; for example, level 7 takes the default
// branch.
QString NoticeWidget::accentColour(int level)
{
    switch (level) {
    case Success:
        return QStringLiteral("#30a46c");
    case Warning:
        return QStringLiteral("#f5a623");
    case Error:
        return QStringLiteral("#e5484d");
    default:
        return QStringLiteral("#4c8bf5");
    }
}

NoticeWidget::NoticeWidget(const NoticeData &data, QWidget *parent)
    : QFrame(parent)
{
    // The #noticeCard selector in the style sheet matches only this object name, so the child
    // labels do not inherit the card's background, radius or border.
    setObjectName(QStringLiteral("noticeCard"));
    setFrameShape(QFrame::NoFrame);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    setStyleSheet(QStringLiteral("#noticeCard { background: #23262b; border-radius: 8px; border-left: 4px solid %1; }")
                      .arg(accentColour(data.level)));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 6, 8, 8);
    layout->setSpacing(3);

    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("noticeIcon"));
    // Drawn at 18x18; the label's transparent background lets the card's colour show through.
    icon->setPixmap(style()->standardIcon(iconOf(data.level)).pixmap(QSize(18, 18), QIcon::Normal, QIcon::Off));
    icon->setStyleSheet(QStringLiteral("background: transparent;"));
    header->addWidget(icon, 0, Qt::AlignVCenter);
    if (!data.title.isEmpty()) {
        auto *title = new QLabel(data.title, this);
        title->setObjectName(QStringLiteral("noticeTitle"));
        title->setWordWrap(true);
        title->setStyleSheet(QStringLiteral("color: #f0f0f0; font-weight: bold; background: transparent;"));
        header->addWidget(title, 1, Qt::AlignVCenter);
    } else {
        // Without a title, the stretch keeps the icon at the left edge.
        header->addStretch(1);
    }
    layout->addLayout(header);

    if (!data.body.isEmpty()) {
        auto *body = new QLabel(this);
        body->setObjectName(QStringLiteral("noticeBody"));
        // Markdown lets the body carry links, which open in the system browser because external
        // links are enabled below.
        body->setTextFormat(Qt::MarkdownText);
        body->setText(data.body);
        body->setWordWrap(true);
        body->setOpenExternalLinks(true);
        body->setStyleSheet(QStringLiteral("color: #cfcfcf; background: transparent;"));
        // A 24 px left margin lines the body up with the title: the 18 px icon plus the header's 6
        // px spacing.
        body->setContentsMargins(24, 0, 0, 0);
        layout->addWidget(body);
    }
}

void NoticeWidget::enterEvent(QEnterEvent *event)
{
    QFrame::enterEvent(event);
    emit hovered(true);
}

void NoticeWidget::leaveEvent(QEvent *event)
{
    QFrame::leaveEvent(event);
    emit hovered(false);
}

void NoticeWidget::mousePressEvent(QMouseEvent *event)
{
    QFrame::mousePressEvent(event);
    // Sends the card's id field, which the constructor leaves at 0.
    emit bodyClicked(id);
}

} // namespace toast
