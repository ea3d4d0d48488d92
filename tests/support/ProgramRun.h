// SPDX-License-Identifier: MIT
#pragma once

// Runs a built program to its end, as a user's shell would, and keeps what it said.

#include <QProcess>
#include <QString>
#include <QStringList>

struct ProgramRun
{
    int status = -2; // the exit code; -1 for a crash, -2 when it did not finish
    QString out;     // standard output
    QString errors;  // standard error, or "did not finish"

    // Killed after `timeoutMs`.
    static ProgramRun of(const QString &program, const QStringList &args,
                         const QProcessEnvironment &env, int timeoutMs)
    {
        ProgramRun run;
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(program, args);
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished();
            run.errors = QStringLiteral("did not finish");
            return run;
        }
        run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.errors = QString::fromUtf8(process.readAllStandardError());
        return run;
    }
};
