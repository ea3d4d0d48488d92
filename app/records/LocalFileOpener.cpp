// SPDX-License-Identifier: MIT
#include "LocalFileOpener.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace {

// Opens a local file through one of three ways: a replacement handler if one is set, xdg-open on
// Linux if it is found, otherwise QDesktopServices. The handler lives in a function-local static
// that open() and setHandler() share.
LocalFileOpener::Handler &handler()
{
    static LocalFileOpener::Handler current;
    return current;
}

} // namespace

bool LocalFileOpener::open(const QString &fileName, const std::function<void()> &failedLater)
{
    const QUrl url = QUrl::fromLocalFile(QFileInfo(fileName).absoluteFilePath());
    if (handler())
        return handler()(url);
#ifdef Q_OS_LINUX
    // QDesktopServices starts xdg-open detached and takes its start for success; only its exit
    // status says whether a program took the file.
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!xdgOpen.isEmpty()) {
        auto *process = new QProcess;
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        // The process has no parent and outlives this call, so it deletes itself once it has
        // finished.
        QObject::connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished),
                         process, [process, failedLater](int code, QProcess::ExitStatus status) {
                             if ((status != QProcess::NormalExit || code != 0) && failedLater)
                                 failedLater();
                             process->deleteLater();
                         });
        // The path is passed as an argument of its own, without a shell, so blanks in it need no
        // quoting.
        process->start(xdgOpen, {url.toLocalFile()});
        if (process->waitForStarted())
            return true;
        // A process that never started emits no finished(), so the deleteLater() above would not
        // run.
        delete process;
        return false;
    }
#endif
    return QDesktopServices::openUrl(url);
}

void LocalFileOpener::setHandler(const Handler &replacement)
{
    handler() = replacement;
}
