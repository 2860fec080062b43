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
    // False for a message about the item as a whole, which keeps line and column 0 but points
    // at no line of the code: an editor marks only the lines of positioned messages.
    bool positioned = true;
    std::string message;
    // The expression library's token text, or the function's name, or empty.
    std::string detail;

    friend bool operator==(const UserCodeDiagnostic &, const UserCodeDiagnostic &) = default;
};

Q_DECLARE_METATYPE(UserCodeDiagnostic)
