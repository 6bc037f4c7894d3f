/*
 * Keeps one notice card in its layout: post() clears the layout and then inserts a new
 * NoticeWidget at the top. clear() takes every item out, hides its widget at once and leaves the
 * deletion to the event loop.
 */
#include "karaoke/app/toast/NoticeStack.h"

#include "karaoke/app/toast/NoticeWidget.h"

#include <QVBoxLayout>

namespace toast {

NoticeStack::NoticeStack(QWidget *parent)
    : QWidget(parent)
    , box(new QVBoxLayout(this))
{
    // Runs once per process, on the first construction, so ToastId can travel through queued
    // signal connections.
    static const int registered = [] {
        qRegisterMetaType<toast::ToastId>("toast::ToastId");
        return 0;
    }();
    Q_UNUSED(registered);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(6);
}

NoticeWidget *NoticeStack::post(int level, const QString &title, const QString &body)
{
    clear();
    auto *card = new NoticeWidget(NoticeData{level, title, body}, this);
    box->insertWidget(0, card);
    return card;
}

void NoticeStack::clear()
{
    while (QLayoutItem *item = box->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

} // namespace toast
