#pragma once

#include <QColor>
#include <QString>
#include <array>

// Process-wide constants, created before main and never changed.
extern const QString organizationName;
extern const QString organizationDomain;
extern const QString applicationBaseName;
extern const std::array<QString, 5> windowIconKindNames;
extern const QColor accentColor;
extern const std::array<QString, 12> noteNameTable;
