#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>

namespace toast {

// Identifier of a notice card (every card carries 0).
using ToastId = qulonglong;

// Levels of a notice; any other value is shown as Info.
enum NoticeLevel { Info = 0, Success = 1, Warning = 2, Error = 3 };

// What one notice card shows.
struct NoticeData {
    int level = Info;
    QString title;
    QString body;
};

} // namespace toast

Q_DECLARE_METATYPE(toast::ToastId)
