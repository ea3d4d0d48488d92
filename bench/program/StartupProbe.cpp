// SPDX-License-Identifier: MIT
// A generic Qt plug-in for the start-up benchmark. Loaded into any Qt widgets program through
// QT_QPA_GENERIC_PLUGINS=startupprobe, it waits for the first top-level widget to be painted,
// lets that paint reach the screen, writes the CLOCK_MONOTONIC time to the descriptor named
// by METERDESK_PROBE_FD and ends the process at once. The program itself is not changed.

#include <QApplication>
#include <QEvent>
#include <QGenericPlugin>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {

class PaintWatcher : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_seen && event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget *>(watched)->isWindow()) {
            m_seen = true;
            // Runs once the whole window, children included, has been painted and flushed.
            QTimer::singleShot(0, [] { report(); });
        }
        return false;
    }

private:
    static void report()
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const char *fdText = std::getenv("METERDESK_PROBE_FD");
        const int fd = fdText ? std::atoi(fdText) : 1;
        char line[64];
        const int n =
            std::snprintf(line, sizeof line, "%lld.%09ld\n", (long long)now.tv_sec, now.tv_nsec);
        if (write(fd, line, size_t(n)) != n)
            _exit(3);
        // Shutting down is not part of the start-up.
        _exit(0);
    }

    bool m_seen = false;
};

} // namespace

class StartupProbePlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "StartupProbe.json")
public:
    QObject *create(const QString &, const QString &) override
    {
        // Loaded while the application object is being built, before any window exists.
        auto *watcher = new PaintWatcher;
        if (QCoreApplication *app = QCoreApplication::instance())
            app->installEventFilter(watcher);
        return watcher;
    }
};

#include "StartupProbe.moc"
