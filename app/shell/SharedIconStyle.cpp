// SPDX-License-Identifier: MIT
#include "SharedIconStyle.h"

#include <QGuiApplication>
#include <QStyleOption>

SharedIconStyle::SharedIconStyle(const QString &key) : QProxyStyle(key)
{
    setObjectName(baseStyle()->objectName());
}

QIcon SharedIconStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption *option,
                                    const QWidget *widget) const
{
    // These are pictures of a fixed name, one for each writing direction.
    switch (standardIcon) {
    case SP_ToolBarHorizontalExtensionButton:
    case SP_ToolBarVerticalExtensionButton:
    case SP_TitleBarNormalButton:
    case SP_TitleBarCloseButton:
    case SP_DockWidgetCloseButton:
        break;
    default:
        return QProxyStyle::standardIcon(standardIcon, option, widget);
    }
    const bool rightToLeft =
        option ? option->direction == Qt::RightToLeft : QGuiApplication::isRightToLeft();
    QIcon &cached = m_icons[int(standardIcon) * 2 + int(rightToLeft)];
    if (cached.isNull())
        cached = QProxyStyle::standardIcon(standardIcon, option, widget);
    return cached;
}
