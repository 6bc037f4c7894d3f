// The test audio server is reachable through Qt Multimedia with all its devices.
#include "common/TestMain.h"
#include <QAudioDevice>
#include <QMediaDevices>
#include <QtTest>

class TestServer : public QObject {
    Q_OBJECT
private slots:
    void devicesVisible();
};

void TestServer::devicesVisible()
{
    // Without PULSE_SERVER the test is skipped, or it fails when VANTOR_REQUIRE_AUDIO holds a
    // nonzero integer.
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
        if (qEnvironmentVariableIntValue("VANTOR_REQUIRE_AUDIO"))
            QFAIL("the test audio server is not running");
        QSKIP("no test audio server");
    }
    QStringList outputs, inputs;
    for (const QAudioDevice &d : QMediaDevices::audioOutputs())
        outputs << QString::fromUtf8(d.id());
    for (const QAudioDevice &d : QMediaDevices::audioInputs())
        inputs << QString::fromUtf8(d.id());
    // Device ids are compared as strings, and the failure message lists every id that was found.
    QVERIFY2(outputs.contains("vantor_out") && outputs.contains("vantor_s16"), qPrintable(outputs.join(", ")));
    QVERIFY2(inputs.contains("vantor_monitor") && inputs.contains("vantor_pipe"), qPrintable(inputs.join(", ")));
    // The server's default output must be vantor_out.
    QCOMPARE(QString::fromUtf8(QMediaDevices::defaultAudioOutput().id()), QStringLiteral("vantor_out"));
}

VANTOR_TEST_GUILESS_MAIN(TestServer)
#include "tst_testserver_audio.moc"
