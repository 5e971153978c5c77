/*
 * Turns the nodes of a ladder rung into the short texts shown for them, and breaks such texts into
 * lines. The label functions choose a format by the node's type and give "?" for one they do not
 * handle, so an unexpected node still shows something. label_chars_per_line turns a pixel width
 * into the character count that wrap_label_lines takes. All of them work from their arguments
 * alone and keep no state.
 */
#include "logic/ladder/element_labels.h"

#include "core/record.h"
#include "logic/ladder/rung_model.h"
#include "logic/stdlib/motion.h"

#include <algorithm>
#include <string>
#include <vector>

namespace hmi::logic::ladder {

using namespace Qt::Literals::StringLiterals;

namespace {

QString or_else(const QString& text, const QString& alternative)
{
    return text.isEmpty() ? alternative : text;
}

// The first `n` code points of `text` (a surrogate pair is one character).
QString first_code_points(const QString& text, qsizetype n)
{
    // The index counts UTF-16 units while the limit counts characters, so one emoji may advance it
    // by 2. An unpaired surrogate counts as one character.
    qsizetype i = 0;
    for (qsizetype taken = 0; i < text.size() && taken < n; ++taken)
        i += (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2 : 1;
    return text.left(i);
}

}  // namespace

QString leaf_label_text(const Value& node)
{
    const QString type = node_type(node);
    if (type == u"contact")
        return or_else(shown_key(node, u"tag"), u"(no tag)"_s);
    // An instance T1 with no field stored reads "T1.Q".
    if (type == u"fb_bit")
        return shown_key(node, u"instance") + u'.' + shown_key(node, u"field", u"Q"_s);
    if (type == u"compare")
        return shown_key(node, u"tag1") + u' ' + shown_key(node, u"opr", u"="_s) + u' ' + shown_key(node, u"tag2");
    if (type == u"raw")
        return or_else(shown_key(node, u"text"), u"(empty)"_s);
    return u"?"_s;
}

QString coil_label_text(const Value& out)
{
    return or_else(shown_key(out, u"tag"), u"(no tag)"_s);
}

QString output_label(const Value& out)
{
    const QString type = node_type(out);
    const QString sep = u"  "_s;
    if (type == u"timer") {
        // The preset is stored in milliseconds and shown in seconds. %g drops trailing zeros, so
        // 1500 reads "1.5s" and 5000 reads "5s"; it keeps six significant digits, so very long
        // times are rounded.
        const double seconds = num(out, u"preset_ms", 0.0) / 1000.0;
        return shown_key(out, u"fb_type", u"TON"_s) + sep + shown_key(out, u"instance") + sep + u"PT="_s +
               QString::asprintf("%g", seconds) + u's';
    }
    if (type == u"counter") {
        QString s = shown_key(out, u"fb_type", u"CTU"_s) + sep + shown_key(out, u"instance") + sep + u"PV="_s +
                    shown_key(out, u"preset", u"0"_s);
        // The accumulator is optional, and its part is left out entirely when no tag is set.
        const QString acc = shown_key(out, u"acc_tag");
        if (!acc.isEmpty())
            s += u"  ACC="_s + acc;
        return s;
    }
    if (type == u"motion") {
        // The default stands only for a missing type, as the generator reads it.
        const QString fb = shown_key(out, u"fb_type", u"MC_Power"_s);
        QString s = fb + sep + shown_key(out, u"instance") + sep + u"Axis="_s +
                    shown_key(out, u"axis_name");
        // Position moves show target and velocity, MC_MoveVelocity shows the velocity alone, and
        // other blocks end after the axis.
        if (stdlib::motion_takes_position(fb))
            s += u"  Pos="_s + shown_key(out, u"position") + u"  Vel="_s + shown_key(out, u"velocity");
        else if (fb == u"MC_MoveVelocity")
            s += u"  Vel="_s + shown_key(out, u"velocity");
        return s;
    }
    if (type == u"raw_st") {
        // Trimmed before the cut, so that leading blanks do not use up the 40 characters; a text
        // of blanks alone reads "(empty)".
        const QString text = first_code_points(shown_key(out, u"text").trimmed(), 40);
        return u"ST: "_s + or_else(text, u"(empty)"_s);
    }
    return u"?"_s;
}

int label_chars_per_line(int char_w, int width_px)
{
    // A character width below 1 counts as 1, which avoids dividing by zero. 100 pixels at 7 each
    // give 14 characters; 10 pixels would give 1 and are raised to 3.
    return std::max(3, width_px / std::max(1, char_w));
}

// Fills lines greedily and splits a word only when it is longer than a whole line. At width 4, "ab
// cdefgh" becomes "ab c", "defg" and "h".
QString wrap_label_lines(const QString& text, int per_line)
{
    if (text.isEmpty())
        return text;
    // At least 1, because with a width of 0 the loop below would take nothing from the chunks and
    // never end.
    const std::size_t width = static_cast<std::size_t>(std::max(1, per_line));
    // Tabs to the next multiple of 8 (the column restarts after a line
    // break), then every white-space character to one space.
    std::u32string expanded;
    std::size_t column = 0;
    // Works on whole code points, so neither the counting nor a split can part a surrogate pair.
    for (const char32_t c : text.toUcs4()) {
        if (c == U'\t') {
            // At column 5 a tab becomes 3 spaces, at column 8 a full 8.
            const std::size_t n = 8 - column % 8;
            expanded.append(n, U' ');
            column += n;
            continue;
        }
        const bool blank = c == U' ' || c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f';
        expanded.push_back(blank ? U' ' : c);
        column = (c == U'\n' || c == U'\r') ? 0 : column + 1;
    }
    // Alternating runs of spaces and of other characters; a hyphen is no
    // break point.
    std::vector<std::u32string> chunks;
    for (std::size_t i = 0; i < expanded.size();) {
        const bool space = expanded[i] == U' ';
        std::size_t j = i;
        while (j < expanded.size() && (expanded[j] == U' ') == space)
            ++j;
        chunks.push_back(expanded.substr(i, j - i));
        i = j;
    }
    // A run holds either spaces or other characters, never both, so its first character decides.
    const auto is_space = [](const std::u32string& s) { return !s.empty() && s.front() == U' '; };
    std::reverse(chunks.begin(), chunks.end());  // next chunk at the back
    std::vector<std::u32string> lines;
    while (!chunks.empty()) {
        std::vector<std::u32string> line;
        std::size_t len = 0;
        // Blanks at a break are dropped, but those that open the whole text stay on the first
        // line.
        if (!lines.empty() && is_space(chunks.back()))
            chunks.pop_back();
        while (!chunks.empty() && len + chunks.back().size() <= width) {
            len += chunks.back().size();
            line.push_back(std::move(chunks.back()));
            chunks.pop_back();
        }
        // A chunk that did not fit but is no longer than a line is left whole for the next one.
        if (!chunks.empty() && chunks.back().size() > width) {
            // A word longer than a whole line fills what room is left.
            const std::size_t room = width - len;
            if (room > 0) {
                line.push_back(chunks.back().substr(0, room));
                chunks.back().erase(0, room);
            }
        }
        // Runs alternate, so removing one chunk clears all trailing blanks.
        if (!line.empty() && is_space(line.back()))
            line.pop_back();
        std::u32string joined;
        for (const auto& part : line)
            joined += part;
        // A line left empty after trimming is not stored, so the result has no blank lines.
        if (!joined.empty())
            lines.push_back(std::move(joined));
    }
    // A text of blanks alone yields no lines and is returned unchanged.
    if (lines.empty())
        return text;
    QString out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i)
            out += u'\n';
        out += QString::fromUcs4(lines[i].data(), static_cast<qsizetype>(lines[i].size()));
    }
    return out;
}

}  // namespace hmi::logic::ladder
