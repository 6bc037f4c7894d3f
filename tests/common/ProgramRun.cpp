/*
 * Sets up one isolated run of a program binary: a temporary working directory, an empty home
 * inside it and XDG folders in that home. The test's own QT_QPA_PLATFORM and DISPLAY are removed
 * so that start() alone picks offscreen or a given display. Standard error gathers in m_errors,
 * both from the readyRead signal and from errors(), and standard output is echoed to the test's
 * own. finishedCleanly() and kill() end the run, and resourceWarnings() filters the gathered
 * errors.
 */
#include "common/ProgramRun.h"

#include <QDir>
#include <QFile>

namespace vantor::test {

ProgramRun::ProgramRun()
    : m_environment(QProcessEnvironment::systemEnvironment())
{
    // With no temporary directory nothing is prepared, and start() refuses.
    if (!m_work.isValid())
        return;
    m_home = QDir(m_work.path()).filePath(QStringLiteral("home"));
    QDir().mkpath(m_home);
    // Removed so the test's own platform and display don't carry over into the program.
    m_environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    m_environment.remove(QStringLiteral("DISPLAY"));
    m_environment.insert(QStringLiteral("HOME"), m_home);
    m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home + QStringLiteral("/.config"));
    m_environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home + QStringLiteral("/.local/share"));
    m_environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_home + QStringLiteral("/.cache"));
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setReadChannel(QProcess::StandardError);
    QObject::connect(&m_process, &QProcess::readyReadStandardError,
                     [this] { m_errors += m_process.readAllStandardError(); });
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
        // Echoed, so the program's output shows with a failing test.
        const QByteArray out = m_process.readAllStandardOutput();
        fwrite(out.constData(), 1, size_t(out.size()), stdout);
    });
}

ProgramRun::~ProgramRun()
{
    kill();
}

QString ProgramRun::filePath(const QString &name) const
{
    return QDir(m_work.path()).filePath(name);
}

bool ProgramRun::writeIni(const QString &name, const QStringList &lines) const
{
    QFile file(filePath(name));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Lines {"a=1", "b=2"} give "[General]\na=1\nb=2\n".
    return file.write(("[General]\n" + lines.join(QLatin1Char('\n')) + "\n").toUtf8()) > 0;
}

bool ProgramRun::start(const QString &binary, const QStringList &arguments, const QString &display)
{
    if (!isValid())
        return false;
    // A copy, so changes to environment() made after start() don't affect the running program.
    QProcessEnvironment env = m_environment;
    if (display.isEmpty())
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    else
        env.insert(QStringLiteral("DISPLAY"), display);
    m_process.setProcessEnvironment(env);
    m_process.setWorkingDirectory(m_work.path());
    m_process.start(binary, arguments);
    return m_process.waitForStarted(20000);
}

bool ProgramRun::finishedCleanly(int timeoutMs)
{
    // A program still running after the timeout counts as not clean and is left running.
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(timeoutMs))
        return false;
    return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

void ProgramRun::kill()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

QByteArray ProgramRun::errors()
{
    m_errors += m_process.readAllStandardError();
    return m_errors;
}

QByteArray ProgramRun::resourceWarnings()
{
    QByteArray found;
    for (const QByteArray &line : errors().split('\n'))
        if (line.contains("Could not find") || line.contains("Cannot open") || line.contains("QFont"))
            found += line + '\n';
    return found;
}

} // namespace vantor::test
