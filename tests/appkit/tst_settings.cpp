/*
 * Tests Settings, a QSettings-backed store with typed getters and setters, a delayed sync, a
 * registry keyed by application name, desktop-file naming, and a flush task reported to
 * ShutdownLifecycle. Most slots build a store over an INI file in the member QTemporaryDir,
 * through the four-argument constructor that takes the file path last. They then read the file's
 * text back to see what has reached disk. fileText and fileHasLine do that reading. The last two
 * slots check ShutdownLifecycle's task counting on its own and through a store's flush.
 */
#include "common/TestMain.h"
#include "appkit/Settings.h"
#include "appkit/ShutdownLifecycle.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Returns an empty string when the file cannot be opened, for example before anything has been
// written, so the checks see "no such line" instead of an error.
QString fileText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

bool fileHasLine(const QString &path, const QString &line)
{
    // Matches whole lines only, so "first=1" does not match a line "first=10".
    return fileText(path).split(QLatin1Char('\n')).contains(line);
}

} // namespace

class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void init();
    void delayedSync();
    void conversions_data();
    void conversions();
    void keys();
    void registryKeepsOneStorePerName();
    void desktopFileName_data();
    void desktopFileName();
    void nativeStoreAndMetaObject();
    void flushWritesPendingChanges();
    void lifecycleTasks();

private:
    QTemporaryDir dir;
    // All slots share one temporary directory for the object's lifetime, so each slot uses its own
    // file name.
    QString path(const QString &name) const { return dir.filePath(name); }
};

void TestSettings::init()
{
    // Qt Test calls init before every slot, so a directory that could not be created stops each
    // slot here.
    QVERIFY(dir.isValid());
}

void TestSettings::delayedSync()
{
    const QString file = path(QStringLiteral("sync.ini"));
    Settings store(QString(), QString(), QString(), file);
    // A 400 ms interval keeps the wait in this slot short.
    store.setSyncInterval(400);

    // The first write goes straight to the file: afterwards the store is neither dirty nor waiting
    // on a sync.
    store.setCustomSettingInt(QStringLiteral("first"), 1);
    QVERIFY(fileHasLine(file, QStringLiteral("first=1")));
    QVERIFY(!store.isDirty());
    QVERIFY(!store.isSyncPending());

    // Later writes inside the interval wait for the timer, and one sync writes them all.
    store.setCustomSettingInt(QStringLiteral("second"), 2);
    store.setCustomSetting(QStringLiteral("third"), QStringLiteral("three"));
    QVERIFY(store.isDirty());
    QVERIFY(store.isSyncPending());
    QVERIFY(!fileHasLine(file, QStringLiteral("second=2")));
    QVERIFY(!fileHasLine(file, QStringLiteral("third=three")));

    // Polls for up to 5 s while the timer runs; "third" is checked only afterwards because one
    // sync writes both keys.
    QTRY_VERIFY_WITH_TIMEOUT(fileHasLine(file, QStringLiteral("second=2")), 5000);
    QVERIFY(fileHasLine(file, QStringLiteral("third=three")));
    QVERIFY(!store.isDirty());
    QVERIFY(!store.isSyncPending());

    // With the full interval a write right after a sync stays pending.
    store.setSyncInterval(Settings::defaultSyncIntervalMs);
    store.setCustomSettingInt(QStringLiteral("fourth"), 4);
    QVERIFY(store.isSyncPending());
    // Only the pending state is checked; the slot ends without waiting out the full interval.
    QVERIFY(!fileHasLine(file, QStringLiteral("fourth=4")));
}

void TestSettings::conversions_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QVariant>("defaultValue");
    QTest::addColumn<QVariant>("expected");

    // An invalid QVariant makes the writer store nothing, so the key is absent when it is read
    // back.
    const QVariant absent;
    QTest::newRow("int absent gives default") << absent << "int" << QVariant(7) << QVariant(7);
    QTest::newRow("int from text is 0, not default")
        << QVariant(QStringLiteral("abc")) << "int" << QVariant(7) << QVariant(0);
    QTest::newRow("int from numeric text") << QVariant(QStringLiteral("42")) << "int" << QVariant(7) << QVariant(42);
    QTest::newRow("long keeps 64 bits")
        << QVariant(qint64(1) << 40) << "long" << QVariant(qint64(1024)) << QVariant(qint64(1) << 40);
    QTest::newRow("long absent gives default")
        << absent << "long" << QVariant(qint64(2048)) << QVariant(qint64(2048));
    QTest::newRow("bool from true") << QVariant(true) << "bool" << QVariant(false) << QVariant(true);
    QTest::newRow("bool absent gives default") << absent << "bool" << QVariant(true) << QVariant(true);
    // Any non-empty text other than a false value reads as true here, so "yes" gives true even
    // with a false default.
    QTest::newRow("bool from garbage text is true")
        << QVariant(QStringLiteral("yes")) << "bool" << QVariant(false) << QVariant(true);
    QTest::newRow("text from int") << QVariant(5) << "text" << QVariant(QStringLiteral("d")) << QVariant(QStringLiteral("5"));
    QTest::newRow("text absent gives default")
        << absent << "text" << QVariant(QStringLiteral("d")) << QVariant(QStringLiteral("d"));
    QTest::newRow("rect round trip")
        << QVariant(QRect(10, 20, 300, 400)) << "rect" << QVariant(QRect()) << QVariant(QRect(10, 20, 300, 400));
    QTest::newRow("rect absent gives default")
        << absent << "rect" << QVariant(QRect(1, 2, 3, 4)) << QVariant(QRect(1, 2, 3, 4));
}

void TestSettings::conversions()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, kind);
    QFETCH(QVariant, defaultValue);
    QFETCH(QVariant, expected);

    // Each data row gets its own file, with spaces turned into underscores; for example, "int
    // absent gives default" gives conversions-int_absent_gives_default.ini.
    const QString file = path(QStringLiteral("conversions-%1.ini").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
    const QString key = QStringLiteral("value");
    {
        // The writer lives in its own block so that its destructor writes any pending change
        // before the second store opens the file.
        Settings writer(QString(), QString(), QString(), file);
        if (stored.isValid())
            writer.setCustomSettingValue(key, stored);
    }
    // A fresh store reads what the first one wrote to the file.
    Settings store(QString(), QString(), QString(), file);
    // The kind column picks the getter; any kind other than the four named ones falls through to
    // the rect getter.
    QVariant actual;
    if (kind == QLatin1String("int"))
        actual = store.getCustomSettingInt(key, defaultValue.toInt());
    else if (kind == QLatin1String("long"))
        actual = store.getCustomSettingLong(key, defaultValue.toLongLong());
    else if (kind == QLatin1String("bool"))
        actual = store.getCustomSettingBool(key, defaultValue.toBool());
    else if (kind == QLatin1String("text"))
        actual = store.getCustomSetting(key, defaultValue.toString());
    else
        actual = store.getCustomSettingRect(key, defaultValue.toRect());
    QCOMPARE(actual, expected);
}

void TestSettings::keys()
{
    const QString file = path(QStringLiteral("keys.ini"));
    Settings store(QString(), QString(), QString(), file);
    QSignalSpy spy(&store, &Settings::customSettingChanged);

    // Qt Test fails the slot if this exact warning is not printed.
    QTest::ignoreMessage(QtWarningMsg, "ERROR: Key was empty");
    store.setCustomSetting(QStringLiteral("   "), QStringLiteral("x"));
    QCOMPARE(spy.count(), 0);
    // A key that is blank after trimming writes nothing and emits nothing.
    QVERIFY(store.store()->allKeys().isEmpty());

    // Only the text setter trims its key.
    store.setCustomSetting(QStringLiteral("  padded  "), QStringLiteral("p"));
    // The int setter takes the all-space key as it is, so the signal carries "   " and the getter
    // finds it under the same key.
    store.setCustomSettingInt(QStringLiteral("   "), 3);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("padded"));
    QCOMPARE(spy.at(1).at(0).toString(), QStringLiteral("   "));
    QCOMPARE(store.getCustomSetting(QStringLiteral("padded")), QStringLiteral("p"));
    QCOMPARE(store.getCustomSettingInt(QStringLiteral("   "), 9), 3);

    // Default arguments serve the callers that pass none.
    QCOMPARE(store.getCustomSettingLong(QStringLiteral("kelt_buffer_size")), qint64(1024));
    QCOMPARE(store.getCustomSettingBool(QStringLiteral("absent")), false);

    // With no key, the rect setter stores under kelt_window_geometry and the int setter stores
    // under volume, as the reads after each one show.
    store.setCustomSettingRect(QRect(5, 6, 700, 800));
    QCOMPARE(store.getCustomSettingRect(QStringLiteral("kelt_window_geometry")), QRect(5, 6, 700, 800));
    store.setCustomSettingInt(80);
    QCOMPARE(store.getCustomSettingInt(QStringLiteral("volume"), 0), 80);

    // A slash puts the key under an INI section, without group or prefix elsewhere.
    store.setCustomSetting(QStringLiteral("peld/lastFileDir"), QStringLiteral("/music"));
    // flush writes the pending changes, so the file text below is complete.
    store.flush();
    const QString text = fileText(file);
    // The section header must come right before its key in the raw text.
    QVERIFY2(text.contains(QStringLiteral("[peld]\nlastFileDir=/music")), qPrintable(text));
    QVERIFY(fileHasLine(file, QStringLiteral("padded=p")));
    QVERIFY(fileHasLine(file, QStringLiteral("volume=80")));
}

void TestSettings::registryKeepsOneStorePerName()
{
    // forApplication writes its file relative to the current directory, so the slot moves into the
    // temporary directory and moves back at the end.
    const QString oldCurrent = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));

    // As a side effect, forApplication sets the application name to its argument and the
    // organization name to Vantor.
    const QSharedPointer<Settings> kelt = Settings::forApplication(QStringLiteral("Kelt"));
    QVERIFY(kelt);
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Kelt"));
    QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Vantor"));
    QCOMPARE(kelt->fileName(), QStringLiteral("Kelt.ini"));
    kelt->setCustomSetting(QStringLiteral("kelt_input_device"), QStringLiteral("None"));
    QVERIFY(fileHasLine(path(QStringLiteral("Kelt.ini")), QStringLiteral("kelt_input_device=None")));

    // A second call with a known name returns the same shared store and leaves the changed
    // application name as it is.
    QCoreApplication::setApplicationName(QStringLiteral("changed"));
    QCOMPARE(Settings::forApplication(QStringLiteral("Kelt")), kelt);
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("changed"));

    // A new name gives a separate store, and sets the application name again, so the two stores
    // write to different files.
    const QSharedPointer<Settings> lumora = Settings::forApplication(QStringLiteral("Lumora"));
    QVERIFY(lumora);
    QVERIFY(lumora != kelt);
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Lumora"));
    lumora->setCustomSettingInt(QStringLiteral("volume"), 37);
    QVERIFY(fileHasLine(path(QStringLiteral("Lumora.ini")), QStringLiteral("volume=37")));
    QVERIFY(!fileHasLine(path(QStringLiteral("Kelt.ini")), QStringLiteral("volume=37")));

    QVERIFY(QDir::setCurrent(oldCurrent));
}

void TestSettings::desktopFileName_data()
{
    QTest::addColumn<QString>("applicationName");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("expected");
    // The rows show the rule: lowercase the name, drop every character but letters, digits, '-'
    // and '_', and prefix "audio.vantor."; "My App!" gives "myapp". A group, trimmed, replaces the
    // name ("  Audio Tools  " gives "audiotools"). If nothing is left the result is "app", and an
    // empty application name leaves the desktop file name alone even when a group is given.
    QTest::newRow("application name filtered") << "My App!" << "" << "audio.vantor.myapp";
    QTest::newRow("group wins, trimmed") << "My App!" << "  Audio Tools  " << "audio.vantor.audiotools";
    QTest::newRow("nothing left") << "!!!" << "" << "audio.vantor.app";
    QTest::newRow("keeps dash and underscore") << "kelt-2_x" << "" << "audio.vantor.kelt-2_x";
    QTest::newRow("no application name, unchanged") << "" << "Audio Tools" << "untouched";
}

void TestSettings::desktopFileName()
{
    QFETCH(QString, applicationName);
    QFETCH(QString, group);
    QFETCH(QString, expected);
    // The marker value lets the last row detect that the constructor did not set the name.
    QGuiApplication::setDesktopFileName(QStringLiteral("untouched"));
    // The application name is saved and restored so that later slots see the name this slot
    // started with.
    const QString oldName = QCoreApplication::applicationName();
    {
        Settings store(group, applicationName, QString(), path(QStringLiteral("desktop.ini")));
        QCOMPARE(QGuiApplication::desktopFileName(), expected);
        QCOMPARE(store.group(), group.trimmed());
    }
    QCoreApplication::setApplicationName(oldName);
}

void TestSettings::nativeStoreAndMetaObject()
{
    QCoreApplication::setApplicationName(QStringLiteral("vantor-test-native"));
    // newInstance needs an invokable constructor that can run with no arguments; the store it
    // makes uses the native format, the Vantor organization and the current application name.
    QObject *created = Settings::staticMetaObject.newInstance();
    QVERIFY(created);
    auto *store = qobject_cast<Settings *>(created);
    QVERIFY(store);
    QCOMPARE(store->store()->format(), QSettings::NativeFormat);
    QCOMPARE(store->store()->organizationName(), QStringLiteral("Vantor"));
    QCOMPARE(store->store()->applicationName(), QStringLiteral("vantor-test-native"));
    // The store has no parent, so it is deleted by hand.
    delete created;

    // Grouped stores keep their keys under the group.
    const QString file = path(QStringLiteral("grouped.ini"));
    {
        QObject parent;
        Settings grouped(QStringLiteral(" Audio "), QString(), QString(), file, &parent);
        // The parent argument is not adopted as a QObject parent, so the stack object is never
        // deleted twice.
        QCOMPARE(grouped.parent(), nullptr);
        grouped.setCustomSettingInt(QStringLiteral("rate"), 48000);
    }
    // The group " Audio " is trimmed into the section [Audio], and leaving the block destroys the
    // store, which writes the key.
    QVERIFY(fileText(file).contains(QStringLiteral("[Audio]\nrate=48000")));
}

void TestSettings::flushWritesPendingChanges()
{
    // The process-wide lifecycle that stores report their flushes to.
    ShutdownLifecycle *lifecycle = ShutdownLifecycle::instance();
    const QString file = path(QStringLiteral("flush.ini"));
    auto store = std::make_unique<Settings>(QString(), QString(), QString(), file);

    QSignalSpy changed(lifecycle, &ShutdownLifecycle::changed);
    // A flush with nothing pending starts no task, so changed is not emitted.
    store->flush();
    QCOMPARE(changed.count(), 0);

    // As in delayedSync, the first write syncs at once and the second stays pending, so only b is
    // missing from the file.
    store->setCustomSettingInt(QStringLiteral("a"), 1);
    store->setCustomSettingInt(QStringLiteral("b"), 2);
    QVERIFY(store->isSyncPending());
    QVERIFY(!fileHasLine(file, QStringLiteral("b=2")));

    QStringList seenIds;
    // Records the outstanding ids at each emission: one id while the task runs, then none once it
    // has ended, so the two emissions together give the one-element list checked below.
    auto watcher = connect(lifecycle, &ShutdownLifecycle::changed, this,
                           [&]() { seenIds << lifecycle->outstandingTaskIds(); });
    store->flush();
    disconnect(watcher);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(seenIds, QStringList{QStringLiteral("settings.flush.default")});
    QCOMPARE(lifecycle->outstandingTaskCount(), 0);
    QVERIFY(fileHasLine(file, QStringLiteral("b=2")));
    QVERIFY(!store->isDirty());
    QVERIFY(!store->isSyncPending());

    // The lifecycle's hooks reach the store; a destroyed store's hook does nothing.
    store->setCustomSettingInt(QStringLiteral("c"), 3);
    QVERIFY(!fileHasLine(file, QStringLiteral("c=3")));
    {
        // A store made and destroyed before the hooks run; its hook must do nothing when the hooks
        // run.
        Settings gone(QString(), QString(), QString(), path(QStringLiteral("gone.ini")));
    }
    // The live store's hook flushes c to the file.
    lifecycle->runShutdownHooks();
    QVERIFY(fileHasLine(file, QStringLiteral("c=3")));

    // Destruction writes what is pending.
    store->setCustomSettingInt(QStringLiteral("d"), 4);
    QVERIFY(!fileHasLine(file, QStringLiteral("d=4")));
    // Destroying the store writes d without an explicit flush.
    store.reset();
    QVERIFY(fileHasLine(file, QStringLiteral("d=4")));
}

void TestSettings::lifecycleTasks()
{
    // A local lifecycle keeps these tasks out of the shared instance.
    ShutdownLifecycle lifecycle;
    QSignalSpy changed(&lifecycle, &ShutdownLifecycle::changed);
    QSignalSpy ready(&lifecycle, &ShutdownLifecycle::shutdownReady);

    ShutdownTask first;
    first.id = QStringLiteral("test.first");
    ShutdownTask second;
    second.id = QStringLiteral("test.second");
    // Task numbers are non-zero and distinct, and each beginTask emits changed once.
    const quint64 a = lifecycle.beginTask(first);
    const quint64 b = lifecycle.beginTask(second);
    QVERIFY(a != 0);
    QVERIFY(b != a);
    QCOMPARE(changed.count(), 2);
    // Ids are listed in the order the tasks began.
    QCOMPARE(lifecycle.outstandingTaskIds(), (QStringList{QStringLiteral("test.first"), QStringLiteral("test.second")}));

    // An unknown number and 0 are both ignored, so no signal follows.
    lifecycle.endTask(12345);
    lifecycle.endTask(0);
    QCOMPARE(changed.count(), 2);

    lifecycle.endTask(a);
    QCOMPARE(changed.count(), 3);
    // Ending the same task a second time has no effect and emits nothing.
    lifecycle.endTask(a);
    QCOMPARE(changed.count(), 3);
    QCOMPARE(lifecycle.outstandingTaskIds(), QStringList{QStringLiteral("test.second")});

    // Destroying the lifecycle with a task left names it.
    QTest::ignoreMessage(QtWarningMsg,
                         "ShutdownLifecycle: shutdown with 1 outstanding tasks: QList(\"test.second\")");
    {
        // Destroying it with test.second still open prints the warning expected above, with the
        // count and the list of ids.
        ShutdownLifecycle leftover;
        leftover.beginTask(second);
    }
    // Ending the last task does not emit shutdownReady here.
    lifecycle.endTask(b);
    QCOMPARE(ready.count(), 0);
    QCOMPARE(lifecycle.outstandingTaskCount(), 0);
}

VANTOR_TEST_MAIN(TestSettings)
#include "tst_settings.moc"
