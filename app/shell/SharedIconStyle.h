// SPDX-License-Identifier: MIT
#pragma once

#include <QHash>
#include <QIcon>
#include <QProxyStyle>

// The application's style as its kind would be, but keeping the standard icons that every tool
// bar, dock and the menu bar ask for when they are made (the extension arrow, a dock's float and
// close buttons): the base style decodes their pictures anew for each, a good part of the
// start-up. The extension arrow is read without the image plug-ins.
class SharedIconStyle : public QProxyStyle
{
    Q_OBJECT
public:
    // A new style of the kind named by `key` ("Fusion"); the name stays its object name, so
    // that QStyleFactory makes the same kind from it.
    explicit SharedIconStyle(const QString &key);

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;

private:
    mutable QHash<int, QIcon> m_icons;
};
