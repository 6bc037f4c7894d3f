/*
 * Checks that project files are written and read back exactly, and that damaged or foreign files
 * are refused. A file is a 9-byte header (the text PELD, a big-endian version of 1 and a flag
 * byte). After the header comes either the QDataStream payload directly or, when the flag is 1, a
 * QDataStream byte array holding a 4-byte big-endian payload size and a zlib stream. The helpers
 * build a repeatable sample project, produce either file form by hand, and compare loaded projects
 * field by field and bit by bit. The tests cover exact layout, round trips, truncation, random
 * byte flips, contradictory counts, saves that run out of room and the text of each refusal.
 */
#include "common/TestMain.h"
#include "editor/ProjectFile.h"
#include "common/ProcessMemory.h"
#include "common/ShortOfRoom.h"

#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cstring>
#include <zlib.h>

namespace {

PeldProjectPtr sampleProject()
{
    // Seeded and built the same way on each call, so two calls give equal projects;
    // readsBothBodies and failedReadLeavesProjectUntouched compare one call's result with
    // another's.
    const PeldProjectPtr p = createProject(48000);
    TimelineState &t = p->timeline;
    t.cursor = {"cursor", 1234};
    // The play marker is named "cursor" here, making its name four bytes longer than "play"; the
    // offsets used in refusalsSayWhere (track count at payload byte 88, first track at 92) rely on
    // this.
    t.play = {"cursor", 99999};
    // A selection whose start lies after its end is kept as given; compareProjects checks that
    // both ends come back unchanged.
    t.selectionStart = 88200;
    t.selectionEnd = 44100;
    t.loopStart = 1000;
    t.loopEnd = 3000;
    // The view range and zoom are not in the file; roundTripsThroughAFile expects them back at
    // their defaults.
    t.viewStart = 5;
    t.viewEnd = 500;
    t.samplesPerPixel = 12.5;

    QRandomGenerator rng(7);
    const int widths[] = {1, 2, 6};
    // Tracks of 1, 2 and 6 channels, each 300 frames of noise in [-1, 1); with the empty track
    // added below, the counter ends at 4.
    for (int w : widths) {
        const AudioTrackPtr track = p->addTrack(QString(), w);
        QList<float> frames;
        for (int i = 0; i < 300 * w; ++i)
            frames.append(float(rng.generateDouble() * 2.0 - 1.0));
        track->appendInterleaved(frames.constData(), 300);
    }
    p->tracks[0]->name = QString::fromUtf8("Gesang \xc3\xa4 \xe2\x99\xaa");
    p->tracks[0]->muted = true;
    p->tracks[1]->solo = true;
    p->tracks[2]->sampleRate = 96000;
    // Values that must survive bit for bit.
    p->tracks[1]->channels[0][0] = -0.0f;
    p->tracks[1]->channels[0][1] = std::numeric_limits<float>::denorm_min();
    p->tracks[1]->channels[1][0] = 1.0f;
    // Two channels with no samples; its fields are the last 44 bytes of the payload, which
    // refusalsSayWhere counts back from.
    p->addTrack("empty", 2);
    return p;
}

QByteArray fileBytes(const PeldProjectPtr &p)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // An empty array on failure, which no written file can be.
    if (!ProjectFile::write(buffer, p))
        return {};
    return buffer.data();
}

QByteArray payloadBytes(const PeldProjectPtr &p)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    // The payload alone, without the 9-byte header.
    writeProjectPayload(out, p);
    return payload;
}

QByteArray uncompressedFile(const QByteArray &payload)
{
    QByteArray out("PELD");
    // Version 1 as four big-endian bytes, then flag 0 for a payload that follows uncompressed.
    out.append(QByteArray("\x00\x00\x00\x01\x00", 5));
    return out + payload;
}

// A file with the compressed form's header around a body (a 4-byte size and a zlib stream).
QByteArray compressedFile(const QByteArray &body)
{
    QByteArray file("PELD\x00\x00\x00\x01\x01", 9);
    QBuffer buffer(&file);
    buffer.open(QIODevice::Append);
    QDataStream out(&buffer);
    // QDataStream writes the array as a 4-byte big-endian length and then its bytes, so file byte
    // 9 holds the body's length and byte 13 starts the body, where a qCompress body keeps its
    // stated size.
    out << body;
    return file;
}

// A zlib stream of the data at the given level.
QByteArray deflated(const QByteArray &data, int level)
{
    // compressBound is the most compress2 can produce for this input; compress2 then sets size to
    // what it used, and the array is cut to that.
    QByteArray out(qsizetype(compressBound(uLong(data.size()))), Qt::Uninitialized);
    uLongf size = uLongf(out.size());
    // Level 0 stores the data unpacked and 9 packs hardest; any zlib error yields an empty array.
    if (compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(data.constData()),
                  uLong(data.size()), level) != Z_OK)
        return {};
    out.resize(qsizetype(size));
    return out;
}

PeldProjectPtr readBytes(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return ProjectFile::read(buffer, "test.peld");
}

// What a loaded project must satisfy for the views and the engine to use it safely.
bool consistent(const PeldProjectPtr &p)
{
    // A freshly loaded project must not be tainted, so a tainted one counts as inconsistent.
    if (p->timeline.sampleRate <= 0 || p->tainted)
        return false;
    for (const AudioTrackPtr &t : p->tracks) {
        if (!t || t->channels.size() != t->channelCount)
            return false;
        for (const QList<float> &c : t->channels)
            if (c.size() != t->length())
                return false;
    }
    return true;
}

// Compares every field the file stores, leaving out view range, zoom and transport state. A
// failing QCOMPARE returns from this helper only, but the failure is still recorded for the
// calling test.
void compareProjects(const PeldProjectPtr &a, const PeldProjectPtr &b)
{
    QCOMPARE(b->timeline.sampleRate, a->timeline.sampleRate);
    QCOMPARE(b->timeline.cursor.name, a->timeline.cursor.name);
    QCOMPARE(b->timeline.cursor.position, a->timeline.cursor.position);
    QCOMPARE(b->timeline.play.name, a->timeline.play.name);
    QCOMPARE(b->timeline.play.position, a->timeline.play.position);
    QCOMPARE(b->timeline.selectionStart, a->timeline.selectionStart);
    QCOMPARE(b->timeline.selectionEnd, a->timeline.selectionEnd);
    QCOMPARE(b->timeline.loopStart, a->timeline.loopStart);
    QCOMPARE(b->timeline.loopEnd, a->timeline.loopEnd);
    QCOMPARE(b->trackCounter, a->trackCounter);
    QCOMPARE(b->tracks.size(), a->tracks.size());
    for (int i = 0; i < a->tracks.size(); ++i) {
        const AudioTrack &x = *a->tracks[i];
        const AudioTrack &y = *b->tracks[i];
        QCOMPARE(y.name, x.name);
        QCOMPARE(y.channelCount, x.channelCount);
        QCOMPARE(y.sampleRate, x.sampleRate);
        QCOMPARE(y.muted, x.muted);
        QCOMPARE(y.solo, x.solo);
        QCOMPARE(y.channels.size(), x.channels.size());
        for (int c = 0; c < x.channels.size(); ++c) {
            QCOMPARE(y.channels[c].size(), x.channels[c].size());
            // memcmp compares bits, so -0.0 against 0.0 or a changed denormal both fail here,
            // where float == would let them pass.
            QVERIFY(std::memcmp(y.channels[c].constData(), x.channels[c].constData(),
                                x.channels[c].size() * sizeof(float)) == 0);
        }
    }
}

} // namespace

class TestProjectFile : public QObject {
    Q_OBJECT

private slots:
    void writesExactHeaderAndPayload()
    {
        const PeldProjectPtr p = createProject(44100);
        const AudioTrackPtr t = p->addTrack("A", 1);
        const float samples[] = {1.0f, -2.0f};
        t->appendInterleaved(samples, 2);

        // Written uncompressed: the payload follows the header directly.
        const QByteArray file = fileBytes(p);
        QCOMPARE(file.left(9), QByteArray("PELD\x00\x00\x00\x01\x00", 9));
        const QByteArray payload = file.mid(9);
        QCOMPARE(payload, payloadBytes(p));

        QByteArray expected;
        // QDataStream's default byte order is big-endian for integers and lengths.
        auto be32 = [&](quint32 v) { char b[4]; qToBigEndian(v, b); expected.append(b, 4); };
        auto be64 = [&](quint64 v) { char b[8]; qToBigEndian(v, b); expected.append(b, 8); };
        // A QString is written as its byte length (two per UTF-16 unit), then each unit high byte
        // first; "cursor" takes 4 + 12 bytes.
        auto str = [&](const QString &s) {
            be32(quint32(s.size() * 2));
            for (QChar ch : s) {
                expected.append(char(ch.unicode() >> 8));
                expected.append(char(ch.unicode() & 0xff));
            }
        };
        be32(44100);
        str("cursor");
        be64(0);
        str("play");
        be64(0);
        // Selection start and end of -1, as in a new project, then loop start and end at 0.
        be64(quint64(-1));
        be64(quint64(-1));
        be64(0);
        be64(0);
        be32(1); // track counter
        be32(1); // tracks
        str("A");
        be32(1);
        be32(44100);
        // Muted and solo take one byte each.
        expected.append('\0');
        expected.append('\0');
        // The count of channel lists, then the one list's sample count of 2.
        be32(1);
        be64(2);
        // 1.0f and -2.0f are 0x3f800000 and 0xc0000000, written low byte first, unlike every other
        // field.
        expected.append(QByteArray("\x00\x00\x80\x3f\x00\x00\x00\xc0", 8)); // little-endian floats
        QCOMPARE(payload, expected);
    }

    void roundTripsThroughAFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("song.peld");
        const PeldProjectPtr original = sampleProject();
        QVERIFY(original->tainted);
        // A successful save clears the project's taint, as the next check expects.
        QVERIFY(ProjectFile::save(path, original));
        QVERIFY(!original->tainted);

        const PeldProjectPtr loaded = ProjectFile::load(path);
        QVERIFY(loaded);
        compareProjects(original, loaded);
        QVERIFY(!loaded->tainted);
        // The view range is not restored, so it comes back empty, and the zoom comes back at the
        // default 256.
        QVERIFY(loaded->timeline.viewEnd <= loaded->timeline.viewStart);
        QCOMPARE(loaded->timeline.samplesPerPixel, 256.0);
        QVERIFY(!loaded->timeline.playing && !loaded->timeline.looping && !loaded->timeline.recording);
        // The counter was saved as 4, so the next default name is Track 5; the track is then
        // removed and the counter reset so the project matches the original again.
        QCOMPARE(loaded->addTrack(QString(), 2)->name, QString("Track 5"));
        loaded->tracks.removeLast();
        loaded->trackCounter = original->trackCounter;

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Writing the loaded project gives the very bytes on disk, so loading lost nothing the
        // file holds and writing is repeatable.
        QCOMPARE(fileBytes(loaded), file.readAll());
    }

    // Files written before saving went uncompressed hold a compressed body; both forms load.
    void readsBothBodies_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray payload = payloadBytes(sampleProject());
        QTest::newRow("uncompressed") << uncompressedFile(payload);
        // qCompress output is a 4-byte big-endian size followed by a zlib stream, the body form
        // the reader expects.
        QTest::newRow("compressed") << compressedFile(qCompress(payload));
        // Level 1 gives a different zlib stream for the same payload.
        QTest::newRow("compressed, fastest level") << compressedFile(qCompress(payload, 1));
    }

    void readsBothBodies()
    {
        QFETCH(QByteArray, bytes);
        const PeldProjectPtr loaded = readBytes(bytes);
        QVERIFY(loaded);
        compareProjects(sampleProject(), loaded);
    }

    // A compressed body is inflated only as far as its payload is read: a damaged first field
    // stops the load before the rest of the body is read or inflated.
    void refusesDamagedBodyAtItsFirstField_data()
    {
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<int>("level");
        // Zeros inflate 1000-fold: memory would follow the announced size.
        QTest::newRow("zeros") << QByteArray(512 << 20, '\0') << 9;
        // Stored noise: reading would follow the body's length.
        QByteArray noise(64 << 20, Qt::Uninitialized);
        QRandomGenerator(5).fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
        QTest::newRow("noise") << noise << 0;
    }

    void refusesDamagedBodyAtItsFirstField()
    {
        QFETCH(QByteArray, tail);
        QFETCH(int, level);
        QByteArray payload;
        {
            QDataStream out(&payload, QIODevice::WriteOnly);
            out << qint32(0); // no sample rate
        }
        // The large tail follows the zero rate; the reader has to stop at the rate before it
        // reaches them.
        payload += tail;
        // Each large intermediate buffer is dropped by this function as soon as it has been copied
        // on, before memory is measured.
        tail.clear();
        QByteArray packed(4, Qt::Uninitialized);
        // The same layout as a qCompress body: the payload's full size in big-endian, then the
        // stream at the row's level.
        qToBigEndian<quint32>(quint32(payload.size()), packed.data());
        packed += deflated(payload, level);
        payload.clear();
        const QByteArray file = compressedFile(packed);
        packed.clear();

        QBuffer buffer;
        buffer.setData(file);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        // Memory before the read; the peak check below runs only when the peak counter could be
        // reset, so the growth it sees is that of the read.
        const qint64 before = processmemory::residentBytes();
        const bool peakReset = processmemory::resetPeak();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Damaged project file"));
        QVERIFY(!ProjectFile::read(buffer, "damaged.peld"));
        // The stored noise makes a body of over 64 MiB, so a position under 4 MiB shows most of it
        // was never read; for the zeros, which pack small, the peak check shows they were never
        // inflated in full.
        QVERIFY2(buffer.pos() < (4 << 20), qPrintable(QString::number(buffer.pos())));
        if (peakReset) {
            const qint64 grown = processmemory::peakResidentBytes() - before;
            QVERIFY2(grown < (64 << 20), qPrintable(QString("%1 bytes more at the peak").arg(grown)));
        }
    }

    void refusesForeignFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("warning");
        const QByteArray good = fileBytes(sampleProject());
        QTest::newRow("empty") << QByteArray() << "Wrong MAGIC";
        QTest::newRow("short magic") << QByteArray("PEL") << "Wrong MAGIC";
        QTest::newRow("other magic") << QByteArray("LUMO") + good.mid(4) << "Wrong MAGIC";
        // The right magic with nothing after it fails at the version.
        QTest::newRow("magic only") << QByteArray("PELD") << "Wrong VERSION";
        QByteArray v2 = good;
        // Byte 7 is the version's low byte, making the version 2.
        v2[7] = 2;
        QTest::newRow("version 2") << v2 << "Wrong VERSION";
        // The header cut just before the flag byte passes magic and version and is then refused as
        // damaged.
        QTest::newRow("no flag") << good.left(8) << "Damaged project file";
    }

    void refusesForeignFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, warning);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^" + warning));
        QVERIFY(!readBytes(bytes));
    }

    void refusesEveryTruncation_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("as written") << fileBytes(sampleProject());
        QTest::newRow("compressed") << compressedFile(qCompress(payloadBytes(sampleProject())));
    }

    void refusesEveryTruncation()
    {
        QFETCH(QByteArray, bytes);
        // The whole file must load, so each refusal below is caused by the cut alone.
        QVERIFY(readBytes(bytes));
        // Each refused prefix warns; a handler that drops messages keeps the log quiet, and the
        // previous handler is restored after the loop.
        QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        int loaded = 0;
        // Every prefix from empty to one byte short must be refused.
        for (qsizetype n = 0; n < bytes.size(); ++n)
            loaded += readBytes(bytes.left(n)) ? 1 : 0;
        qInstallMessageHandler(previous);
        QCOMPARE(loaded, 0);
    }

    // The same two files as the truncation test: as written, and in the compressed form.
    void survivesByteFlips_data() { refusesEveryTruncation_data(); }

    void survivesByteFlips()
    {
        QFETCH(QByteArray, bytes);
        // A fixed seed gives the same 3000 damaged files on every run.
        QRandomGenerator rng(20261214);
        QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        int inconsistent = 0;
        for (int round = 0; round < 3000; ++round) {
            QByteArray damaged = bytes;
            // One to three flips per file; XOR with 1 to 255 always changes a byte, though two
            // flips at one place can restore it.
            const int flips = 1 + int(rng.bounded(3));
            for (int f = 0; f < flips; ++f)
                damaged[rng.bounded(int(damaged.size()))] ^= char(1 + rng.bounded(255));
            // A flip inside sample data can still load; what counts is that anything that loads is
            // consistent.
            if (const PeldProjectPtr p = readBytes(damaged); p && !consistent(p))
                ++inconsistent;
        }
        qInstallMessageHandler(previous);
        QCOMPARE(inconsistent, 0);
    }

    // Payloads whose counts claim more than the file holds, or contradict each other.
    void refusesHostilePayloads_data()
    {
        QTest::addColumn<QByteArray>("payload");

        // Timeline fields as writeProjectPayload lays them out with default marker names, then a
        // track counter of 1 and the given track count.
        auto header = [](qint32 rate, qint32 tracks) {
            QByteArray b;
            QDataStream out(&b, QIODevice::WriteOnly);
            out << rate << QString("cursor") << qint64(0) << QString("play") << qint64(0) << qint64(-1)
                << qint64(-1) << qint64(0) << qint64(0) << qint32(1) << tracks;
            return b;
        };
        // One track's fields; each channel list gets its stated count but only min(count, present)
        // zero samples, so a count can claim more than follows.
        auto track = [](qint32 channelCount, qint32 rate, qint32 lists, QList<qint64> counts, qint64 present) {
            QByteArray b;
            QDataStream out(&b, QIODevice::WriteOnly);
            out << QString("t") << channelCount << rate << quint8(0) << quint8(0) << lists;
            for (qint64 n : counts) {
                out << n;
                b.append(QByteArray(int(qMin<qint64>(n, present) * 4), '\0'));
            }
            return b;
        };
        QTest::newRow("huge track count") << header(44100, 0x7fffffff) + track(1, 44100, 1, {4}, 4);
        QTest::newRow("negative track count") << header(44100, -1);
        QTest::newRow("zero rate") << header(0, 0);
        // A channel count and list count of -1, with no lists after them.
        QTest::newRow("negative channel count") << header(44100, 1) + track(-1, 44100, -1, {}, 0);
        QTest::newRow("lists differ from channels") << header(44100, 1) + track(2, 44100, 1, {4}, 4);
        QTest::newRow("huge list count") << header(44100, 1) + track(0x7fffffff, 44100, 0x7fffffff, {4}, 4);
        // Claims a million samples while only ten follow.
        QTest::newRow("sample count past the end") << header(44100, 1) + track(1, 44100, 1, {1000000}, 10);
        QTest::newRow("negative sample count") << header(44100, 1) + track(1, 44100, 1, {-4}, 0);
        // 2^60 samples would need 2^62 bytes.
        QTest::newRow("giant sample count") << header(44100, 1) + track(1, 44100, 1, {qint64(1) << 60}, 0);
        QTest::newRow("channels of unequal length") << header(44100, 1) + track(2, 44100, 2, {4, 3}, 4);
        QTest::newRow("zero track rate") << header(44100, 1) + track(1, 0, 1, {4}, 4);
        // Claims two tracks and supplies one.
        QTest::newRow("missing track") << header(44100, 2) + track(1, 44100, 1, {4}, 4);
    }

    void refusesHostilePayloads()
    {
        QFETCH(QByteArray, payload);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Damaged project file"));
        // Each payload must be refused in both body forms.
        QVERIFY(!readBytes(uncompressedFile(payload)));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Damaged project file"));
        QVERIFY(!readBytes(compressedFile(qCompress(payload))));
    }

    // Bodies whose stated size does not match what they inflate to.
    void refusesDishonestBodies_data()
    {
        QTest::addColumn<QByteArray>("body");
        const QByteArray payload = payloadBytes(sampleProject());
        QByteArray packed = qCompress(payload);
        QByteArray understated = packed;
        // A qCompress body starts with the payload size in big-endian; these rows rewrite only
        // that field.
        qToBigEndian<quint32>(quint32(payload.size() / 2), understated.data());
        QByteArray overstated = packed;
        qToBigEndian<quint32>(quint32(payload.size() + 1), overstated.data());
        QByteArray enormous = packed;
        qToBigEndian<quint32>(0xfffffff0u, enormous.data());
        // 64 MiB of zeros packed small, while claiming to inflate to 1024 bytes.
        QByteArray bomb = qCompress(QByteArray(64 << 20, '\0'));
        qToBigEndian<quint32>(1024, bomb.data());
        QTest::newRow("understated size") << understated;
        QTest::newRow("overstated size") << overstated;
        QTest::newRow("enormous size") << enormous;
        QTest::newRow("expands past its size") << bomb;
        // States 256 bytes, then bytes that are not a zlib stream.
        QTest::newRow("not zlib") << QByteArray("\x00\x00\x01\x00garbage garbage", 19);
        // Two bytes, too few for the 4-byte size.
        QTest::newRow("too short") << QByteArray("\x00\x00", 2);
    }

    void refusesDishonestBodies()
    {
        QFETCH(QByteArray, body);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Damaged project file"));
        QVERIFY(!readBytes(compressedFile(body)));
    }

    void failedReadLeavesProjectUntouched()
    {
        const PeldProjectPtr target = sampleProject();
        const PeldProjectPtr before = sampleProject();
        // A valid payload of another project with its last two bytes removed, so reading fails
        // only near the end, after most fields have been read.
        QByteArray payload = payloadBytes(createProject(22050));
        payload.chop(2);
        QDataStream in(payload);
        QVERIFY(!readProjectPayload(in, target));
        // Nothing read before the failure may reach the target; the view end, which
        // compareProjects skips, is checked apart.
        compareProjects(before, target);
        QCOMPARE(target->timeline.viewEnd, qint64(500));
    }


    // A save that runs out of room part-way fails, and leaves the old file and nothing else.
    void saveRunningOutOfRoom_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("frames");
        QTest::addColumn<double>("roomShare");
        QTest::newRow("full tmpfs, small project") << int(ShortOfRoom::Tmpfs) << 200 << 0.0;
        QTest::newRow("tmpfs with room for half a large project") << int(ShortOfRoom::Tmpfs) << 60000 << 0.5;
        QTest::newRow("size limit inside a small project") << int(ShortOfRoom::FileSizeLimit) << 200 << 0.5;
        QTest::newRow("size limit inside a large project") << int(ShortOfRoom::FileSizeLimit) << 60000 << 0.5;
        QTest::newRow("size limit one byte") << int(ShortOfRoom::FileSizeLimit) << 60000 << 0.0;
    }
    void saveRunningOutOfRoom()
    {
        QFETCH(int, mode);
        QFETCH(int, frames);
        QFETCH(double, roomShare);
        // The row picks how the folder runs short of room, as a small tmpfs or as a file size
        // limit.
        ShortOfRoom folder{ShortOfRoom::Mode(mode)};
        if (!folder.isValid())
            QSKIP("This process may not mount a tmpfs; the file size limit rows cover the short write.");
        const QString target = folder.filePath(QStringLiteral("mix.peld"));
        // A small old file is saved while there is still room; the failed save must leave its
        // bytes unchanged.
        QVERIFY(ProjectFile::save(target, createProject(44100)));
        QFile oldFile(target);
        QVERIFY(oldFile.open(QIODevice::ReadOnly));
        const QByteArray old = oldFile.readAll();
        oldFile.close();

        const PeldProjectPtr p = sampleProject();
        QRandomGenerator rng(3);
        QList<float> noise;
        for (int i = 0; i < 2 * frames; ++i)
            noise.append(float(rng.generateDouble() - 0.5));
        p->addTrack(QStringLiteral("Noise"), 2)->appendInterleaved(noise.constData(), frames);
        const QByteArray whole = fileBytes(p);
        // Checked so that the save needs far more room than the old file took.
        QVERIFY(whole.size() > 4 * old.size());
        QVERIFY(p->tainted);

        // The folder is left room for roomShare of the new file's bytes: none, or half.
        QVERIFY(folder.squeeze(qint64(whole.size() * roomShare)));
        QString why;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Could not write project file"));
        const bool saved = ProjectFile::save(target, p, &why);
        folder.release();
        QVERIFY(!saved);
        // Gives text saying what is wrong with the reason for this mode, or an empty string when
        // the reason fits.
        const QString wrong = ShortOfRoom::wrongShortWriteReason(ShortOfRoom::Mode(mode), why);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QVERIFY(p->tainted);
        QVERIFY(oldFile.open(QIODevice::ReadOnly));
        QCOMPARE(oldFile.readAll(), old);
        oldFile.close();
        // No partial or temporary file is left beside the old one.
        QCOMPARE(folder.files(), QStringList{QStringLiteral("mix.peld")});

        // With room again the same project saves whole.
        QVERIFY(ProjectFile::save(target, p));
        QVERIFY(oldFile.open(QIODevice::ReadOnly));
        // The saved file equals, byte for byte, what write produced into a buffer.
        QCOMPARE(oldFile.readAll(), whole);
        QVERIFY(!p->tainted);
    }

    // A damaged file is refused with the place of the damage; nothing of it reaches a project.
    void refusalsSayWhere_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        // A compressed file whose stated size is 0; the real size is then written at byte 13, just
        // after the body's 4-byte length at byte 9.
        const QByteArray good = compressedFile(QByteArray(4, '\0') + deflated(payloadBytes(sampleProject()), 6));
        QByteArray sized = good;
        qToBigEndian<quint32>(quint32(payloadBytes(sampleProject()).size()), sized.data() + 13);
        QByteArray flipped = sized;
        // The last four bytes of a zlib stream are its Adler-32 checksum, so flipping a bit in the
        // second-last byte makes the inflated data fail it.
        flipped[flipped.size() - 2] = char(flipped.at(flipped.size() - 2) ^ 0x40);
        QTest::newRow("other magic") << QByteArray("RIFF....WAVE") << "^not a project file$";
        QTest::newRow("version 7") << QByteArray("PELD\x00\x00\x00\x07\x00", 9) << "version 7";
        QTest::newRow("checksum flipped") << flipped << "^damaged at byte \\d+$";
        const auto exactly = [](const QString &text) { return "^" + QRegularExpression::escape(text) + "$"; };
        // A count larger than what follows it is named where it stands, with what it claims.
        const QByteArray cut = sized.left(sized.size() / 2);
        // Half the file is kept: the body's length at byte 9 is named and compared with what
        // follows byte 13.
        QTest::newRow("truncated body")
            << cut
            << exactly(QString("damaged at byte 9: the packed payload claims %1 bytes, but only %2 bytes follow")
                           .arg(qFromBigEndian<quint32>(sized.constData() + 9))
                           .arg(cut.size() - 13));
        const QByteArray payload = payloadBytes(sampleProject());
        // The empty last track takes 44 bytes: name 14, channel count 4, rate 4, muted and solo 2,
        // list count 4 and two 8-byte sample counts. Cutting 5 leaves 11 of the 16 count bytes,
        // with the list count 20 bytes before the end. The third track's last channel is an 8-byte
        // count and 1200 sample bytes, 1208 in all, before those 44.
        const QByteArray uncut = uncompressedFile(payload);
        // The last track is empty: its channel count, then two sample counts of 0.
        QTest::newRow("uncompressed, truncated")
            << uncut.chopped(5)
            << exactly(QString("damaged at byte %1: track 4 (\"empty\") claims 2 channels, but only 11 bytes follow")
                           .arg(uncut.size() - 20));
        // The last of the third track's six channels (its count, then 300 samples), before the 44
        // bytes of the empty track.
        QTest::newRow("uncompressed, cut in the last samples")
            << uncut.left(uncut.size() - 44 - 5)
            << exactly(QString("damaged at byte %1: channel 6 of track 3 (\"Track 3\") claims 300 samples "
                               "(1200 bytes), but only 1195 bytes follow")
                           .arg(uncut.size() - 44 - 1208));
        // The header's 9 bytes, 92 of timeline and counts, 38 of the first track's fields.
        const QString firstName = QString::fromUtf8("Gesang \xc3\xa4 \xe2\x99\xaa");
        // The first name is 10 UTF-16 units, 24 bytes with its length; 92 + 38 puts the first
        // channel's count at payload byte 130, file byte 139, and its 8 bytes end at 147, leaving
        // 153 of the 300 kept.
        QTest::newRow("uncompressed, cut in the first channel")
            << uncut.left(300)
            << exactly(QString("damaged at byte 139: channel 1 of track 1 (\"%1\") claims 300 samples (1200 bytes), "
                               "but only 153 bytes follow")
                           .arg(firstName));
        QByteArray manyTracks = payload;
        // Payload byte 88 holds the track count, file byte 97, and 92 payload bytes lie up to the
        // end of it.
        qToBigEndian<qint32>(100000, manyTracks.data() + 88);
        QTest::newRow("uncompressed, track count")
            << uncompressedFile(manyTracks)
            << exactly(QString("damaged at byte 97: the project claims 100000 tracks, but only %1 bytes follow")
                           .arg(payload.size() - 92));
        QByteArray longChannel = payload;
        // Inside a compressed body the place is given in the unpacked payload; the count ends at
        // payload byte 138.
        qToBigEndian<qint64>(1000000, longChannel.data() + 130);
        QTest::newRow("compressed, a channel's count")
            << compressedFile(qCompress(longChannel))
            << exactly(QString("damaged at byte 130 of the unpacked payload: channel 1 of track 1 (\"%1\") claims "
                               "1000000 samples (4000000 bytes), but only %2 bytes follow")
                           .arg(firstName)
                           .arg(payload.size() - 138));
        // The largest count there is: its bytes do not fit 64 bits, and it is named like any other.
        QByteArray largestCount = payload;
        qToBigEndian<qint64>(std::numeric_limits<qint64>::max(), largestCount.data() + 130);
        // 9223372036854775807 × 4 is 36893488147419103228, written out in full.
        const QString largestClaim = QString("channel 1 of track 1 (\"%1\") claims 9223372036854775807 samples "
                                             "(36893488147419103228 bytes), but only %2 bytes follow")
                                         .arg(firstName)
                                         .arg(payload.size() - 138);
        QTest::newRow("uncompressed, the largest channel count")
            << uncompressedFile(largestCount) << exactly("damaged at byte 139: " + largestClaim);
        QTest::newRow("compressed, the largest channel count")
            << compressedFile(qCompress(largestCount))
            << exactly("damaged at byte 130 of the unpacked payload: " + largestClaim);
        // A name that looks like placeholders is named as it is.
        const PeldProjectPtr marked = createProject(48000);
        // With default marker names the timeline takes 88 bytes and this 13-unit name 30, so the
        // channel count sits at payload byte 132, file byte 141, followed by 300 samples in 1200
        // bytes.
        marked->addTrack(QStringLiteral("Take %1 of %2"), 1)->channel(0).fill(0.5f, 300);
        QByteArray markedPayload = payloadBytes(marked);
        qToBigEndian<qint64>(std::numeric_limits<qint64>::max(), markedPayload.data() + 132);
        QTest::newRow("uncompressed, the largest count in a track named with %-signs")
            << uncompressedFile(markedPayload)
            << exactly(QString("damaged at byte 141: channel 1 of track 1 (\"Take %1 of %2\") claims "
                               "9223372036854775807 samples (36893488147419103228 bytes), but only 1200 bytes "
                               "follow"));
        // A count the bytes after it could hold, but no project file can: one sample more than a
        // 32-bit byte count covers, behind a packed payload that claims 4 GB.
        QByteArray overLong = payload;
        qToBigEndian<qint64>(ProjectFile::maxChannelSamples + 1, overLong.data() + 130);
        QByteArray overLongPacked = qCompress(overLong);
        // With the packed payload claiming 0xfffffff0 bytes, the expected refusal names the
        // per-channel limit rather than a shortfall of bytes.
        qToBigEndian<quint32>(0xfffffff0u, overLongPacked.data());
        QTest::newRow("compressed, a channel longer than a file holds")
            << compressedFile(overLongPacked)
            << exactly(QString("its channel 1 of track 1 (\"%1\") holds 536870912 samples; a project file holds at "
                               "most 536870911 per channel")
                           .arg(firstName));
    }
    void refusalsSayWhere()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QString why;
        // Refusals warn with one of these three openings; the returned reason is what each row
        // matches.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Damaged project file|Wrong MAGIC|Wrong VERSION"));
        QVERIFY(!ProjectFile::read(buffer, "test.peld", &why));
        QVERIFY2(QRegularExpression(reason).match(why).hasMatch(), qPrintable(why));
    }

    void failedSaveKeepsTaintAndOldFile()
    {
        QTemporaryDir dir;
        const PeldProjectPtr p = sampleProject();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Could not open file for saving"));
        // The directory does not exist, so the file cannot be opened and the project stays
        // tainted.
        QVERIFY(!ProjectFile::save(dir.filePath("missing/dir/song.peld"), p));
        QVERIFY(p->tainted);

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^No project to save"));
        QVERIFY(!ProjectFile::save(dir.filePath("none.peld"), nullptr));

        QBuffer readOnly;
        readOnly.open(QIODevice::ReadOnly);
        // Writing to a device opened only for reading makes Qt warn from QIODevice::write, and
        // write reports failure.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("QIODevice::write"));
        QVERIFY(!ProjectFile::write(readOnly, p));

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Could not open file for loading"));
        QVERIFY(!ProjectFile::load(dir.filePath("absent.peld")));
    }
};

VANTOR_TEST_MAIN(TestProjectFile)
#include "tst_projectfile.moc"
