// SPDX-License-Identifier: MIT
#pragma once

#include <QApplication>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

// Hands every modal window that comes up to the handler, once, which must close it. Polls the
// event loop that the window under test runs.
class ModalDriver : public QObject
{
public:
    explicit ModalDriver(std::function<void(QWidget *)> handler) : m_handler(std::move(handler))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || m_seen.contains(modal))
                return;
            m_seen.append(modal);
            m_handler(modal);
        });
        m_timer.start(5);
    }

private:
    std::function<void(QWidget *)> m_handler;
    QTimer m_timer;
    QList<QPointer<QWidget>> m_seen;
};
