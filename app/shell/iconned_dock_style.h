// SPDX-License-Identifier: MIT
#pragma once

#include <QHash>
#include <QIcon>
#include <QProxyStyle>

// Draws an icon at the left of a dock widget's title bar and shifts the title text past it.
class iconned_dock_style : public QProxyStyle
{
    Q_OBJECT
public:
    // Takes ownership of `style`; pass a style of the dock's own, not a shared one.
    iconned_dock_style(const QIcon &icon, QStyle *style = nullptr);

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;

private:
    QIcon icon;
    mutable QHash<int, QIcon> titleButtonIcons;
};
