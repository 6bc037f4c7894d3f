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

// Converts one buffer's frames and appends them to the track's channel lists. Channels the
// buffer lacks get silence, so every list keeps the same length.
template <typename T, typename Convert>
void appendFrames(AudioTrack &track, const T *data, qsizetype frames, int width, Convert convert)
{
    const int channels = track.channelCount;
    for (int c = 0; c < channels; ++c) {
        QList<float> &list = track.channels[c];
        const qsizetype start = list.size();
        // Buffers are small, so the zeroes resize writes are still in cache when overwritten.
        list.resize(start + frames);
        if (c >= width)
            continue;
        float *out = list.data() + start;
        const T *src = data + c;
        for (qsizetype f = 0; f < frames; ++f, src += width)
            out[f] = convert(*src);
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

// Gives the track the channel count of a buffer: lists that appear start with silence as long as
// the track, lists beyond the count are dropped (as if every earlier buffer had that width).
void setChannelCount(AudioTrack &track, int channelCount)
{
    const qint64 length = track.length();
    track.channelCount = channelCount;
    const qsizetype before = track.channels.size();
    track.channels.resize(channelCount);
    for (qsizetype c = before; c < channelCount; ++c)
        track.channels[c].resize(length);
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

    // Many files reach us only when a complete output format is requested: ask for the rate,
    // channel count and sample format the file's headers give. Where they cannot tell, the
    // decoder's own stream format is taken as it is, buffer by buffer.
    const AudioFormatProbe probe = AudioFormatProbe::probe(info.absoluteFilePath());
    if (probe.isValid()) {
        QAudioFormat requested;
        requested.setSampleFormat(probe.sampleFormat);
        requested.setSampleRate(probe.sampleRate);
        requested.setChannelCount(probe.channelCount);
        decoder.setAudioFormat(requested);
    }
    decoder.setSource(QUrl::fromLocalFile(info.absoluteFilePath()));

    // Buffers go into the track as they arrive; none is kept.
    auto track = std::make_shared<AudioTrack>();
    track->name = info.baseName();
    int decodedChannels = 0;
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
        const QAudioFormat format = buffer.format();
        if (decodedChannels == 0) {
            // Room for the whole file at once, when its length is known.
            const qint64 ms = decoder.duration();
            if (ms > 0 && format.sampleRate() > 0) {
                const qint64 frames = ms * format.sampleRate() / 1000 + format.sampleRate() / 10;
                track->channels.resize(channelRule(format.channelCount()));
                for (QList<float> &list : track->channels)
                    list.reserve(frames);
            }
        }
        if (format.channelCount() != decodedChannels) {
            decodedChannels = format.channelCount();
            setChannelCount(*track, channelRule(decodedChannels));
        }
        track->sampleRate = format.sampleRate();
        appendBuffer(*track, buffer);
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
    if (failed || decodedChannels == 0) {
        return fail(path, errorText.isEmpty() ? tr("Failed to decode: %1").arg(path) : errorText);
    }
    emit progressChanged(100);
    qDebug() << "Imported" << path << ":" << track->length() << "samples," << decodedChannels << "channels,"
             << track->sampleRate << "Hz";
    return track;
}
