// SPDX-License-Identifier: MIT
#include "SharedIconStyle.h"

#include "ResourceIcon.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QStyleOption>

#include <cstring>

namespace {

// The tool bar's extension arrow from the pictures the base style makes it of, read as the PNG
// files they are. The base style adds each with QIcon::addFile, which asks every installed image
// plug-in about the file first: every tool bar asks for the arrow when it is made, so that would
// load them all at start. Fusion takes the arrow from the common style; null where this Qt has
// other pictures.
QIcon extensionArrow(bool vertical, bool rightToLeft)
{
    const QString name = QStringLiteral(":/qt-project.org/styles/commonstyle/images/toolbar-ext-") +
                         (vertical      ? QStringLiteral("v-%1.png")
                          : rightToLeft ? QStringLiteral("h-rtl-%1.png")
                                        : QStringLiteral("h-%1.png"));
    static const int verticalSizes[] = {5, 10, 20};
    static const int horizontalSizes[] = {8, 16, 32};
    QIcon icon;
    for (const int size : vertical ? verticalSizes : horizontalSizes) {
        const QImage image = readResourceImage(name.arg(size));
        if (image.isNull())
            return QIcon();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

} // namespace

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
    if (cached.isNull() &&
        (standardIcon == SP_ToolBarHorizontalExtensionButton ||
         standardIcon == SP_ToolBarVerticalExtensionButton) &&
        std::strcmp(baseStyle()->metaObject()->className(), "QFusionStyle") == 0)
        cached = extensionArrow(standardIcon == SP_ToolBarVerticalExtensionButton, rightToLeft);
    if (cached.isNull())
        cached = QProxyStyle::standardIcon(standardIcon, option, widget);
    return cached;
}
