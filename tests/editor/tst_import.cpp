/*
 * Tests AudioImporter end to end by building audio files in a temporary directory, importing them,
 * and checking each resulting track's channel count, rate, length, tone frequency and level. The
 * files come from sox or gst-launch-1.0, or from WAV headers written by hand. Some tests overwrite
 * header bytes (an MP4 sample entry, a FLAC sample count) and expect the importer to follow the
 * stream rather than the header. Signal spies watch progressChanged and errorOccurred, and the
 * cancel and nested-import tests act from inside progress slots. Rows whose encoder program is
 * missing are skipped.
 */
#include "common/TestMain.h"
#include "editor/AudioImporter.h"
#include "EditorTestTools.h"
#include "common/SignalAnalysis.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using namespace editortest;
using vantor::test::toneAmplitude;

// Each slot ending in _data feeds rows to the slot of the same name, and every generated file goes
// into the one temporary directory owned by this object.
class TestImport : public QObject {
    Q_OBJECT

private:
    // Created when the test object is constructed and removed with it; initTestCase checks that
    // creation succeeded.
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }

    // Stereo 16-bit sources for gstreamer to transcode: a different tone per channel, or one
    // tone on both (its AAC encoder does not keep the channels apart).
    QString stereoSource(bool twoTones)
    {
        // The two variants get different names so both can sit in the directory at once and serve
        // as a cache.
        const QString source = path(twoTones ? "source-two.wav" : "source-one.wav");
        // The source is synthesised only on the first call, and later rows reuse the same file.
        if (!QFile::exists(source))
            run("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", source, "synth", "1", "sine", "440",
                        "sine", twoTones ? "660" : "440", "vol", "0.5"});
        return source;
    }

    // Writes a canonical 44-byte WAV header, containing only a fmt chunk and a data chunk, in
    // front of the raw sample bytes; rate is fixed at 44100.
    static void writeWav(const QString &file, int bits, bool isFloat, int channels, const QByteArray &data)
    {
        QByteArray out;
        // Both helpers append the value in little-endian byte order, as RIFF requires.
        auto u32 = [&](quint32 v) { char b[4]; qToLittleEndian(v, b); out.append(b, 4); };
        auto u16 = [&](quint16 v) { char b[2]; qToLittleEndian(v, b); out.append(b, 2); };
        const int rate = 44100;
        out.append("RIFF");
        // The RIFF size counts everything after this field: "WAVE" (4), the fmt chunk (8 + 16) and
        // the data chunk header (8), so it is 36 plus the data length.
        u32(36 + data.size());
        out.append("WAVEfmt ");
        // A fmt body of 16 bytes is the plain PCM layout, with no extension; format tag 3 marks
        // IEEE float and 1 marks integer PCM.
        u32(16);
        u16(isFloat ? 3 : 1);
        u16(channels);
        u32(rate);
        // Byte rate is rate × channels × bytes per sample, e.g. 24-bit mono gives 44100 × 1 × 24 /
        // 8 = 132300.
        u32(rate * channels * bits / 8);
        u16(channels * bits / 8);
        u16(bits);
        out.append("data");
        u32(data.size());
        out.append(data);
        QFile f(file);
        // A failed QVERIFY records the failure and returns from this helper only; the calling test
        // carries on.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(out);
    }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    // frames is the expected track length and frameSlack the tolerance around it, which is 0 for
    // PCM and lossless rows and larger for lossy codecs.
    void importsFormats_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("frameSlack");
        QTest::addColumn<QList<double>>("tones");

        // Placeholder for the output path, swapped in by importsFormats once the row's target path
        // is known.
        const QString out = QStringLiteral("%OUT%");
        // Builds a sox command such as "-n -r 44100 -c 2 -b 16 %OUT% synth 1 sine 440 sine 660 vol
        // 0.5": no input, one second of sines at half scale, with the format options applied to
        // the output file.
        auto sox = [&](const QStringList &format, const QStringList &synth) {
            return QStringList{"-n"} + format + QStringList{out, "synth", "1"} + synth + QStringList{"vol", "0.5"};
        };
        // sox gives each listed sine to the next channel, so channel 0 carries 440 Hz and channel
        // 1 carries 660 Hz; the tones column lists them in that order.
        const QStringList twoTones{"sine", "440", "sine", "660"};
        QTest::newRow("wav 16-bit stereo")
            << "take.one.wav" << "sox" << sox({"-r", "44100", "-c", "2", "-b", "16"}, twoTones) << 2 << 44100
            << 44100 << 0 << QList<double>{440, 660};
        QTest::newRow("wav 24-bit mono 48k")
            << "mono24.wav" << "sox" << sox({"-r", "48000", "-c", "1", "-b", "24"}, {"sine", "1000"}) << 1
            << 48000 << 48000 << 0 << QList<double>{1000};
        QTest::newRow("wav 8-bit unsigned")
            << "u8.wav" << "sox" << sox({"-r", "22050", "-c", "2", "-b", "8", "-e", "unsigned"}, twoTones) << 2
            << 22050 << 22050 << 0 << QList<double>{440, 660};
        QTest::newRow("wav 32-bit float")
            << "f32.wav" << "sox" << sox({"-r", "44100", "-c", "2", "-e", "float", "-b", "32"}, twoTones) << 2
            << 44100 << 44100 << 0 << QList<double>{440, 660};
        QTest::newRow("wav 5.1 keeps six channels")
            << "surround.wav" << "sox"
            << sox({"-r", "44100", "-c", "6", "-b", "16"},
                   {"sine", "200", "sine", "300", "sine", "400", "sine", "500", "sine", "600", "sine", "700"})
            << 6 << 44100 << 44100 << 0 << QList<double>{200, 300, 400, 500, 600, 700};
        // A three-channel file must come back with two channels, holding the tones of the first
        // two (300 and 500 Hz).
        QTest::newRow("wav 3 channels gives the first two")
            << "three.wav" << "sox" << sox({"-r", "44100", "-c", "3", "-b", "16"}, {"sine", "300", "sine", "500", "sine", "700"})
            << 2 << 44100 << 44100 << 0 << QList<double>{300, 500};
        QTest::newRow("flac 24-bit")
            << "deep.flac" << "sox" << sox({"-r", "96000", "-c", "2", "-b", "24"}, twoTones) << 2 << 96000
            << 96000 << 0 << QList<double>{440, 660};
        QTest::newRow("flac 16-bit")
            << "plain.flac" << "sox" << sox({"-r", "44100", "-c", "1", "-b", "16"}, {"sine", "880"}) << 1 << 44100
            << 44100 << 0 << QList<double>{880};
        QTest::newRow("aiff 48 kHz")
            << "tone.aiff" << "sox" << sox({"-r", "48000", "-c", "2", "-b", "16"}, twoTones) << 2 << 48000
            << 48000 << 0 << QList<double>{440, 660};
        QTest::newRow("aiff mono 96 kHz")
            << "high.aiff" << "sox" << sox({"-r", "96000", "-c", "1", "-b", "16"}, {"sine", "1000"}) << 1 << 96000
            << 96000 << 0 << QList<double>{1000};
        // Lossy rows allow 2500 frames of difference in length, about 57 ms at 44.1 kHz.
        QTest::newRow("mp3") << "tone.mp3" << "sox" << sox({"-r", "44100", "-c", "2"}, twoTones) << 2 << 44100
                             << 44100 << 2500 << QList<double>{440, 660};
        QTest::newRow("ogg vorbis") << "tone.ogg" << "sox" << sox({"-r", "44100", "-c", "2"}, twoTones) << 2
                                    << 44100 << 44100 << 2500 << QList<double>{440, 660};

        // Builds a gst-launch pipeline from a WAV source through the given encoder into %OUT%;
        // %SRC% stands for the two-tone source and %SRC1% for the one-tone source.
        auto gst = [&](const QString &encoder, const QString &source = QStringLiteral("%SRC%")) {
            QStringList a{"-q", "filesrc", "location=" + source, "!", "wavparse", "!", "audioconvert", "!"};
            // Splitting on spaces turns "avenc_aac ! mp4mux" into separate arguments, so each "!"
            // becomes its own pipeline link.
            a += encoder.split(' ');
            a += QStringList{"!", "filesink", "location=" + out};
            return a;
        };
        // AAC rows use the one-tone source, so both channels are expected at 440 Hz.
        QTest::newRow("aac") << "tone.aac" << "gst-launch-1.0" << gst("avenc_aac ! avmux_adts", "%SRC1%") << 2
                             << 44100 << 44100 << 2500 << QList<double>{440, 440};
        QTest::newRow("m4a") << "tone.m4a" << "gst-launch-1.0" << gst("avenc_aac ! mp4mux", "%SRC1%") << 2 << 44100
                             << 44100 << 2500 << QList<double>{440, 440};
        QTest::newRow("m4a mono") << "mono.m4a" << "gst-launch-1.0"
                                  << gst("audio/x-raw,channels=1 ! avenc_aac ! mp4mux", "%SRC1%") << 1 << 44100
                                  << 44100 << 2500 << QList<double>{440};
        // Twice the usual slack at twice the usual rate, which keeps the tolerance at the same
        // span of time.
        QTest::newRow("m4a 96 kHz") << "high.m4a" << "gst-launch-1.0"
                                    << gst("audioresample ! audio/x-raw,rate=96000 ! avenc_aac ! mp4mux", "%SRC1%")
                                    << 2 << 96000 << 96000 << 5000 << QList<double>{440, 440};
        QTest::newRow("wma") << "tone.wma" << "gst-launch-1.0" << gst("avenc_wmav2 ! avmux_asf") << 2 << 44100
                             << 44100 << 2500 << QList<double>{440, 660};
        // Resampled to 48 kHz before encoding, so the expected track rate is 48000 rather than the
        // source's 44100.
        QTest::newRow("opus") << "tone.opus" << "gst-launch-1.0"
                              << gst("audioresample ! audio/x-raw,rate=48000 ! opusenc ! oggmux") << 2 << 48000
                              << 48000 << 2500 << QList<double>{440, 660};
    }

    void importsFormats()
    {
        QFETCH(QString, file);
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(int, channels);
        QFETCH(int, rate);
        QFETCH(int, frames);
        QFETCH(int, frameSlack);
        QFETCH(QList<double>, tones);

        // Rows whose encoding program is not on the system are skipped instead of failed.
        if (!haveProgram(program))
            QSKIP(qPrintable(program + " is not installed: no encoder for this format"));
        const QString target = path(file);
        // The replace arguments are evaluated for every argument, so both stereo sources are
        // generated on the first pass, even for sox rows that never use them.
        for (QString &a : args)
            a.replace("%OUT%", target).replace("%SRC1%", stereoSource(false)).replace("%SRC%", stereoSource(true));
        QString log;
        // Only a failed WMA encode is treated as a skip; any other failure falls through to the
        // existence check, which reports the tool's log.
        if (!run(program, args, &log) && file.endsWith(".wma"))
            QSKIP("no WMA encoder among the installed codecs");
        QVERIFY2(QFile::exists(target), qPrintable(log));

        AudioImporter importer;
        // The spies are attached before importFile, which returns the finished track, so every
        // signal from the import is recorded.
        QSignalSpy progress(&importer, &AudioImporter::progressChanged);
        QSignalSpy errors(&importer, &AudioImporter::errorOccurred);
        const AudioTrackPtr track = importer.importFile(target);
        // On failure, the message shows the text of the first reported error, if any.
        QVERIFY2(track, qPrintable(errors.isEmpty() ? QString() : errors.first().first().toString()));
        QCOMPARE(errors.count(), 0);
        QVERIFY(!progress.isEmpty());
        // The final progress value must be exactly 100.
        QCOMPARE(progress.last().first().toInt(), 100);

        // The track name is the file name up to its first dot, e.g. "take.one.wav" gives "take".
        QCOMPARE(track->name, file.section('.', 0, 0));
        QCOMPARE(track->channelCount, channels);
        QCOMPARE(track->channels.size(), channels);
        QCOMPARE(track->sampleRate, rate);
        QVERIFY(!track->muted && !track->solo);
        // Every channel must hold exactly length() samples.
        for (const QList<float> &list : track->channels)
            QCOMPARE(list.size(), track->length());
        QVERIFY2(qAbs(track->length() - frames) <= frameSlack,
                 qPrintable(QString("length %1, expected %2").arg(track->length()).arg(frames)));
        for (int c = 0; c < channels; ++c) {
            const double f = toneFrequency(track->channels[c], rate);
            // The frequency tolerance is 1 % of the expected tone, e.g. ±4.4 Hz at 440 Hz.
            QVERIFY2(qAbs(f - tones[c]) < tones[c] * 0.01,
                     qPrintable(QString("channel %1: %2 Hz, expected %3").arg(c).arg(f).arg(tones[c])));
            const double level = rms(track->channels[c]);
            // A sine with peak 0.5 has an RMS level of 0.5/√2 ≈ 0.354; a deviation of up to 0.04
            // is allowed.
            QVERIFY2(qAbs(level - 0.5 / std::sqrt(2.0)) < 0.04,
                     qPrintable(QString("channel %1 level %2").arg(c).arg(level)));
        }
    }

    // The channel count and rate of an MP4 sample entry are template values; a mono AAC stream
    // whose entry says stereo at 32 kHz still imports as mono at its own rate.
    void aacInMp4TakesItsOwnConfiguration()
    {
        if (!haveProgram("gst-launch-1.0"))
            QSKIP("gst-launch-1.0 is not installed: no AAC encoder");
        const QString target = path("template.m4a");
        QString log;
        QVERIFY2(run("gst-launch-1.0", {"-q", "filesrc", "location=" + stereoSource(false), "!", "wavparse", "!",
                                        "audioconvert", "!", "audio/x-raw,channels=1", "!", "avenc_aac", "!",
                                        "mp4mux", "!", "filesink", "location=" + target},
                     &log),
                 qPrintable(log));
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        // The sample entry begins with a 4-byte size field placed just before its "mp4a" type, so
        // entry points at that size field.
        const qsizetype entry = bytes.indexOf("mp4a") - 4;
        QVERIFY(entry > 0);
        // Byte 24 of the entry holds the 16-bit channel count, after size, type, six reserved
        // bytes, the data reference index and eight more fixed bytes.
        qToBigEndian<quint16>(2, bytes.data() + entry + 24);
        // The rate at byte 32 is 16.16 fixed point, so 32000 Hz is written as 32000 << 16 =
        // 2097152000, which fits in 32 bits.
        qToBigEndian<quint32>(32000u << 16, bytes.data() + entry + 32);
        QVERIFY(file.seek(0));
        QCOMPARE(file.write(bytes), bytes.size());
        file.close();

        AudioImporter importer;
        const AudioTrackPtr track = importer.importFile(target);
        QVERIFY(track);
        QCOMPARE(track->channelCount, 1);
        // The expected values match the encoded stream (mono at 44.1 kHz), not the overwritten
        // channel count of 2 and rate of 32000.
        QCOMPARE(track->sampleRate, 44100);
        QVERIFY(qAbs(track->length() - 44100) <= 2500);
        const double f = toneFrequency(track->channels[0], 44100);
        QVERIFY2(qAbs(f - 440.0) < 4.4, qPrintable(QString::number(f)));
    }

    // Sample values at the extremes of each integer width become exact floats.
    void convertsSampleValues_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QList<float>>("expected");

        // Unsigned 8-bit maps as (v − 128) / 128: 0x00 → −1, 0x80 → 0, 0xff → 127/128, 0x40 →
        // −0.5.
        QTest::newRow("unsigned 8-bit") << 8 << QByteArray("\x00\x80\xff\x40", 4)
                                        << QList<float>{-1.0f, 0.0f, 127.0f / 128.0f, -0.5f};
        QByteArray s16;
        // Signed 16-bit divides by 32768, so 16384 → 0.5 and the largest value 32767 stays just
        // under 1.
        for (qint16 v : {qint16(-32768), qint16(0), qint16(16384), qint16(32767)}) {
            char b[2];
            qToLittleEndian(v, b);
            s16.append(b, 2);
        }
        QTest::newRow("signed 16-bit") << 16 << s16 << QList<float>{-1.0f, 0.0f, 0.5f, 32767.0f / 32768.0f};
        // Each three-byte little-endian group pairs with the expected value at the same position
        // in the list that follows.
        QByteArray s24("\x00\x00\x80" "\x00\x00\x00" "\x00\x00\x40" "\xff\xff\x7f", 12);
        QTest::newRow("signed 24-bit") << 24 << s24 << QList<float>{-1.0f, 0.0f, 0.5f, 8388607.0f / 8388608.0f};
    }

    void convertsSampleValues()
    {
        QFETCH(int, bits);
        QFETCH(QByteArray, data);
        QFETCH(QList<float>, expected);
        // Long enough for the decoder to hand over a buffer.
        QByteArray body;
        // 256 repetitions, e.g. 4 values give 1024 samples for the 8-bit row.
        for (int i = 0; i < 256; ++i)
            body += data;
        const QString file = path(QString("values%1.wav").arg(bits));
        writeWav(file, bits, false, 1, body);
        AudioImporter importer;
        const AudioTrackPtr track = importer.importFile(file);
        QVERIFY(track);
        QCOMPARE(track->channelCount, 1);
        QCOMPARE(track->length(), qint64(expected.size()) * 256);
        // Checks the eighth repetition, indices 28 to 31 for four values, instead of the first
        // samples of the file.
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(track->channels[0][i + expected.size() * 7], expected[i]);
    }

    void refusesWhatIsNotAudio_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("create");
        QTest::addColumn<QString>("message");

        // Only the missing-file row checks the message text, which must be "File does not exist: "
        // followed by the full path.
        QTest::newRow("missing file") << "absent.wav" << QByteArray() << false << "File does not exist: ";
        QTest::newRow("text named mp3") << "letter.mp3" << QByteArray("Dear reader,\nthis is no audio.\n").repeated(40)
                                        << true << QString();
        QTest::newRow("text file") << "notes.txt" << QByteArray("plain words\n").repeated(100) << true << QString();
        QTest::newRow("empty file") << "empty.flac" << QByteArray() << true << QString();
        // A 16-byte header that stops right after the "fmt " tag, with no fmt body and no data
        // chunk.
        QTest::newRow("wav header without data")
            << "hollow.wav" << QByteArray("RIFF\x24\x00\x00\x00WAVEfmt ", 16) << true << QString();
    }

    void refusesWhatIsNotAudio()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(bool, create);
        QFETCH(QString, message);
        const QString target = path(file);
        if (create) {
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        AudioImporter importer;
        // Several rows are files a decoder may neither finish nor reject; the stall timeout lets
        // those imports fail instead of waiting indefinitely.
        importer.setStallTimeout(4000);
        QSignalSpy errors(&importer, &AudioImporter::errorOccurred);
        // Each refusal must log one warning naming the file; the name is escaped because its dot
        // is a regex metacharacter.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(file)));
        QVERIFY(!importer.importFile(target));
        // Each refusal must emit errorOccurred exactly once, including when the file is missing.
        QCOMPARE(errors.count(), 1);
        if (!message.isEmpty())
            QCOMPARE(errors.first().first().toString(), message + target);
    }

    // Audio at another rate than the project's arrives at the project's rate: the same tones at
    // the same level, as long in time; what lies above the new rate's limit is filtered out,
    // not folded back into the audible range.
    void convertsToTheTargetRate_data()
    {
        QTest::addColumn<int>("fileRate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("target");
        QTest::addColumn<QList<double>>("tones");
        QTest::addColumn<double>("beyond"); // a tone the target rate cannot hold, 0 for none

        QTest::newRow("48 kHz stereo into 44.1 kHz") << 48000 << 2 << 44100 << QList<double>{440, 660} << 0.0;
        QTest::newRow("96 kHz mono into 44.1 kHz") << 96000 << 1 << 44100 << QList<double>{1000} << 0.0;
        // 30 kHz lies above the 22.05 kHz limit of a 44.1 kHz rate; folded back it would appear at
        // 44100 − 30000 = 14100 Hz.
        QTest::newRow("96 kHz with a 30 kHz tone into 44.1 kHz")
            << 96000 << 1 << 44100 << QList<double>{1000} << 30000.0;
        QTest::newRow("22.05 kHz into 48 kHz") << 22050 << 2 << 48000 << QList<double>{440, 660} << 0.0;
        QTest::newRow("same rate is kept") << 44100 << 1 << 44100 << QList<double>{440} << 0.0;
    }

    void convertsToTheTargetRate()
    {
        QFETCH(int, fileRate);
        QFETCH(int, channels);
        QFETCH(int, target);
        QFETCH(QList<double>, tones);
        QFETCH(double, beyond);

        // beyond is part of the name so the two 96 kHz mono rows write different files.
        const QString file = path(QString("rate-%1-%2-%3.wav").arg(fileRate).arg(channels).arg(beyond));
        QStringList synth{"-n", "-r", QString::number(fileRate), "-c", QString::number(channels), "-b", "16", file,
                          "synth", "2"};
        for (double tone : tones)
            synth << "sine" << QString::number(tone);
        QStringList effects{"vol", "0.5"};
        if (beyond > 0) // a second, mixed-in tone beyond the target's limit
            effects = QStringList{"synth", "2", "sine", "mix", QString::number(beyond), "vol", "0.5"};
        QString log;
        QVERIFY2(run("sox", synth + effects, &log), qPrintable(log));

        // An import without a target rate gives the file's own samples as the reference for level
        // and for the same-rate case.
        AudioImporter plain;
        const AudioTrackPtr original = plain.importFile(file);
        QVERIFY(original);
        QCOMPARE(original->sampleRate, fileRate);

        AudioImporter importer;
        importer.setTargetRate(target);
        QSignalSpy errors(&importer, &AudioImporter::errorOccurred);
        const AudioTrackPtr track = importer.importFile(file);
        QVERIFY(track);
        QCOMPARE(errors.count(), 0);
        QCOMPARE(track->sampleRate, target);
        QCOMPARE(track->channelCount, channels);
        for (const QList<float> &list : track->channels)
            QCOMPARE(list.size(), track->length());
        if (fileRate == target) {
            // With equal rates, the samples must match the plain import exactly.
            QCOMPARE(track->channels, original->channels);
            return;
        }
        // Two seconds at the target rate, e.g. 88200 frames at 44.1 kHz, with 64 frames of
        // tolerance.
        const qint64 wantedLength = 2 * qint64(target);
        QVERIFY2(qAbs(track->length() - wantedLength) <= 64,
                 qPrintable(QString("length %1, wanted %2").arg(track->length()).arg(wantedLength)));
        for (int c = 0; c < channels; ++c) {
            const QList<float> &samples = track->channels[c];
            if (beyond > 0) {
                const QVector<float> v(samples.begin(), samples.end());
                // Measures only the middle 80 %, e.g. 88200 samples give from = 8820 and frames =
                // 70560.
                const int from = int(v.size() / 10);
                const int frames = int(v.size()) - 2 * from;
                const double wanted = toneAmplitude(v, 1, 0, from, frames, tones[c], target);
                // Measures the level at target − beyond, where a folded-back copy of the high tone
                // would land.
                const double alias = toneAmplitude(v, 1, 0, from, frames, target - beyond, target);
                QVERIFY2(wanted > 0.2, qPrintable(QString::number(wanted)));
                QVERIFY2(alias < 0.002, qPrintable(QString("folded back at %1").arg(alias)));
                continue;
            }
            const double f = toneFrequency(samples, target);
            // Resampled tones must stay within 0.1 %, ten times tighter than the codec rows.
            QVERIFY2(qAbs(f - tones[c]) < tones[c] * 0.001,
                     qPrintable(QString("channel %1: %2 Hz, wanted %3").arg(c).arg(f).arg(tones[c])));
            QVERIFY2(qAbs(rms(samples) - rms(original->channels[c])) < 0.005,
                     qPrintable(QString("channel %1 level %2, file %3").arg(c).arg(rms(samples)).arg(rms(original->channels[c]))));
            // Sample for sample the same sine, in time with the file's.
            double worst = 0.0;
            // Compares against 0.5·sin(2π·f·i/target) with zero phase at sample 0, skipping a
            // tenth of a second at each end, so the output must also stay in time with the source.
            for (qint64 i = target / 10; i < track->length() - target / 10; ++i)
                worst = std::max(worst, qAbs(samples[i] - 0.5 * std::sin(2.0 * M_PI * tones[c] * double(i) / target)));
            QVERIFY2(worst < 0.005, qPrintable(QString("channel %1 differs by %2").arg(c).arg(worst)));
        }
    }

    // A header may claim any length: room is reserved only for what the file can hold, and the
    // track grows to what the file really holds.
    void reservesNoMoreThanTheFileHolds()
    {
        const QString file = path("lying.flac");
        QVERIFY(run("sox", {"-n", "-r", "44100", "-c", "1", "-b", "16", file, "synth", "1", "sine", "440"}));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        // The stream information block follows "fLaC" and its 4-byte header; 10 bytes into it a
        // 64-bit field ends in the 36-bit total sample count.
        QVERIFY(bytes.startsWith("fLaC") && (bytes[4] & 0x7f) == 0);
        // Bytes 18 to 25 are reached as "fLaC" (4) + block header (4) + 10 bytes into the stream
        // information block.
        quint64 field = qFromBigEndian<quint64>(bytes.constData() + 18);
        // Keeps the upper 28 bits and sets the 36-bit count to 4410000000, which is below 2^36 ≈
        // 6.87e10 and claims 100000 seconds at 44.1 kHz.
        field = (field & ~((quint64(1) << 36) - 1)) | quint64(4410000000);
        qToBigEndian(field, bytes.data() + 18);
        QVERIFY(f.seek(0));
        QCOMPARE(f.write(bytes), bytes.size());
        f.close();

        AudioImporter importer;
        const AudioTrackPtr track = importer.importFile(file);
        QVERIFY(track);
        // The track length must reflect the one second really encoded, not the claimed count.
        QVERIFY2(qAbs(track->length() - 44100) <= 64, qPrintable(QString::number(track->length())));
        // Capacity may reach twice the larger of track length and file size, plus 4096; e.g. a
        // length of 44100 and a file of a few kB gives a bound of 92296.
        const qint64 bound = 2 * std::max<qint64>(track->length(), bytes.size()) + 4096;
        QVERIFY2(track->channels[0].capacity() <= bound,
                 qPrintable(QString("%1 samples reserved").arg(track->channels[0].capacity())));
        QCOMPARE(toneFrequency(track->channels[0], 44100) > 439 && toneFrequency(track->channels[0], 44100) < 441,
                 true);
    }

    // A cancelled import returns nothing and reports no error; the next one runs.
    void cancels()
    {
        const QString file = path("cancelled.wav");
        // Three seconds, so the import is expected to report progress below 100 before it
        // finishes.
        QVERIFY(run("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", file, "synth", "3", "sine", "300"}));
        AudioImporter importer;
        QSignalSpy errors(&importer, &AudioImporter::errorOccurred);
        int seen = 0;
        // Cancels from inside the first progress signal, while importFile is still running.
        connect(&importer, &AudioImporter::progressChanged, this, [&](int percent) {
            if (++seen == 1 && percent < 100)
                importer.cancel();
        });
        QVERIFY(!importer.importFile(file));
        QVERIFY(importer.wasCancelled());
        QCOMPARE(errors.count(), 0);
        // A count of exactly one shows that no further progress was reported after the cancel.
        QCOMPARE(seen, 1);
        // Removes the cancelling slot so the second import runs to the end on the same importer.
        disconnect(&importer, nullptr, this, nullptr);
        const AudioTrackPtr track = importer.importFile(file);
        QVERIFY(track);
        QVERIFY(!importer.wasCancelled());
        // The length must cover all three seconds, within 64 frames.
        QVERIFY(qAbs(track->length() - 3 * 44100) <= 64);
    }

    void refusesNestedImport()
    {
        const QString first = path("first.wav");
        const QString second = path("second.wav");
        QVERIFY(run("sox", {"-n", "-r", "44100", "-c", "1", first, "synth", "2", "sine", "300"}));
        QVERIFY(QFile::copy(first, second));

        AudioImporter outer;
        AudioImporter inner;
        QSignalSpy innerErrors(&inner, &AudioImporter::errorOccurred);
        bool triedNested = false;
        AudioTrackPtr nested;
        // inner is a separate importer, yet its import started from outer's progress slot must
        // still be refused.
        connect(&outer, &AudioImporter::progressChanged, this, [&](int percent) {
            if (!triedNested && percent < 100) {
                triedNested = true;
                nested = inner.importFile(second);
            }
        });
        // The refused nested import must log one warning that names second.wav.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("second\\.wav"));
        const AudioTrackPtr track = outer.importFile(first);
        QVERIFY(track);
        QVERIFY(triedNested);
        // The nested attempt yields no track and exactly one error, while the outer import still
        // succeeds.
        QVERIFY(!nested);
        QCOMPARE(innerErrors.count(), 1);
        // Once the first import is over, the next one runs.
        QVERIFY(inner.importFile(second));
    }
};

VANTOR_TEST_MAIN(TestImport)
#include "tst_import.moc"
