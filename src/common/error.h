#pragma once

#include <QString>

#include <stdexcept>

// The one exception type of the program: it carries a message a person can act on.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message);

    QString message() const;
};
