// The tag list workbook commands of the Project menu (Export Tags to Excel,
// Import Tags from Excel, Download Blank Tags Excel Template) and the tag
// workbook reader that the Connect and Data Exchange dialogs look up; the
// module also builds the window's Tags panel (tags_panel_maker.h).
#pragma once

#include "features/tags/ui/tags_panel_maker.h"
#include "kit/feature_module.h"
#include "kit/services.h"
#include "kit/tag_services.h"

#include <memory>

namespace hmi::tags {

void _on_export_tags_to_excel(FeatureHost& host);
void _on_save_tags_excel_template(FeatureHost& host);
void _on_import_tags_from_excel(FeatureHost& host);

// The path chosen in a save dialog, with ".xlsx" appended unless it ends so
// already (in any case).
QString with_xlsx_suffix(const QString& path);

class TagWorkbookReader : public SpreadsheetImport {
public:
    TagWorkbook import_tags_and_udts(const QString& path, const List& udt_defs) override;
};

class TagsModule : public FeatureModule {
public:
    QString name() const override { return QStringLiteral("tags"); }
    void bind_commands(CommandBindings& commands, FeatureHost& host) override;
    void publish_window_parts(FeatureServices& services, FeatureHost& host) override
    {
        panel_maker_ = std::make_unique<TagsPanelBuilder>(host);
        services.publish<TagsPanelMaker>(*panel_maker_);
    }
    void connect_services(FeatureServices& services, FeatureHost&) override { services.publish<SpreadsheetImport>(reader_); }

private:
    TagWorkbookReader reader_;
    std::unique_ptr<TagsPanelBuilder> panel_maker_;
};

}  // namespace hmi::tags
