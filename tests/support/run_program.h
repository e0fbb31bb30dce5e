// The program run as a script runs it: a process of its own, without a display and without
// a platform chosen for it, with its settings in a folder of the test's.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct ProgramRun {
    bool finished = false;
    int status = -1;
    QByteArray out, err;
};

// `extra_env` holds NAME=value pairs set on top.
inline ProgramRun run_program(const QString &exe, const QStringList &args, const QString &work_dir,
                              const QString &config_home, const QStringList &extra_env = {},
                              int timeout_ms = 60000)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *var : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QUORVEL_PROGRAM_DIR"})
        env.remove(QString::fromLatin1(var));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config_home);
    for (const QString &pair : extra_env)
        env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(work_dir);
    p.start(exe, args);
    ProgramRun r;
    if (!p.waitForStarted(10000))
        return r;
    r.finished = p.waitForFinished(timeout_ms) && p.exitStatus() == QProcess::NormalExit;
    if (!r.finished)
        p.kill();
    p.waitForFinished(1000);
    r.status = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}
