#include "editor/AudioImporter.h"

#include "editor/AudioFormatProbe.h"

#include <QAudioBuffer>
#include <QAudioDecoder>
#include <QDebug>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>
#include <QtEndian>

#include <algorithm>

namespace {

bool importRunning = false;

int channelRule(int decodedChannels)
{
    switch (decodedChannels) {
    case 1:
    case 2:
    case 6:
    case 8:
        return decodedChannels;
    default:
        return 2;
    }
}

template <typename T, typename Convert>
void appendFrames(AudioTrack &track, const T *data, qsizetype frames, int width, Convert convert)
{
    const int channels = track.channelCount;
    for (int c = 0; c < channels; ++c) {
        QList<float> &list = track.channels[c];
        if (c >= width) {
            // The buffer is narrower than the track: keep the channels in step with silence.
            list.insert(list.size(), frames, 0.0f);
            continue;
        }
        const T *src = data + c;
        for (qsizetype f = 0; f < frames; ++f, src += width)
            list.append(convert(*src));
    }
}

void appendBuffer(AudioTrack &track, const QAudioBuffer &buffer)
{
    const QAudioFormat format = buffer.format();
    const int width = format.channelCount();
    const qsizetype frames = buffer.frameCount();
    if (width < 1 || frames < 1)
        return;
    switch (format.sampleFormat()) {
    case QAudioFormat::UInt8:
        appendFrames(track, buffer.constData<quint8>(), frames, width,
                     [](quint8 x) { return float(int(x) - 128) * 0.0078125f; });
        break;
    case QAudioFormat::Int16:
        appendFrames(track, buffer.constData<qint16>(), frames, width,
                     [](qint16 x) { return float(x) * 3.0517578125e-5f; });
        break;
    case QAudioFormat::Int32:
        appendFrames(track, buffer.constData<qint32>(), frames, width,
                     [](qint32 x) { return float(x) * 4.656612873077393e-10f; });
        break;
    case QAudioFormat::Float:
        appendFrames(track, buffer.constData<float>(), frames, width, [](float x) { return x; });
        break;
    default:
        appendFrames(track, buffer.constData<quint8>(), frames, width, [](quint8) { return 0.0f; });
        break;
    }
}

} // namespace

AudioImporter::AudioImporter(QObject *parent) : QObject(parent) {}

AudioTrackPtr AudioImporter::fail(const QString &path, const QString &message)
{
    qWarning().noquote() << QStringLiteral("AudioImporter: %1: %2, skipping...").arg(path, message);
    emit errorOccurred(message);
    return nullptr;
}

AudioTrackPtr AudioImporter::importFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return fail(path, tr("File does not exist: %1").arg(path));
    if (importRunning)
        return fail(path, tr("Another import is running, not importing %1").arg(path));
    importRunning = true;
    struct Release {
        ~Release() { importRunning = false; }
    } release;

    QAudioDecoder decoder;
    if (!decoder.isSupported())
        return fail(path, tr("No audio decoder available for %1").arg(path));

    // The decoder delivers many files only when asked for a complete output format: ask for float
    // samples at the file's own rate and channel count, read from its headers; when they cannot be
    // read, 44.1 kHz stereo.
    const AudioFormatProbe probe = AudioFormatProbe::probe(info.absoluteFilePath());
    QAudioFormat requested;
    requested.setSampleFormat(QAudioFormat::Float);
    requested.setSampleRate(probe.isValid() ? probe.sampleRate : 44100);
    requested.setChannelCount(probe.isValid() ? probe.channelCount : 2);
    decoder.setAudioFormat(requested);
    decoder.setSource(QUrl::fromLocalFile(info.absoluteFilePath()));

    QList<QAudioBuffer> buffers;
    int sampleRate = 44100;
    int decodedChannels = 2;
    bool failed = false;
    bool done = false;
    bool stalled = false;
    QString errorText;
    QEventLoop loop;
    QElapsedTimer sinceProgress;
    sinceProgress.start();

    connect(&decoder, &QAudioDecoder::bufferReady, &loop, [&] {
        const QAudioBuffer buffer = decoder.read();
        sinceProgress.restart();
        if (!buffer.isValid())
            return;
        buffers.append(buffer);
        sampleRate = buffer.format().sampleRate();
        decodedChannels = buffer.format().channelCount();
        if (decoder.duration() > 0)
            emit progressChanged(int(decoder.position() * 100 / decoder.duration()));
    });
    connect(&decoder, &QAudioDecoder::finished, &loop, [&] {
        done = true;
        loop.quit();
    });
    connect(&decoder, qOverload<QAudioDecoder::Error>(&QAudioDecoder::error), &loop, [&] {
        failed = true;
        done = true;
        errorText = decoder.errorString();
        loop.quit();
    });
    QTimer watchdog;
    watchdog.setInterval(50);
    connect(&watchdog, &QTimer::timeout, &loop, [&] {
        if (sinceProgress.elapsed() >= stallTimeoutMs) {
            stalled = true;
            done = true;
            loop.quit();
        }
    });

    watchdog.start();
    decoder.start();
    if (!done)
        loop.exec();
    watchdog.stop();
    decoder.stop();
    disconnect(&decoder, nullptr, &loop, nullptr);

    if (stalled)
        return fail(path, tr("Decoding %1 made no progress for %2 ms, giving up")
                        .arg(path)
                        .arg(stallTimeoutMs));
    if (failed || buffers.isEmpty()) {
        return fail(path, errorText.isEmpty() ? tr("Failed to decode: %1").arg(path) : errorText);
    }

    auto track = std::make_shared<AudioTrack>();
    track->name = info.baseName();
    track->channelCount = channelRule(decodedChannels);
    track->sampleRate = sampleRate;
    track->channels.resize(track->channelCount);
    qsizetype totalFrames = 0;
    for (const QAudioBuffer &buffer : std::as_const(buffers))
        totalFrames += buffer.frameCount();
    for (QList<float> &list : track->channels)
        list.reserve(totalFrames);
    while (!buffers.isEmpty()) {
        appendBuffer(*track, buffers.constFirst());
        buffers.removeFirst();
    }

    emit progressChanged(100);
    qDebug() << "Imported" << path << ":" << track->length() << "samples," << decodedChannels << "channels,"
             << sampleRate << "Hz";
    return track;
}
