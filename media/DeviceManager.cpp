/*
 * Keeps mutex-guarded copies of Qt's audio input and output lists, refreshed on Qt's change
 * signals and on a one-second poll, and emits change signals only when a list's description
 * fingerprint differs. Every list getter first runs initializeAudio, which does its work once and
 * only on the application thread. Lookups match a stored key first by hexadecimal device id, then
 * by a score built from vendor:product pairs and edit-distance similarity. The default getters ask
 * the sound server first.
 */
#include "media/DeviceManager.h"

#include "media/SoundServer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QMediaDevices>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <vector>

namespace media::devices {

DeviceManager::DeviceManager()
{
    // The discovery object and the refresh belong to the application thread.
    QCoreApplication *app = QCoreApplication::instance();
    // The singleton is built on whatever thread first asks, so it is moved here; the timer created
    // later with this parent then runs on the application thread too.
    if (app && thread() != app->thread())
        moveToThread(app->thread());
}

DeviceManager::~DeviceManager() = default;

DeviceManager *DeviceManager::instance()
{
    static DeviceManager manager;
    return &manager;
}

template <typename Device> QString DeviceManager::fingerprint(const QList<Device> &devices)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (const Device &device : devices)
        hash.addData(device.description().toUtf8());
    return QString::fromLatin1(hash.result().toHex());
}

// These are explicit instantiations for the two device types the caches hold, since the template
// body lives in this file.
template QString DeviceManager::fingerprint(const QList<QAudioDevice> &);
template QString DeviceManager::fingerprint(const QList<QCameraDevice> &);

void DeviceManager::initializeAudio()
{
    if (m_initialized.load() == 1)
        return;
    QCoreApplication *app = QCoreApplication::instance();
    // Returning before m_initialized is set lets a later call on the application thread still
    // initialise.
    if (!app || QThread::currentThread() != app->thread()) {
        qWarning("DeviceManager::initializeAudio called off the main thread before any main-thread "
                 "initialization — skipping (lookups see an empty device cache until the main "
                 "thread initializes)");
        return;
    }
    // A slot reached from the first refresh's signals may look devices up again.
    if (m_initializing)
        return;
    m_initializing = true;
    // The refresh before connecting fills both caches at once; the connections and the poll then
    // keep them current.
    if (!m_mediaDevices)
        m_mediaDevices = new QMediaDevices(this);
    onAudioInputsChanged();
    onAudioOutputsChanged();
    connect(m_mediaDevices, &QMediaDevices::audioInputsChanged, this,
            [this] { onAudioInputsChanged(); });
    connect(m_mediaDevices, &QMediaDevices::audioOutputsChanged, this,
            [this] { onAudioOutputsChanged(); });
    // Qt 6.4's PulseAudio backend updates its lists without emitting the change signals, so
    // the lists are also re-read once a second; unchanged lists emit nothing.
    if (!m_poll) {
        // Created only once and parented to this manager, so it lives on the application thread.
        m_poll = new QTimer(this);
        m_poll->setInterval(kPollIntervalMs);
        connect(m_poll, &QTimer::timeout, this, [this] {
            onAudioInputsChanged();
            onAudioOutputsChanged();
        });
        m_poll->start();
    }
    // Set only after the first refresh, so callers on other threads keep skipping until both
    // caches are filled.
    m_initialized.store(1);
    m_initializing = false;
}

QList<QAudioDevice> DeviceManager::audioInputs()
{
    initializeAudio();
    QMutexLocker lock(&m_inputsMutex);
    return m_inputs;
}

QList<QAudioDevice> DeviceManager::audioOutputs()
{
    initializeAudio();
    QMutexLocker lock(&m_outputsMutex);
    return m_outputs;
}

QAudioDevice DeviceManager::defaultAudioOutput()
{
    initializeAudio();
    // Qt 6.4 keeps the default it saw first when the server's default changes: ask the server.
    const QByteArray name = SoundServer::defaultSinkName();
    // The server's name is matched against Qt's live list rather than the cache, which the poll
    // may not have refreshed yet.
    if (!name.isEmpty()) {
        for (const QAudioDevice &listed : QMediaDevices::audioOutputs())
            if (listed.id() == name)
                return listed;
    }
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (!device.isNull())
        return device;
    // Last resort: the first cached output, copied under the lock, which is released before
    // returning; an empty list gives a null device.
    QMutexLocker lock(&m_outputsMutex);
    const QList<QAudioDevice> outputs = m_outputs;
    lock.unlock();
    return outputs.isEmpty() ? QAudioDevice() : outputs.first();
}

QAudioDevice DeviceManager::defaultAudioInput()
{
    initializeAudio();
    // Qt 6.4 names the first listed input its default: ask the server instead.
    const QByteArray name = SoundServer::defaultSourceName();
    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    if (!name.isEmpty()) {
        for (const QAudioDevice &device : inputs)
            if (device.id() == name)
                return device;
    }
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (!device.isNull())
        return device;
    // Unlike the output path, this fallback uses the live list read above, not the cache.
    return inputs.isEmpty() ? QAudioDevice() : inputs.first();
}

void DeviceManager::refreshAudio()
{
    initializeAudio();
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return;
    onAudioInputsChanged();
    onAudioOutputsChanged();
}

QAudioDevice DeviceManager::findAudioInput(const QString &key)
{
    const QList<QAudioDevice> devices = audioInputs();
    // Inputs always use the combined pair-then-similarity scoring.
    return findDevice(key, devices, MatchCombined);
}

QAudioDevice DeviceManager::findAudioOutput(const QString &key, int mode)
{
    const QList<QAudioDevice> devices = audioOutputs();
    return findDevice(key, devices, mode);
}

QAudioDevice DeviceManager::findDevice(const QString &key, const QList<QAudioDevice> &devices,
                                       int mode)
{
    // An empty key or an empty list gives a null device.
    if (devices.isEmpty() || key.isEmpty())
        return QAudioDevice();
    // toHex gives lower-case hex, so a key matches by id only when it is written in lower case.
    const QByteArray keyBytes = key.toLatin1();
    for (const QAudioDevice &device : devices) {
        if (device.id().toHex() == keyBytes)
            return device;
    }
    QStringList descriptions;
    descriptions.reserve(devices.size());
    for (const QAudioDevice &device : devices)
        descriptions.append(device.description());
    const DeviceMatch match = bestMatch(key, descriptions, 0.5, mode);
    if (match.found && match.index >= 0 && match.index < devices.size())
        return devices.at(match.index);
    return QAudioDevice();
}

DeviceMatch DeviceManager::bestMatch(const QString &key, const QStringList &candidates,
                                     double threshold, int mode)
{
    DeviceMatch result;
    if (key.isEmpty() || candidates.isEmpty())
        return result;
    const QString lowerKey = key.toLower();
    // Taken once from the key; empty when the key holds no vendor:product pair.
    const QString keyPair = extractVidPid(lowerKey);
    int bestIndex = -1;
    double bestScore = 0.0;
    for (int i = 0; i < candidates.size(); ++i) {
        const QString candidate = candidates.at(i).toLower();
        double score = 0.0;
        // Mode values outside the enum fall through to default, which is MatchCombined's scoring.
        switch (mode) {
        case MatchExact:
            score = lowerKey == candidate ? 1.0 : 0.0;
            break;
        case MatchSimilarity: {
            const double similarity = levenshteinSimilarity(lowerKey, candidate);
            score = similarity >= threshold ? similarity : 0.0;
            break;
        }
        case MatchVidPid:
            score = !keyPair.isEmpty() && extractVidPid(candidate) == keyPair ? 1.0 : 0.0;
            break;
        default: {
            const QString pair = extractVidPid(candidate);
            // Equal pairs score 1.0, which no similarity can reach after the 0.9 factor, so a pair
            // match always wins; without one, similarity 0.8 scores 0.72 and similarity 0.4 falls
            // under the threshold and scores 0.
            if (!keyPair.isEmpty() && !pair.isEmpty() && keyPair == pair) {
                score = 1.0;
            } else {
                const double similarity = levenshteinSimilarity(lowerKey, candidate);
                score = similarity >= threshold ? similarity * 0.9 : 0.0;
            }
            break;
        }
        }
        // Strictly greater, so on equal scores the earliest candidate wins.
        if (score > bestScore) {
            bestScore = score;
            bestIndex = i;
        }
    }
    if (bestIndex >= 0 && bestScore > 0.0) {
        result.index = bestIndex;
        result.score = bestScore;
        result.found = true;
    }
    return result;
}

QString DeviceManager::extractVidPid(const QString &text)
{
    // Static so each pattern compiles once; a parenthesised pair anywhere is tried before a text
    // that is only a pair.
    static const QRegularExpression inParentheses(
        QStringLiteral("\\(([0-9a-f]{4}:[0-9a-f]{4})\\)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression whole(QStringLiteral("^([0-9a-f]{4}:[0-9a-f]{4})$"),
                                          QRegularExpression::CaseInsensitiveOption);
    // Example: "Mic (1A2B:3C4D)" gives "1a2b:3c4d"; " 1a2b:3c4d " matches the whole-text pattern
    // after trimming; "Mic" gives an empty string.
    QRegularExpressionMatch match = inParentheses.match(text);
    if (match.hasMatch())
        return match.captured(1).toLower();
    match = whole.match(text.trimmed());
    if (match.hasMatch())
        return match.captured(1).toLower();
    return QString();
}

double DeviceManager::levenshteinSimilarity(const QString &a, const QString &b)
{
    if (a.isEmpty() && b.isEmpty())
        return 1.0;
    if (a.isEmpty() || b.isEmpty())
        return 0.0;
    // Two-row edit distance over UTF-16 code units: previous holds row i-1 and current holds row
    // i, and each cell is the cheapest of a delete, an insert or a substitution.
    const qsizetype n = b.size();
    std::vector<int> previous(size_t(n) + 1), current(size_t(n) + 1);
    for (qsizetype j = 0; j <= n; ++j)
        previous[size_t(j)] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        current[0] = int(i);
        for (qsizetype j = 1; j <= n; ++j) {
            const int cost = a.at(i - 1) == b.at(j - 1) ? 0 : 1;
            current[size_t(j)] = std::min({previous[size_t(j)] + 1, current[size_t(j - 1)] + 1,
                                           previous[size_t(j - 1)] + cost});
        }
        // After the swap previous holds the row just finished, so the final distance is read from
        // previous, not current.
        std::swap(previous, current);
    }
    const double distance = previous[size_t(n)];
    // Normalised by the longer length: "kitten" against "sitting" has distance 3, giving 1 - 3/7 ≈
    // 0.571.
    return 1.0 - distance / double(std::max(a.size(), b.size()));
}

void DeviceManager::onAudioInputsChanged()
{
    const QList<QAudioDevice> fresh = QMediaDevices::audioInputs();
    {
        QMutexLocker lock(&m_inputsMutex);
        const QString print = fingerprint(fresh);
        // An unchanged list returns before any signal, which keeps the one-second poll silent.
        if (print == m_inputsFingerprint)
            return;
        m_inputs = fresh;
        m_inputsFingerprint = print;
    }
    // The signals go out after the lock scope ends, so a directly connected slot can call
    // audioInputs without locking the mutex a second time.
    emit audioInputsChanged();
    emit devicesChanged();
}

void DeviceManager::onAudioOutputsChanged()
{
    const QList<QAudioDevice> fresh = QMediaDevices::audioOutputs();
    {
        QMutexLocker lock(&m_outputsMutex);
        const QString print = fingerprint(fresh);
        if (print == m_outputsFingerprint)
            return;
        m_outputs = fresh;
        m_outputsFingerprint = print;
    }
    emit audioOutputsChanged();
    emit devicesChanged();
}

void DeviceManager::onVideoInputsChanged()
{
    const QList<QCameraDevice> fresh = QMediaDevices::videoInputs();
    {
        QMutexLocker lock(&m_videoMutex);
        const QString print = fingerprint(fresh);
        if (print == m_videoFingerprint)
            return;
        m_videoInputs = fresh;
        m_videoFingerprint = print;
    }
    emit videoInputsChanged();
    emit devicesChanged();
}

} // namespace media::devices
