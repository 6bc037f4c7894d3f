/*
 * Keeps a key-value store on a QSettings object, either the platform's default store or an INI
 * file, optionally inside one group. The constructor sets the application's organisation, name,
 * version and desktop file name, makes flush a shutdown hook, and filters out QSettings' own
 * update event so only this class syncs. Each setter writes the value, marks the store dirty and
 * calls scheduleSync, which syncs at once or arms a timer; flush and the destructor sync what is
 * left.
 */
#include "appkit/Settings.h"

#include "appkit/Constants.h"
#include "appkit/ShutdownLifecycle.h"
#include "appkit/ThisPointerGuard.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QSettings>

const QString settingsKeyPrefix;

namespace {

// Builds a reverse-domain name: with domain "a.b" and group "My Tracker 2" it returns
// "b.a.mytracker2", since letters are lowercased and everything but a-z, 0-9, '-' and '_' is
// dropped.
QString desktopFileNameFor(const QString &group, const QString &applicationName)
{
    const QString source = group.isEmpty() ? applicationName.toLower() : group.toLower();
    QString kept;
    for (const QChar c : source) {
        const char16_t u = c.unicode();
        if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '_')
            kept.append(c);
    }
    // A name with no such character falls back to "app".
    if (kept.isEmpty())
        kept = QStringLiteral("app");
    QStringList labels = organizationDomain.split(QLatin1Char('.'));
    std::reverse(labels.begin(), labels.end());
    return labels.join(QLatin1Char('.')) + QLatin1Char('.') + kept;
}

} // namespace

Settings::Settings(const QString &group, const QString &applicationName,
                   const QString &applicationVersion, const QString &filePath, QObject *)
    : QObject(nullptr), groupName(group.trimmed())
{
    ThisPointerGuard guard(this);
    QCoreApplication::setOrganizationName(organizationName);
    QCoreApplication::setOrganizationDomain(organizationDomain);
    if (!applicationVersion.isEmpty())
        QCoreApplication::setApplicationVersion(applicationVersion);
    if (!applicationName.isEmpty()) {
        QCoreApplication::setApplicationName(applicationName);
        QGuiApplication::setDesktopFileName(desktopFileNameFor(groupName, applicationName));
    }

    // The default store is found through the organisation and application names set just above, so
    // those calls must come first.
    if (filePath.isEmpty())
        settings = new QSettings(this);
    else
        settings = new QSettings(filePath, QSettings::IniFormat, this);

    if (!settings) {
        qWarning() << "ERROR: Could not create Settings for" << group << applicationName
                   << applicationVersion;
    } else {
        // QSettings writes itself out on its own update event; syncing is left to this store.
        settings->installEventFilter(this);
        if (!groupName.isEmpty()) {
            settings->beginGroup(groupName);
            groupBegun = true;
        }
        syncTimer.setTimerType(Qt::VeryCoarseTimer);
        if (!connect(&syncTimer, &QTimer::timeout, this, &Settings::delayedSync, Qt::QueuedConnection))
            qWarning() << "ERROR: Could not connect settings sync timer";
    }

    // The hook holds only a QPointer, so once the store is deleted it does nothing.
    QPointer<Settings> weak(this);
    ShutdownLifecycle::instance()->addShutdownHook([weak]() {
        if (weak)
            weak->flush();
    });
}

Settings::~Settings()
{
    syncTimer.stop();
    if (settings) {
        settings->sync();
        dirty = false;
        if (groupBegun)
            settings->endGroup();
        delete settings;
        settings = nullptr;
    }
}

bool Settings::eventFilter(QObject *watched, QEvent *event)
{
    // Swallowing UpdateRequest keeps QSettings from syncing on its own; only delayedSync and the
    // destructor write the file.
    if (watched == settings && event->type() == QEvent::UpdateRequest)
        return true;
    return QObject::eventFilter(watched, event);
}

QSharedPointer<Settings> Settings::forApplication(const QString &name)
{
    // Function-local statics: one registry for the whole process, guarded by one lock.
    static QMutex mapLock;
    static QHash<QString, QSharedPointer<Settings>> registry;
    QMutexLocker locker(&mapLock);
    const auto it = registry.constFind(name);
    if (it != registry.cend())
        return it.value();
    // The application name is process-wide, so each new store made here changes it for the whole
    // program.
    QCoreApplication::setOrganizationName(organizationName);
    QCoreApplication::setOrganizationDomain(organizationDomain);
    QCoreApplication::setApplicationName(name);
    QSharedPointer<Settings> store(
        new Settings(QString(), QString(), QString(), QStringLiteral("%1.ini").arg(name)));
    registry.insert(name, store);
    return store;
}

QVariant Settings::value(const QString &key) const
{
    if (!settings)
        return QVariant();
    return settings->value(settingsKeyPrefix + key);
}

void Settings::setCustomSettingValue(const QString &key, const QVariant &value)
{
    ThisPointerGuard guard(this);
    if (!settings)
        return;
    // Stores the key exactly as given; the typed setters add the prefix before calling this.
    settings->setValue(key, value);
    // dirty is set before scheduleSync, which clears it again when it syncs at once.
    dirty = true;
    scheduleSync();
    emit customSettingChanged(key);
}

QString Settings::getCustomSetting(const QString &key, QString defaultValue) const
{
    const QVariant v = value(key);
    return v.isValid() ? v.toString() : defaultValue;
}

void Settings::setCustomSetting(const QString &key, const QVariant &value)
{
    // Only this setter trims and checks its key: a key made of spaces is refused with a warning
    // and nothing is stored.
    const QString fullKey = (settingsKeyPrefix + key).trimmed();
    if (fullKey.isEmpty()) {
        qWarning() << "ERROR: Key was empty";
        return;
    }
    setCustomSettingValue(fullKey, value);
}

int Settings::getCustomSettingInt(const QString &key, int defaultValue) const
{
    const QVariant v = value(key);
    // A stored text that is not a number converts to 0, not to defaultValue.
    return v.isValid() ? v.toInt() : defaultValue;
}

void Settings::setCustomSettingInt(const QString &key, int value)
{
    setCustomSettingValue(settingsKeyPrefix + key, value);
}

void Settings::setCustomSettingInt(int volume)
{
    setCustomSettingInt(QStringLiteral("volume"), volume);
}

qint64 Settings::getCustomSettingLong(const QString &key, qint64 defaultValue) const
{
    const QVariant v = value(key);
    return v.isValid() ? v.toLongLong() : defaultValue;
}

void Settings::setCustomSettingLong(const QString &key, qint64 value)
{
    setCustomSettingValue(settingsKeyPrefix + key, value);
}

bool Settings::getCustomSettingBool(const QString &key, bool defaultValue) const
{
    const QVariant v = value(key);
    return v.isValid() ? v.toBool() : defaultValue;
}

void Settings::setCustomSettingBool(const QString &key, bool value)
{
    setCustomSettingValue(settingsKeyPrefix + key, value);
}

QRect Settings::getCustomSettingRect(const QString &key, const QRect &defaultValue) const
{
    const QVariant v = value(key);
    return v.isValid() ? v.toRect() : defaultValue;
}

void Settings::setCustomSettingRect(const QString &key, const QRect &rect)
{
    setCustomSettingValue(settingsKeyPrefix + key, rect);
}

void Settings::setCustomSettingRect(const QRect &rect)
{
    setCustomSettingRect(QStringLiteral("kelt_window_geometry"), rect);
}

void Settings::scheduleSync()
{
    if (!settings)
        return;
    // lastSync starts at 0, so the first write syncs at once. Example: with a 10000 ms interval
    // and a sync 3000 ms ago, the timer is set to 7000 ms.
    const qint64 elapsed = QDateTime::currentMSecsSinceEpoch() - lastSync;
    if (elapsed > syncIntervalMs)
        delayedSync();
    else
        syncTimer.start(int(syncIntervalMs - elapsed));
}

void Settings::delayedSync()
{
    syncTimer.stop();
    if (!settings)
        return;
    settings->sync();
    lastSync = QDateTime::currentMSecsSinceEpoch();
    dirty = false;
}

void Settings::flush()
{
    if (!settings)
        return;
    if (!dirty && !syncTimer.isActive())
        return;
    // The sync runs between beginTask and endTask of ShutdownLifecycle, under an id made from the
    // group name or "default".
    ShutdownTask task;
    task.id = QStringLiteral("settings.flush.")
              + (groupName.isEmpty() ? QStringLiteral("default") : groupName);
    task.category = QStringLiteral("Settings");
    task.title = QStringLiteral("Flushing");
    const QString file = fileName();
    task.detail = file.isEmpty() ? groupName : file;
    ShutdownLifecycle *lifecycle = ShutdownLifecycle::instance();
    const quint64 number = lifecycle->beginTask(task);
    delayedSync();
    lifecycle->endTask(number);
}

void Settings::setSyncInterval(qint64 milliseconds)
{
    // Negative intervals become 0, so a write syncs at once unless the last sync was in the same
    // millisecond.
    syncIntervalMs = std::max<qint64>(milliseconds, 0);
}

QString Settings::fileName() const
{
    if (!settings)
        return QString();
    return QFileInfo(settings->fileName()).fileName();
}
