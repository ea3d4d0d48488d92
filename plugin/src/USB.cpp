// SPDX-License-Identifier: MIT
#include "USB.h"

// Stores the index, IDs, serial number and path handed to the constructor.
USB::USB(int index, quint16 vid, quint16 pid, const QString &serial, const QString &path)
    : m_index(index), m_vid(vid), m_pid(pid), m_serial(serial), m_path(path)
{}

USB::~USB() = default;
