// The session selector's start window: the focused button follows the stored choice, and
// buttons and closing choose, store and report.
#include "appkit/Settings.h"
#include "common/TestMain.h"
#include "tracker/editors/SessionSelector.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class TestSessionSelector : public QObject {
    Q_OBJECT
private slots:
    void form();
    void closingRepeatsTheStoredChoice_data();
    void closingRepeatsTheStoredChoice();
    void buttonsChooseAndStore_data();
    void buttonsChooseAndStore();
};

namespace {
// Reads the stored choice straight from the INI file, apart from Settings, to show what reached
// the file.
QString storedKey(const QString &path)
{
    QSettings file(path, QSettings::IniFormat);
    return file.value(SessionSelector::lastSelectionKey).toString();
}

QSharedPointer<Settings> settingsIn(const QTemporaryDir &dir)
{
    // Settings backed by kelt.ini in the temporary directory, so each row starts from its own
    // file.
    return QSharedPointer<Settings>::create(QString(), QString(), QString(), dir.filePath("kelt.ini"));
}
} // namespace

void TestSessionSelector::form()
{
    SessionSelector selector;
    QCOMPARE(selector.objectName(), QStringLiteral("SessionSelector"));
    QCOMPARE(selector.size(), QSize(431, 214));
    QCOMPARE(selector.windowTitle(), QStringLiteral("Select Session"));
    QVERIFY(!selector.parent());
    QVERIFY(selector.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(selector.windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(selector.ui.pushButtonNewProject->text(), QStringLiteral("&New"));
    QCOMPARE(selector.ui.pushButtonLastProject->text(), QStringLiteral("Load &Last"));
    QCOMPARE(selector.ui.horizontalLayout->objectName(), QStringLiteral("horizontalLayout"));
    QCOMPARE(selector.ui.horizontalLayout->indexOf(selector.ui.pushButtonNewProject), 0);
    QCOMPARE(selector.ui.horizontalLayout->indexOf(selector.ui.pushButtonLastProject), 1);
    QCOMPARE(selector.ui.pushButtonNewProject->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
    QCOMPARE(selector.ui.pushButtonLastProject->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    QCOMPARE(SessionSelector::lastSelectionKey, QStringLiteral("kelt_session_last_selection"));
    // Default-constructible through the meta-object.
    std::unique_ptr<QObject> made(SessionSelector::staticMetaObject.newInstance());
    QVERIFY(qobject_cast<SessionSelector *>(made.get()));
}

void TestSessionSelector::closingRepeatsTheStoredChoice_data()
{
    QTest::addColumn<bool>("withSettings");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("focused");
    QTest::addColumn<QString>("chosen");
    // "new" focuses New and "other" does too, while an empty value or "last" focuses Load Last.
    // With settings, closing chooses the focused button's value. Without settings, focus is not
    // checked, closing chooses "new" and no file is written.
    QTest::newRow("nothing stored") << true << "" << "pushButtonLastProject" << "last";
    QTest::newRow("new stored") << true << "new" << "pushButtonNewProject" << "new";
    QTest::newRow("last stored") << true << "last" << "pushButtonLastProject" << "last";
    QTest::newRow("another value") << true << "other" << "pushButtonNewProject" << "new";
    QTest::newRow("no settings") << false << "" << "" << "new";
}

void TestSessionSelector::closingRepeatsTheStoredChoice()
{
    QFETCH(bool, withSettings);
    QFETCH(QString, stored);
    QFETCH(QString, focused);
    QFETCH(QString, chosen);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("kelt.ini");
    // The key is written only for a non-empty value, so the empty rows start with no file at all.
    if (!stored.isEmpty()) {
        QSettings file(path, QSettings::IniFormat);
        file.setValue(SessionSelector::lastSelectionKey, stored);
    }
    SessionSelector selector;
    if (withSettings)
        selector.settings = settingsIn(dir);
    QSignalSpy spy(&selector, &SessionSelector::sessionSelected);
    selector.show();
    // Waiting for activation lets the initial focus settle before it is checked.
    QVERIFY(QTest::qWaitForWindowActive(&selector));
    if (!focused.isEmpty()) {
        QVERIFY(selector.focusWidget());
        QCOMPARE(selector.focusWidget()->objectName(), focused);
    }
    // close() is not refused, and it emits exactly one choice and hides the window.
    QVERIFY(selector.close());
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().first().toString(), chosen);
    QVERIFY(!selector.isVisible());
    if (withSettings) {
        // Flushed first so that storedKey, reading through a separate QSettings, sees the value.
        selector.settings->flush();
        QCOMPARE(storedKey(path), chosen);
    } else {
        // Without settings nothing is written, not even an empty file.
        QVERIFY(!QFile::exists(path));
    }
}

void TestSessionSelector::buttonsChooseAndStore_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("focusedAfter");
    QTest::newRow("new") << "pushButtonNewProject" << "new" << "pushButtonNewProject";
    QTest::newRow("last") << "pushButtonLastProject" << "last" << "pushButtonLastProject";
}

// A click chooses; the next show focuses that button, and Space on it chooses it again.
void TestSessionSelector::buttonsChooseAndStore()
{
    QFETCH(QString, button);
    QFETCH(QString, chosen);
    QFETCH(QString, focusedAfter);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SessionSelector selector;
    selector.settings = settingsIn(dir);
    QSignalSpy spy(&selector, &SessionSelector::sessionSelected);
    selector.show();
    QVERIFY(QTest::qWaitForWindowActive(&selector));
    // The click both emits the choice and hides the window.
    QTest::mouseClick(selector.findChild<QPushButton *>(button), Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).first().toString(), chosen);
    QVERIFY(!selector.isVisible());
    selector.settings->flush();
    QCOMPARE(storedKey(dir.filePath("kelt.ini")), chosen);

    // Showing again must focus the button just clicked.
    selector.show();
    QVERIFY(QTest::qWaitForWindowExposed(&selector));
    QVERIFY(selector.focusWidget());
    QCOMPARE(selector.focusWidget()->objectName(), focusedAfter);
    // Space on a focused push button clicks it, emitting the same choice a second time.
    QTest::keyClick(selector.focusWidget(), Qt::Key_Space);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).first().toString(), chosen);
}

VANTOR_TEST_MAIN(TestSessionSelector)
#include "tst_sessionselector.moc"
