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

// Where the scheme before the "://" at `sep` begins, not before `floor`: a
// letter, then letters, digits, "+", "-" or "."; `sep` when there is none.
qsizetype scheme_start(QStringView text, qsizetype sep, qsizetype floor)
{
    qsizetype start = sep;
    while (start > floor && is_scheme_char(text[start - 1]))
        --start;
    while (start < sep && !is_letter(text[start]))
        ++start;
    return start;
}

// Where the first URL ("scheme://") after `from` and before `end` begins;
// -1 when none does.
qsizetype next_url_start(QStringView text, qsizetype from, qsizetype end)
{
    for (qsizetype sep = text.indexOf(u"://", from); sep >= 0 && sep < end; sep = text.indexOf(u"://", sep + 3)) {
        const qsizetype start = scheme_start(text, sep, from);
        if (start < sep)
            return start;
    }
    return -1;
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
        if (scheme_start(text, sep, copied) == sep)
            continue;
        const qsizetype authority = sep + 3;
        qsizetype end = authority;
        while (end < text.size() && !text[end].isSpace())
            ++end;
        // A URL written straight after this one ends it: its user-info is
        // its own. When no "@" comes before it, the "://" may be part of a
        // password, and the user-info runs on to the white space as before.
        const qsizetype next = next_url_start(text, authority, end);
        qsizetype at = next > authority ? text.lastIndexOf(u'@', next - 1) : -1;
        if (at < authority)
            at = text.lastIndexOf(u'@', end - 1);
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
        QStringLiteral("(['\"])(\\w*pass(?:word|wd|phrase)\\w*|(?:\\w*_)?pass|pwd|secret|token|api_key)\\1(\\s*:\\s*)"
                       "(?:'(?:[^'\\\\]|\\\\.)*'|\"(?:[^\"\\\\]|\\\\.)*\"|[^,}\\]\\s]+)"),
        QRegularExpression::CaseInsensitiveOption);
    out.replace(secret_value, QStringLiteral("\\1\\2\\1\\3'***'"));
    // A connection string's password ("UID=u;PWD=secret;..."): a braced value
    // runs to the "}" before a ";" or the end, a bare one to the next ";" or
    // the line's end.
    static const QRegularExpression secret_setting(
        QStringLiteral("(?<!\\w)(\\w*pass(?:word|wd|phrase)\\w*|(?:\\w*_)?pass|pwd)(\\s*=\\s*)"
                       "(?:\\{(?:[^}]|\\}(?!;|$))*\\}?|[^;\\r\\n]*)"),
        QRegularExpression::CaseInsensitiveOption);
    out.replace(secret_setting, QStringLiteral("\\1\\2***"));
    return out;
}

}  // namespace hmi
