// SPDX-License-Identifier: MIT
#pragma once

// One enumerated Tamrix bridge. Created and deleted by the plug-in; the accessors are inline so
// that a host can read them without linking the plug-in.

#include <QObject>
#include <QString>

class USB : public QObject
{
    Q_OBJECT
public:
    USB(int index, quint16 vid, quint16 pid, const QString &serial, const QString &path);
    ~USB() override;

    // The device number the vendor library knows it by (valid until the next refresh).
    int index() const { return m_index; }
    quint16 vid() const { return m_vid; }
    quint16 pid() const { return m_pid; }
    QString serial() const { return m_serial; }
    QString path() const { return m_path; }

private:
    int m_index;
    quint16 m_vid;
    quint16 m_pid;
    QString m_serial;
    QString m_path;
};
