#pragma once

#include <QObject>
#include <QRect>
#include <QSharedPointer>
#include <QString>
#include <QTimer>
#include <QVariant>

class QSettings;

// Prefix put before every key; empty, so keys are stored as the callers pass them.
extern const QString settingsKeyPrefix;

// Per-program key-value store on a QSettings file. A write syncs the file at once when the
// last sync is older than the sync interval (10 s), else a timer syncs it at that mark.
class Settings : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 defaultSyncIntervalMs = 10000;

    // The object never takes a parent, whatever is passed.
    Q_INVOKABLE explicit Settings(const QString &group = QString(),
                                  const QString &applicationName = QString(),
                                  const QString &applicationVersion = QString(),
                                  const QString &filePath = QString(), QObject *parent = nullptr);
    ~Settings() override;

    // The registry's store for a program name, created on the file "<name>.ini" on first use.
    static QSharedPointer<Settings> forApplication(const QString &name);

    void setCustomSettingValue(const QString &key, const QVariant &value);

    QString getCustomSetting(const QString &key, QString defaultValue = QString()) const;
    void setCustomSetting(const QString &key, const QVariant &value);
    int getCustomSettingInt(const QString &key, int defaultValue = 0) const;
    void setCustomSettingInt(const QString &key, int value);
    // The game's volume setter: the key "volume".
    void setCustomSettingInt(int volume);
    qint64 getCustomSettingLong(const QString &key, qint64 defaultValue = 1024) const;
    void setCustomSettingLong(const QString &key, qint64 value);
    bool getCustomSettingBool(const QString &key, bool defaultValue = false) const;
    void setCustomSettingBool(const QString &key, bool value);
    QRect getCustomSettingRect(const QString &key, const QRect &defaultValue = QRect()) const;
    void setCustomSettingRect(const QString &key, const QRect &rect);
    // The tracker's window geometry: the key "kelt_window_geometry".
    void setCustomSettingRect(const QRect &rect);

    void scheduleSync();
    // Writes pending changes to the file now (for programs that end without destructors).
    void flush();

    // Minimum time between two syncs; tests shorten it.
    void setSyncInterval(qint64 milliseconds);
    qint64 syncInterval() const { return syncIntervalMs; }

    QString group() const { return groupName; }
    QSettings *store() const { return settings; }
    // File of the store, empty for the native store.
    QString fileName() const;
    bool isDirty() const { return dirty; }
    bool isSyncPending() const { return syncTimer.isActive(); }

public slots:
    void delayedSync();

signals:
    void customSettingChanged(QString key);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QVariant value(const QString &key) const;

    QString groupName;
    QSettings *settings = nullptr;
    qint64 lastSync = 0;
    QTimer syncTimer;
    bool dirty = false;
    qint64 syncIntervalMs = defaultSyncIntervalMs;
    bool groupBegun = false;
};
