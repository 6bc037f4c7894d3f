#include "common/TestMain.h"
#include "editor/AudioImporter.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// With Qt's FFmpeg media backend a decoder given a file that is not audio reports neither an
// end nor an error: the import has to give up by itself.
class TestImportStall : public QObject {
    Q_OBJECT

private slots:
    void abandonsADecodeWithoutProgress()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("letter.mp3");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("not a sound, only words\n").repeated(50));
        file.close();

        AudioImporter importer;
        importer.setStallTimeout(1500);
        QSignalSpy errors(&importer, &AudioImporter::errorOccurred);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("letter\\.mp3"));
        QVERIFY(!importer.importFile(path));
        QCOMPARE(errors.count(), 1);
        QVERIFY(errors.first().first().toString().contains("no progress"));

        // The importer is free again afterwards.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("letter\\.mp3"));
        QVERIFY(!importer.importFile(path));
        QVERIFY(errors.last().first().toString().contains("no progress"));
    }
};

int main(int argc, char **argv)
{
    qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    QCoreApplication app(argc, argv);
    VANTOR_TEST_RUN(TestImportStall, argc, argv);
}

#include "tst_import_stall.moc"
