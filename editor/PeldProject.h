#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <bit>
#include <memory>

// A named position on the timeline, in frames at the project's sample rate.
struct TimeMarker {
    QString name;
    qint64 position = 0;
};

// The transport and view state shared by the engine, the views and the window.
struct TimelineState {
    qint32 sampleRate = 44100;
    bool playing = false;
    bool looping = false;
    bool recording = false;
    TimeMarker cursor{QStringLiteral("cursor"), 0};
    TimeMarker play{QStringLiteral("play"), 0};
    qint64 selectionStart = -1;
    qint64 selectionEnd = -1;
    qint64 loopStart = 0;
    qint64 loopEnd = 0;
    qint64 viewStart = 0;
    qint64 viewEnd = 0;
    double samplesPerPixel = 256.0;

    bool hasSelection() const
    {
        return selectionStart >= 0 && selectionEnd >= 0 && selectionStart != selectionEnd;
    }
    qint64 selectionLow() const { return qMin(selectionStart, selectionEnd); }
    qint64 selectionHigh() const { return qMax(selectionStart, selectionEnd); }

    // "hh:mm:ss.mmm" for a frame at sampleRate; hours are not wrapped.
    QString formatTime(qint64 frame) const;
};

// A sample as heard and drawn: one that is not a finite number (a damaged file) is silence.
inline float finiteSample(float x)
{
    // All exponent bits set: an infinity or NaN. Tested on the bits, so loops stay branch-free.
    const quint32 bits = std::bit_cast<quint32>(x);
    return (bits & 0x7f800000u) == 0x7f800000u ? 0.0f : x;
}

struct AudioTrack {
    QString name;
    qint32 channelCount = 0;
    qint32 sampleRate = 44100;
    bool muted = false;
    bool solo = false;
    QList<QList<float>> channels;

    QList<float> &channel(int index) { return channels[index]; }
    // Samples in the first channel, 0 without channels.
    qint64 length() const { return channels.isEmpty() ? 0 : channels.first().size(); }
    // Appends frames of channelCount interleaved samples, one per channel list.
    void appendInterleaved(const float *data, qint64 frames);
};

using AudioTrackPtr = std::shared_ptr<AudioTrack>;

struct PeldProject;
using PeldProjectPtr = std::shared_ptr<PeldProject>;

struct PeldProject {
    QList<AudioTrackPtr> tracks;
    TimelineState timeline;
    bool tainted = false;
    QString taintReason;
    qint32 trackCounter = 0;
    // Counts the changes that tainted the project, so a save can tell whether it saved the last.
    quint64 revision = 0;

    AudioTrackPtr addTrack(const QString &name, int channelCount);
    void insertTrack(const AudioTrackPtr &track);
    // Largest track length in frames.
    qint64 length() const;
    void markTainted(const QString &reason);
    void unTaint(const QString &reason);
    // A copy of the project whose tracks share their samples with this one (no sample is copied
    // until one side changes them): a save can write it on another thread.
    PeldProjectPtr snapshot() const;

private:
    PeldProject() = default;
    friend PeldProjectPtr createProject(int sampleRate);
};

PeldProjectPtr createProject(int sampleRate);

extern const QByteArray MAGIC;
extern const QString PROJECT_EXTENSION;
extern const QString projectFileFilter;
extern const QString openFileFilter;
