#pragma once
// Failures of the core are thrown as exceptions derived from CoreError. Expected outcomes (a value that
// does not parse, a copy that is skipped) are values instead: optionals or variants.
// description() is the text a caller may show; what() is the same text in UTF-8.
#include <QByteArray>
#include <QString>
#include <exception>
#include <utility>

class CoreError : public std::exception {
public:
    explicit CoreError(QString description)
        : m_description(std::move(description)), m_what(m_description.toUtf8()) {}
    QString description() const { return m_description; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_description;
    QByteArray m_what;
};

// The cryptography's own failures: a sealed value that is too short or does not authenticate, or a
// failure inside the cryptographic library.
class CryptoError : public CoreError {
public:
    using CoreError::CoreError;
};

// The property-list and JSON coders' failures: data that does not decode to the expected shape, or a
// value that cannot be encoded.
class CoderError : public CoreError {
public:
    using CoreError::CoreError;
};

// The file system's failures (creating folders, moving files aside).
class FileSystemError : public CoreError {
public:
    using CoreError::CoreError;
};
