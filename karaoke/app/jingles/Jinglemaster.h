#pragma once

#include <QList>
#include <QObject>
#include <QString>

class JingleAudioBackend;
class QPropertyAnimation;

// The game's front to its jingles: fades the looping menu tune in and out, plays the "select"
// jingle and moves the jingle output to another device. While disabled it stays silent.
// Main thread only.
class Jinglemaster : public QObject {
    Q_OBJECT
public:
    explicit Jinglemaster(QObject *parent = nullptr, bool enabled = false,
                          const QString &anthemPath = QStringLiteral(":/audio/anthem.raw"),
                          const QString &selectPath = QStringLiteral(":/audio/select.raw"));
    ~Jinglemaster() override;

    // Fades the menu tune to half scale (on) or to silence (off) over one second.
    void setMenuMusic(bool on);
    void playSelect();
    // Plays a loaded sample once, through the same gate as playSelect().
    void playOnce(const QString &name);
    // Opens or closes the gate of the fades and jingles; closing silences the menu tune.
    void setEnabled(bool on);
    bool isEnabled() const { return enabled; }

    QPropertyAnimation *animation = nullptr;
    JingleAudioBackend *backend = nullptr;

signals:
    void audioBuffer(QList<float> samples);
    // Pitch in Hz and amplitude of the assist tone.
    void assistNoteChanged(float pitch, float volume);
    // Where the jingles, the menu music and the assist tone play, when not on the chosen output:
    // a level of toast::NoticeLevel and a text; an empty text once they play as chosen.
    void outputNotice(int level, QString text);

public slots:
    // Moves the output to the device of that name (best match), else the system's default
    // output, which stands in until the named one is listed again.
    void onOutputChanged(const QString &name);

private:
    bool enabled = false;
};
