// SPDX-License-Identifier: MIT
#pragma once

#include <QFunctionPointer>
#include <QString>

// The program's own modules, loaded at their first use so that the libraries they need are not
// loaded at every start. Finds `name` where the installation puts our libraries, then in the
// build tree's lib/ (as the program's RUNPATH has them, which dlopen does not take from the
// program), and resolves `symbol` in it. Null, after printing `warning`, when the module is
// not found.
QFunctionPointer resolvePrivateModule(const QString &name, const char *symbol, const char *warning);
