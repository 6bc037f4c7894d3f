#pragma once

// One start of a program's binary as a user starts it, for start-up tests: a fresh working
// directory (where the program keeps its <Name>.ini) with an empty home inside, XDG folders in
// that home, an X display or the offscreen platform, and the environment of the test (the test
// audio server included). Collects standard error; a run still going at destruction is killed.
// Used from the test's main thread.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace vantor::test {

class ProgramRun {
public:
    ProgramRun();
    ~ProgramRun();
    ProgramRun(const ProgramRun &) = delete;
    ProgramRun &operator=(const ProgramRun &) = delete;

    bool isValid() const { return m_work.isValid(); }
    QString workPath() const { return m_work.path(); }
    QString home() const { return m_home; }
    // A path in the working directory.
    QString filePath(const QString &name) const;

    // Writes "<name>" in the working directory with a [General] group of the given lines.
    bool writeIni(const QString &name, const QStringList &lines) const;

    // The environment the program starts with; change it before start().
    QProcessEnvironment &environment() { return m_environment; }

    // Starts the binary on the X display (":<n>"), or offscreen when display is empty.
    bool start(const QString &binary, const QStringList &arguments, const QString &display);
    // Waits for the end; true when the program ended by itself with exit code 0.
    bool finishedCleanly(int timeoutMs);
    // Kills the program if it still runs.
    void kill();

    QProcess &process() { return m_process; }
    // Standard error so far (standard output goes to the test's own).
    QByteArray errors();
    // The lines of standard error so far that tell of a resource or font the program could not
    // load ("Could not find", "Cannot open", any "QFont" message); each start-up test checks
    // that there are none.
    QByteArray resourceWarnings();

private:
    QTemporaryDir m_work;
    QString m_home;
    QProcessEnvironment m_environment;
    QProcess m_process;
    QByteArray m_errors;
};

} // namespace vantor::test
