#pragma once

#include <QDebug>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QVariant>

// Runs JavaScript in the QML of `root`, where the window's own ids are known; an error is
// printed as a warning and gives an invalid value.
inline QVariant runInWindowQml(QObject *root, const QString &script)
{
    QQmlExpression expression(QQmlEngine::contextForObject(root), root, script);
    const QVariant result = expression.evaluate();
    if (expression.hasError())
        qWarning() << expression.error().toString();
    return result;
}
