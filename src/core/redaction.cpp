#include "core/redaction.h"

#include <QRegularExpression>

namespace hmi {

namespace {

bool is_scheme_char(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'+' ||
           u == u'-' || u == u'.';
}

bool is_letter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

// The user-info of every URL replaced by "***".
QString redact_user_info(QStringView text)
{
    QString out;
    qsizetype copied = 0;  // text before this index is in `out` (or dropped)
    qsizetype from = 0;
    for (;;) {
        const qsizetype sep = text.indexOf(u"://", from);
        if (sep < 0)
            break;
        from = sep + 3;
        // A scheme: a letter, then letters, digits, "+", "-" or ".".
        qsizetype start = sep;
        while (start > copied && is_scheme_char(text[start - 1]))
            --start;
        while (start < sep && !is_letter(text[start]))
            ++start;
        if (start == sep)
            continue;
        const qsizetype authority = sep + 3;
        qsizetype end = authority;
        while (end < text.size() && !text[end].isSpace())
            ++end;
        const qsizetype at = text.lastIndexOf(u'@', end - 1);
        if (at < authority)
            continue;
        if (at > authority) {
            out += text.mid(copied, authority - copied);
            out += u"***";
            copied = at;
        }
        from = at + 1;
    }
    if (copied == 0)
        return text.toString();
    out += text.mid(copied);
    return out;
}

bool may_hold_secret_key(QStringView text)
{
    for (const QStringView word : {QStringView(u"pass"), QStringView(u"pwd"), QStringView(u"secret"),
                                   QStringView(u"token"), QStringView(u"api_key")})
        if (text.contains(word, Qt::CaseInsensitive))
            return true;
    return false;
}

}  // namespace

QString redact_credentials(QStringView text)
{
    QString out = text.contains(u"://") ? redact_user_info(text) : text.toString();
    if (!may_hold_secret_key(out))
        return out;
    // A quoted key naming a secret, its colon, then a quoted value (escapes
    // of the repr and JSON forms honoured) or a bare one.
    static const QRegularExpression secret_value(
        QStringLiteral("(['\"])(\\w*pass(?:word|wd)\\w*|pwd|secret|token|api_key)\\1(\\s*:\\s*)"
                       "(?:'(?:[^'\\\\]|\\\\.)*'|\"(?:[^\"\\\\]|\\\\.)*\"|[^,}\\]\\s]+)"),
        QRegularExpression::CaseInsensitiveOption);
    out.replace(secret_value, QStringLiteral("\\1\\2\\1\\3'***'"));
    return out;
}

}  // namespace hmi
