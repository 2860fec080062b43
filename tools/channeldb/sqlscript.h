#pragma once

#include <QList>
#include <QString>

// One statement of an SQL script and the line it starts on, for error messages.
struct SqlStatement
{
    QString text;
    int line = 1;
};

// Splits an SQL script at the semicolons that end statements: those inside quoted strings,
// quoted identifiers and comments do not count. Comments are dropped; blank statements too.
QList<SqlStatement> splitSqlScript(const QString &script);
