// SPDX-License-Identifier: MIT
#include "iconned_dock_style.h"

#include <QPainter>
#include <QStyleOptionDockWidget>

iconned_dock_style::iconned_dock_style(const QIcon &icon, QStyle *style)
    : QProxyStyle(style), icon(icon)
{}

void iconned_dock_style::drawControl(ControlElement element, const QStyleOption *option,
                                     QPainter *painter, const QWidget *widget) const
{
    // A null option goes to the base style too, since the code below dereferences it.
    if (element != CE_DockWidgetTitle || !option) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }

    // One width serves for both the icon and the shift of the title, so the two must change
    // together.
    const int w = pixelMetric(PM_ToolBarIconSize) - 2;
    painter->drawPixmap(0, 0, icon.pixmap(w, w, QIcon::Normal, QIcon::Off));

    if (const auto *dockOption = qstyleoption_cast<const QStyleOptionDockWidget *>(option)) {
        // The caller's option is const, so a copy is changed. Copying the full dock widget type
        // keeps the title and button flags for the base style. setLeft() leaves the right edge in
        // place: with w = 22, a rect at 0 of width 200 becomes one at 22 of width 178.
        QStyleOptionDockWidget shifted(*dockOption);
        shifted.rect.setLeft(shifted.rect.left() + w);
        QProxyStyle::drawControl(element, &shifted, painter, widget);
    } else {
        QStyleOption shifted(*option);
        shifted.rect.setLeft(shifted.rect.left() + w);
        QProxyStyle::drawControl(element, &shifted, painter, widget);
    }
}

QIcon iconned_dock_style::standardIcon(StandardPixmap standardIcon, const QStyleOption *option,
                                       const QWidget *widget) const
{
    // The dock asks for its title buttons' icons at every layout and paint, and the base style
    // makes them anew each time.
    if (standardIcon != SP_TitleBarNormalButton && standardIcon != SP_TitleBarCloseButton &&
        standardIcon != SP_DockWidgetCloseButton)
        return QProxyStyle::standardIcon(standardIcon, option, widget);
    // The first request for a key inserts a null icon, which marks it as not fetched yet. The key
    // is the pixmap alone, so the option and widget of that first call settle the icon for later
    // ones.
    QIcon &cached = titleButtonIcons[standardIcon];
    if (cached.isNull())
        cached = QProxyStyle::standardIcon(standardIcon, option, widget);
    return cached;
}
