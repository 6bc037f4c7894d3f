#pragma once

#include "media/DeviceMatch.h"

#include <QAudioDevice>
#include <QCameraDevice>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <atomic>

class QMediaDevices;
class QTimer;

namespace media::devices {

// Process-wide cache of the host's audio inputs, audio outputs and video inputs, with change
// signals and lookup of a stored device key by identifier or by description similarity.
class DeviceManager : public QObject {
    Q_OBJECT
public:
    // How descriptions are scored against a key.
    enum MatchMode : int {
        MatchExact = 0,      // equal but for letter case
        MatchSimilarity = 1, // name similarity of at least 0.5
        MatchVidPid = 2,     // USB vendor:product pair only
        MatchCombined = 3,   // pair first, else similarity x 0.9
    };

    static constexpr int kPollIntervalMs = 1000;

    DeviceManager();
    ~DeviceManager() override;

    static DeviceManager *instance();

    // Fills the caches and connects Qt's change notifications; only on the application thread.
    void initializeAudio();
    bool isInitialized() const { return m_initialized.load() == 1; }

    QList<QAudioDevice> audioInputs();
    QList<QAudioDevice> audioOutputs();
    // The sound server's default sink as it is listed now; else Qt's default output, else the
    // first output.
    QAudioDevice defaultAudioOutput();
    // The sound server's default source as it is listed now; else Qt's default input, else the
    // first input. Asks the server each time (a short local round trip).
    QAudioDevice defaultAudioInput();
    // Re-reads both audio lists now instead of at the next poll; application thread only.
    void refreshAudio();
    QAudioDevice findAudioInput(const QString &key);
    QAudioDevice findAudioOutput(const QString &key, int mode = MatchCombined);

    // The output and input lists' locks (held only while a list is read or replaced).
    QMutex &outputsMutex() { return m_outputsMutex; }
    QMutex &inputsMutex() { return m_inputsMutex; }

    static QAudioDevice findDevice(const QString &key, const QList<QAudioDevice> &devices,
                                   int mode = MatchCombined);
    static DeviceMatch bestMatch(const QString &key, const QStringList &candidates,
                                 double threshold = 0.5, int mode = MatchCombined);
    static QString extractVidPid(const QString &text);
    static double levenshteinSimilarity(const QString &a, const QString &b);
    // SHA-1 of the descriptions in list order, lower-case hexadecimal.
    template <typename Device> static QString fingerprint(const QList<Device> &devices);

signals:
    void audioInputsChanged();
    void audioOutputsChanged();
    void videoInputsChanged();
    void devicesChanged();

public slots:
    void onAudioInputsChanged();
    void onAudioOutputsChanged();
    void onVideoInputsChanged();

private:
    QMediaDevices *m_mediaDevices = nullptr;
    QTimer *m_poll = nullptr;
    QMutex m_inputsMutex;
    QList<QAudioDevice> m_inputs;
    QString m_inputsFingerprint;
    QMutex m_outputsMutex;
    QList<QAudioDevice> m_outputs;
    QString m_outputsFingerprint;
    QMutex m_videoMutex;
    QList<QCameraDevice> m_videoInputs;
    QString m_videoFingerprint;
    std::atomic<int> m_initialized{0};
    bool m_initializing = false; // application thread only
};

} // namespace media::devices
