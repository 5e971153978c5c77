#include "widgets/base/font_fit.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QScreen>

#include <algorithm>

namespace hmi::widgets {

namespace {

struct Key {
    FontFitRequest r;
    friend bool operator==(const Key& a, const Key& b)
    {
        return a.r.text == b.r.text && a.r.family == b.r.family && a.r.bold == b.r.bold &&
               a.r.italic == b.r.italic && a.r.min_size == b.r.min_size && a.r.max_size == b.r.max_size &&
               a.r.avail_w == b.r.avail_w && a.r.avail_h == b.r.avail_h && a.r.layout == b.r.layout;
    }
    friend size_t qHash(const Key& k, size_t seed = 0)
    {
        return qHashMulti(seed, k.r.text, k.r.family, k.r.bold, k.r.italic, k.r.min_size, k.r.max_size, k.r.avail_w,
                          k.r.avail_h, int(k.r.layout));
    }
};

// Far more than the distinct texts and sizes of any set of screens; a table
// that grows past it (values of ever new lengths and sizes) starts over.
constexpr qsizetype kMaxEntries = 4096;

// The answers, and what they were measured under (the default font as text:
// the table is a static and outlives the application, a QFont must not).
struct Table {
    QHash<Key, int> answers;
    QString default_font;
    qreal dpi = 0.0;
    QPointer<QGuiApplication> watched;
};

Table& table()
{
    static Table t;
    return t;
}

qreal font_dpi()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInchY() : 0.0;
}

// Everything of the application's default font that the candidate fonts
// take from it (the text form leaves out hinting and kerning).
QString default_font_key()
{
    const QFont font;
    return font.toString() + u'|' + QString::number(int(font.hintingPreference())) + u'|' +
           QString::number(int(font.kerning()));
}

// Drops the answers when what they were measured under has changed.
void check_context(Table& t)
{
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()); app && t.watched != app) {
        t.watched = app;
        t.answers.clear();
        QObject::connect(app, &QGuiApplication::fontDatabaseChanged, app, [] { table().answers.clear(); });
    }
    const QString default_font = default_font_key();
    const qreal dpi = font_dpi();
    if (default_font != t.default_font || dpi != t.dpi) {
        t.answers.clear();
        t.default_font = default_font;
        t.dpi = dpi;
    }
}

QFont candidate_font(const FontFitRequest& r, int size)
{
    QFont font;
    font.setFamily(r.family);
    font.setPointSize(std::max(1, size));
    font.setBold(r.bold);
    font.setItalic(r.italic);
    return font;
}

bool fits(const FontFitRequest& r, int size)
{
    const QFontMetrics fm(candidate_font(r, size));
    if (r.layout == FitLayout::SingleLine)
        return fm.horizontalAdvance(r.text) <= r.avail_w && fm.height() <= r.avail_h;
    return fm.boundingRect(QRect(0, 0, r.avail_w, 10000), Qt::TextWordWrap, r.text).height() <= r.avail_h;
}

int search(const FontFitRequest& r)
{
    int best = r.min_size;
    for (int candidate = r.min_size; candidate <= r.max_size; ++candidate) {
        if (!fits(r, candidate))
            break;
        best = candidate;
    }
    return best;
}

}  // namespace

int fitted_font_size(const FontFitRequest& request)
{
    Table& t = table();
    check_context(t);
    Key key{request};
    if (const auto it = t.answers.constFind(key); it != t.answers.constEnd())
        return it.value();
    const int answer = search(request);
    if (t.answers.size() >= kMaxEntries)
        t.answers.clear();
    t.answers.insert(std::move(key), answer);
    return answer;
}

}  // namespace hmi::widgets
