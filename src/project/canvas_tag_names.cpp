#include "project/canvas_tag_names.h"

#include <QSet>

namespace hmi {

const std::array<QStringView, 25> WIDGET_TAG_FIELDS{
    u"tag_name",         u"color_tag",           u"message_tag",         u"x_tag_name",
    u"y_tag_name",       u"y2_tag_name",         u"bg_color_tag",        u"visibility_tag",
    u"write_tag_name",   u"tag_forward",         u"tag_reverse",         u"text_tag_name",
    u"color_coverage_tag", u"color_match_tag",   u"color_name_tag",      u"count_tag",
    u"distance_tag",     u"teach_active_program_name_tag", u"ocr_text_tag", u"ocr_match_tag",
    u"barcode_data_tag", u"barcode_type_tag",    u"barcode_count_tag",   u"vision_trigger_tag",
    u"teach_program_select_tag",
};

namespace {

class Collector {
public:
    void take(const Value* v)
    {
        if (!v || !v->is_string())
            return;
        const QString name = v->as_string().trimmed();
        if (name.isEmpty() || seen_.contains(name))
            return;
        seen_.insert(name);
        names_.append(name);
    }
    // `key` of every record entry of the widget's list `list_key`.
    void take_from_rows(const Dict& widget, QStringView list_key, QStringView key)
    {
        const Value* rows = widget.find(list_key);
        if (!rows || !rows->is_list())
            return;
        for (const Value& row : rows->as_list()) {
            if (row.is_dict())
                take(row.as_dict().find(key));
        }
    }
    QStringList names_;

private:
    QSet<QString> seen_;
};

}  // namespace

QStringList referenced_tag_names_in_canvas(const Value& canvas)
{
    Collector c;
    if (!canvas.is_dict())
        return {};
    const Value* widgets = canvas.as_dict().find(u"widgets");
    if (!widgets || !widgets->is_list())
        return {};
    for (const Value& w : widgets->as_list()) {
        if (!w.is_dict())
            continue;
        const Dict wd = w.as_dict();
        for (QStringView key : WIDGET_TAG_FIELDS)
            c.take(wd.find(key));
        c.take_from_rows(wd, u"curves", u"tag_name");
        c.take_from_rows(wd, u"bars", u"tag_name");
        c.take_from_rows(wd, u"alarms", u"tag");
        const Value* cells = wd.find(u"cells");
        if (cells && cells->is_list()) {
            for (const Value& row : cells->as_list()) {
                if (!row.is_list())
                    continue;
                for (const Value& cell : row.as_list()) {
                    if (!cell.is_dict())
                        continue;
                    const Dict cd = cell.as_dict();
                    c.take(cd.find(u"tag_name"));
                    c.take(cd.find(u"color_tag"));
                    c.take(cd.find(u"bg_color_tag"));
                }
            }
        }
    }
    return c.names_;
}

}  // namespace hmi
