// The Tags panel's filter test: a tag is shown when its name or its UDT
// instance contains the filter text, both compared lower-cased. The filter
// is not trimmed, so blanks count.
#pragma once

#include <QString>
#include <QStringView>

namespace hmi {

// True when every character of the text is ASCII.
bool is_ascii_text(QStringView text);

class TagFilterText {
public:
    explicit TagFilterText(const QString& filter);

    bool empty() const noexcept { return lowered_.isEmpty(); }
    const QString& lowered() const noexcept { return lowered_; }
    // True when the lower-cased text contains the lower-cased filter (always
    // for an empty filter). ASCII texts, nearly every tag name, are compared
    // in place without building the lower-cased copy.
    bool matches(QStringView text) const;
    // The same for a text already known to be ASCII or not.
    bool matches(QStringView text, bool text_is_ascii) const;
    // The same for a text lower-cased beforehand (QString::toLower).
    bool matches_lowered(QStringView lowered_text) const;

private:
    QString lowered_;
    bool ascii_ = true;
};

}  // namespace hmi
