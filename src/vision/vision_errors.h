// The failures of the vision routines that are our own. OpenCV's own errors
// (an empty frame given to a colour conversion, channel counts that do not
// agree) reach the caller as they are, as std::exception.
#pragma once

#include <QString>

#include <stdexcept>

namespace hmi::vision {

// The routine needs an engine that this build does not hold. The caller tells
// it apart from every other failure and shows the engine's name.
class MissingDependency : public std::runtime_error {
public:
    explicit MissingDependency(const QString& engine);
    // "OpenCV", "Tesseract" or "ZBar".
    const QString& engine() const { return engine_; }

private:
    QString engine_;
};

// The engine is there but failed; the message is the engine's, or ours when it
// gives none.
class EngineError : public std::runtime_error {
public:
    explicit EngineError(const QString& message);
};

// A colour text of six characters that are not all hexadecimal digits.
class InvalidColorText : public std::runtime_error {
public:
    explicit InvalidColorText(const QString& text);
};

}  // namespace hmi::vision
