// SPDX-License-Identifier: MIT
#pragma once

// Not compiled. The program loads no translation of Qt's own, so the texts of the standard
// buttons on its message boxes and dialogs are listed here for lupdate and translated in
// OTHER.ts with the rest.
#include <QtGlobal>

static const char *const standardButtonTexts[] = {
    QT_TRANSLATE_NOOP("QPlatformTheme", "OK"),
    QT_TRANSLATE_NOOP("QPlatformTheme", "Cancel"),
    QT_TRANSLATE_NOOP("QPlatformTheme", "&Yes"),
    QT_TRANSLATE_NOOP("QPlatformTheme", "&No"),
};
