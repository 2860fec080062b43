#pragma once

#include <QMetaType>

#include <string>

// One message of the math-channel compiler, or of an evaluation, about a formula or a user
// function.
struct UserCodeDiagnostic
{
    enum Kind { Error = 1, Warning = 2 };
    enum Category { Formula = 1, Function = 2 };

    int kind = Error;
    int category = Formula;
    // The formula's or function's name.
    std::string owner;
    // 0-based line and column (in characters) of the position in the owner's code; -1 where the
    // message concerns no position.
    int line = 0;
    int column = 0;
    std::string message;
    // The expression library's token text, or the function's name, or empty.
    std::string detail;

    friend bool operator==(const UserCodeDiagnostic &, const UserCodeDiagnostic &) = default;
};

Q_DECLARE_METATYPE(UserCodeDiagnostic)
