#include "editor/AudioImporter.h"

#include "editor/AudioFormatProbe.h"
#include "editor/Resampler.h"

#include <QAudioBuffer>
#include <QAudioDecoder>
#include <QDebug>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

namespace {

bool importRunning = false;

// Set once the first decoder of the process was made, on the warm-up thread (main thread only
// reads it).
std::atomic<bool> decoderWarm{false};
// Main thread only.
QPointer<QThread> warmUpThread;

// Makes the process's first decoder on a thread of its own; the caller waits without holding
// its thread. Returns the running thread, or null once the backend is loaded.
QThread *warmUpDecoder()
{
    if (decoderWarm.load())
        return nullptr;
    if (!warmUpThread) {
        QThread *thread = QThread::create([] {
            QAudioDecoder decoder;
            (void)decoder.isSupported();
            decoderWarm.store(true);
        });
        thread->setObjectName(QStringLiteral("Vantor.peld.decoder-warm-up"));
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        warmUpThread = thread;
        thread->start();
    }
    return warmUpThread;
}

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

// Converts one buffer's frames to interleaved floats of the track's width; channels the buffer
// lacks are silent, and so is a sample that is not a finite number (it would spread through the
// resampler's filter).
template <typename T, typename Convert>
void interleaveFrames(std::vector<float> &out, int channels, const T *data, qsizetype frames, int width,
                      Convert convert)
{
    out.assign(size_t(frames) * size_t(channels), 0.0f);
    const int used = std::min(channels, width);
    for (qsizetype f = 0; f < frames; ++f) {
        const T *src = data + f * width;
        float *dst = out.data() + f * channels;
        for (int c = 0; c < used; ++c) {
            const float x = convert(src[c]);
            dst[c] = std::isfinite(x) ? x : 0.0f;
        }
    }
}

void interleaveBuffer(std::vector<float> &out, int channels, const QAudioBuffer &buffer)
{
    const QAudioFormat format = buffer.format();
    const int width = format.channelCount();
    const qsizetype frames = buffer.frameCount();
    out.clear();
    if (width < 1 || frames < 1)
        return;
    switch (format.sampleFormat()) {
    case QAudioFormat::UInt8:
        interleaveFrames(out, channels, buffer.constData<quint8>(), frames, width,
                         [](quint8 x) { return float(int(x) - 128) * 0.0078125f; });
        break;
    case QAudioFormat::Int16:
        interleaveFrames(out, channels, buffer.constData<qint16>(), frames, width,
                         [](qint16 x) { return float(x) * 3.0517578125e-5f; });
        break;
    case QAudioFormat::Int32:
        interleaveFrames(out, channels, buffer.constData<qint32>(), frames, width,
                         [](qint32 x) { return float(x) * 4.656612873077393e-10f; });
        break;
    case QAudioFormat::Float:
        interleaveFrames(out, channels, buffer.constData<float>(), frames, width, [](float x) { return x; });
        break;
    default:
        out.assign(size_t(frames) * size_t(channels), 0.0f);
        break;
    }
}

// Appends interleaved frames of the track's width to its channel lists.
void appendInterleavedFloats(AudioTrack &track, const std::vector<float> &data)
{
    const int channels = track.channelCount;
    if (channels < 1)
        return;
    const qsizetype frames = qsizetype(data.size()) / channels;
    for (int c = 0; c < channels; ++c) {
        QList<float> &list = track.channels[c];
        const qsizetype start = list.size();
        list.resize(start + frames);
        float *out = list.data() + start;
        for (qsizetype f = 0; f < frames; ++f)
            out[f] = data[size_t(f * channels + c)];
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

bool AudioImporter::isDecoderReady() { return decoderWarm.load(); }

void AudioImporter::cancel()
{
    cancelled = true;
    if (stopDecode)
        stopDecode();
}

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
    cancelled = false;

    if (QThread *warming = warmUpDecoder()) {
        emit pendingChanged(true);
        QEventLoop waiting;
        connect(warming, &QThread::finished, &waiting, &QEventLoop::quit);
        stopDecode = [&waiting] { waiting.quit(); };
        if (!decoderWarm.load() && !warming->isFinished())
            waiting.exec();
        stopDecode = nullptr;
        emit pendingChanged(false);
        // A loop ended from outside (the application quitting) is no finished import.
        if (cancelled || !decoderWarm.load()) {
            cancelled = true;
            qDebug() << "AudioImporter: import of" << path << "cancelled while the decoder loaded";
            return nullptr;
        }
    }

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

    // Audio at another rate than the target goes through a resampler, one stream per run of
    // buffers of one rate and width.
    std::unique_ptr<Resampler> resampler;
    std::vector<float> interleaved;
    std::vector<float> converted;
    auto finishResampler = [&] {
        if (!resampler)
            return;
        resampler->flush(converted);
        appendInterleavedFloats(*track, converted);
        resampler.reset();
    };

    connect(&decoder, &QAudioDecoder::bufferReady, &loop, [&] {
        const QAudioBuffer buffer = decoder.read();
        sinceProgress.restart();
        if (!buffer.isValid() || cancelled)
            return;
        const QAudioFormat format = buffer.format();
        const int bufferRate = format.sampleRate();
        const bool convert = targetRate > 0 && bufferRate > 0 && bufferRate != targetRate;
        if (decodedChannels == 0) {
            // Room for the whole file at once, when its length is known, but never more than the
            // file can hold (a header may claim any length): lists grow beyond that as needed.
            const qint64 ms = decoder.duration();
            if (ms > 0 && bufferRate > 0) {
                qint64 frames = ms * bufferRate / 1000 + bufferRate / 10;
                frames = std::min(frames, info.size() / std::max(1, format.channelCount()));
                if (convert)
                    frames = frames * targetRate / bufferRate + 1024;
                track->channels.resize(channelRule(format.channelCount()));
                for (QList<float> &list : track->channels)
                    list.reserve(frames);
            }
        }
        if (format.channelCount() != decodedChannels) {
            finishResampler();
            decodedChannels = format.channelCount();
            setChannelCount(*track, channelRule(decodedChannels));
        }
        if (convert) {
            if (resampler && resampler->inputRate() != bufferRate)
                finishResampler();
            if (!resampler)
                resampler = std::make_unique<Resampler>(bufferRate, targetRate, track->channelCount);
            interleaveBuffer(interleaved, track->channelCount, buffer);
            resampler->process(interleaved.data(), qint64(interleaved.size()) / track->channelCount, converted);
            appendInterleavedFloats(*track, converted);
            track->sampleRate = targetRate;
        } else {
            finishResampler();
            track->sampleRate = bufferRate;
            appendBuffer(*track, buffer);
        }
        if (decoder.duration() > 0)
            emit progressChanged(int(std::clamp<qint64>(decoder.position() * 100 / decoder.duration(), 0, 100)));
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

    stopDecode = [&] {
        done = true;
        loop.quit();
    };
    watchdog.start();
    decoder.start();
    if (!done)
        loop.exec();
    stopDecode = nullptr;
    // A loop ended from outside (the application quitting) is no finished import.
    cancelled = cancelled || !done;
    watchdog.stop();
    decoder.stop();
    disconnect(&decoder, nullptr, &loop, nullptr);

    if (cancelled) {
        qDebug() << "AudioImporter: import of" << path << "cancelled";
        return nullptr;
    }

    if (stalled)
        return fail(path, tr("Decoding %1 made no progress for %2 ms, giving up")
                        .arg(path)
                        .arg(stallTimeoutMs));
    if (failed || decodedChannels == 0) {
        return fail(path, errorText.isEmpty() ? tr("Failed to decode: %1").arg(path) : errorText);
    }
    finishResampler();
    emit progressChanged(100);
    qDebug() << "Imported" << path << ":" << track->length() << "samples," << decodedChannels << "channels,"
             << track->sampleRate << "Hz";
    return track;
}
