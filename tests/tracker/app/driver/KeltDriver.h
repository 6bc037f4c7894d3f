#pragma once

// The steps the start-up test's plugin takes inside the kelt program (see KeltDriverPlugin).
// Main thread only: it starts from the program's event loop and runs its waits nested in it.

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QSettings>
#include <QString>

class QWidget;

class KeltDriver : public QObject {
    Q_OBJECT
public:
    explicit KeltDriver(const QString &folder);

private:
    void run();
    bool runFirstStart(QWidget *window);
    bool runPlaySong(QWidget *window);
    // Closes the main window as the window manager would; answers a question with the given
    // mnemonic, or records any question as unexpected when `answer` is 0.
    bool closeWindow(QWidget *window, int answer);
    void screenshot(const QString &path);
    void report(const QString &key, const QString &value);
    bool fail(const QString &what);

    QString folder;
    QSettings steps;
    QFile out;
    QElapsedTimer clock;
};
