// SPDX-License-Identifier: MIT
// The module that DesktopBus::load loads: the session bus's services for the window.
#include "DesktopBus.h"
#include "DesktopNotifier.h"
#include "SleepInhibitor.h"

namespace {

class SessionBus : public DesktopBus
{
public:
    void setSleepInhibited(bool on, const QString &reason) override
    {
        m_inhibitor.setInhibited(on, reason);
    }
    void notify(const QString &summary, const QString &body) override
    {
        // Made at the first notice: it takes the session bus the environment names then.
        if (!m_notifier)
            m_notifier = std::make_unique<DesktopNotifier>();
        m_notifier->notify(summary, body);
    }

private:
    SleepInhibitor m_inhibitor;
    std::unique_ptr<DesktopNotifier> m_notifier;
};

} // namespace

extern "C" Q_DECL_EXPORT DesktopBus *meterdeskDesktopBus()
{
    return new SessionBus;
}
