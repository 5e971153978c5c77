/*
 * Builds the exception messages as UTF-8 text for what(); the missing engine's name is also kept
 * on its own, so callers can word their own message.
 */
#include "vision/vision_errors.h"

namespace hmi::vision {

MissingDependency::MissingDependency(const QString& engine)
    : std::runtime_error(QStringLiteral("%1 is not installed").arg(engine).toStdString()), engine_(engine)
{
}

EngineError::EngineError(const QString& message) : std::runtime_error(message.toStdString()) {}

InvalidColorText::InvalidColorText(const QString& text)
    : std::runtime_error(QStringLiteral("invalid colour text \"%1\": not a hexadecimal number").arg(text).toStdString())
{
}

}  // namespace hmi::vision
