// ScreenPicturesModule: the designer's File command "Export Pictures for
// Manual..." (`_act_export_manual_pictures`). In Edit mode it asks for a
// folder, brings the project records up to date with the canvas, and writes
// a picture of every screen (and sequence diagram) into "Manual Pictures"
// inside that folder under a wait cursor, then says how many it wrote.
// Pictures keep nothing while the project runs: no session part.
#pragma once

#include "core/value.h"
#include "features/screen_pictures/ui/screen_pictures.h"
#include "kit/feature_module.h"

#include <functional>

namespace hmi {

// Every message box of the command carries it.
inline constexpr QStringView EXPORT_PICTURES_TITLE = u"Export Pictures for Manual";

// export_pictures, or a stand-in of a test.
using PictureExporter = std::function<PictureExport(const List& screens, const List& masters, const Dict& grid,
                                                    const List& tags, const List& sequences, const QString& folder,
                                                    const PictureContext& context)>;

class ScreenPicturesModule final : public FeatureModule {
public:
    explicit ScreenPicturesModule(PictureExporter exporter = export_pictures) : exporter_(std::move(exporter)) {}

    QString name() const override { return QStringLiteral("screen_pictures"); }
    void bind_commands(CommandBindings& commands, FeatureHost& host) override;

    void _on_export_manual_pictures(FeatureHost& host);

private:
    PictureExporter exporter_;
};

}  // namespace hmi
