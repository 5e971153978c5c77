// Brief attachments: the one look-up that may open a file the model names.
// Only files the brief lists and only regular files inside the brief folder,
// after every link is followed, are ever returned; nothing is written.
#include "ai_workspace/workspace.h"

#include "brief_import/build_header.h"
#include "core/pycompat.h"
#include "core/record.h"

#include <QFileInfo>


namespace hmi::ai_workspace {

namespace {

// Resolves a name given by the caller to a file listed in the brief, and prepares image files for
// viewing. attachment does the look-up and the folder check; view_attachment builds on it, then
// tests the ending, asks the images provider for a picture and describes the result. Each step
// throws a ToolError with a text the caller can act on, so a returned value means that all steps
// passed.
QString image_endings()
{
    QStringList endings;
    for (QStringView e : Workspace::IMAGE_EXT)
        endings.append(e.toString());
    return endings.join(u", ");
}

}  // namespace

// The path is lower-cased but the entries of IMAGE_EXT are not, so those entries must be written
// in lower case to match.
bool has_image_ending(const QString& path)
{
    const QString lower = path.toLower();
    for (QStringView e : Workspace::IMAGE_EXT) {
        if (lower.endsWith(e))
            return true;
    }
    return false;
}

// Shrinks a size so that its longer side equals max_side, and never enlarges. The division
// truncates: 1000 x 333 with a limit of 500 becomes 500 x 166.
QSize view_size(QSize size, int max_side)
{
    const int longer = std::max(size.width(), size.height());
    if (longer <= max_side)
        return size;
    const auto scaled = [&](int side) {
        // The product is formed in long long, because side times max_side can exceed the range of
        // an int before the division brings it down.
        return static_cast<int>(static_cast<long long>(side) * max_side / longer);
    };
    return QSize(scaled(size.width()), scaled(size.height()));
}

Workspace::Attachment Workspace::attachment(const Value& name) const
{
    const QString given = name.is_null() ? QString() : name.to_text();
    // Blanks, backslashes and letter case in the request do not matter: " Docs\Panel.PNG " is
    // looked up as "docs/panel.png". The names in the brief are only lower-cased.
    const QString key = given.trimmed().replace(u'\\', u'/').toLower();
    const List files = list_of(dict_of(brief, u"attachments"), u"files");
    Dict entry;
    bool found = false;
    for (const Value& f : files) {
        // Either the listed name or the saved path may be given; the first entry that matches wins
        // when two share a name.
        if (str(f, u"name").toLower() == key || str(f, u"saved_path").toLower() == key) {
            entry = f.as_dict();
            found = true;
            break;
        }
    }
    if (!found) {
        QStringList names;
        for (const Value& f : files)
            names.append(str(f, u"name"));
        const QString listed = names.join(u", ");
        throw ToolError(QStringLiteral("No attachment '") + given + QStringLiteral("'. The brief has: ")
                        + (listed.isEmpty() ? QStringLiteral("no attachments") : listed) + u'.');
    }
    const QString label = str(entry, u"name");
    const QString saved = str(entry, u"saved_path");
    if (brief_dir.isEmpty() || saved.isEmpty())
        throw ToolError(QStringLiteral("Attachment ") + label
                        + QStringLiteral(": its file is not available here (brief folder unknown, or it was attached "
                                         "without being saved into the brief folder)."));
    // Neither ".." nor a link can lead out of the folder; a missing file
    // resolves to nothing. The links are resolved, so isFile is the
    // regular-file test.
    const QString file = brief::attachment_file(brief_dir, saved);
    if (file.isEmpty() || !QFileInfo(file).isFile())
        throw ToolError(QStringLiteral("Attachment ") + label + QStringLiteral(": file ") + saved
                        + QStringLiteral(" not found in the brief folder."));
    return {entry, file};
}

Workspace::ViewedAttachment Workspace::view_attachment(const Value& name) const
{
    const Attachment found = attachment(name);
    const QString label = str(found.entry, u"name");
    // The ending is tested on the resolved path, not on the name in the brief, so it is the file
    // that would be opened that has to be an image.
    if (!has_image_ending(found.path))
        throw ToolError(label + QStringLiteral(" is not an image (") + image_endings()
                        + QStringLiteral("); only images can be viewed."));
    if (!images)
        throw ToolError(QStringLiteral("Image viewing is not available here."));
    // An empty result covers any failure of the provider to deliver a picture; the caller gets one
    // message for all of them.
    const std::optional<AttachmentImages::Picture> picture = images->picture(found.path, VIEW_MAX_PX);
    if (!picture)
        throw ToolError(label + QStringLiteral(": the image could not be read."));
    // Width and height describe the picture delivered by the provider under the VIEW_MAX_PX limit.
    Dict info{{QStringLiteral("name"), label},
              {QStringLiteral("width"), picture->width},
              {QStringLiteral("height"), picture->height},
              {QStringLiteral("note"), str(found.entry, u"note")},
              {QStringLiteral("use_on_screen"), QStringLiteral("ImageWidget prop image_attachment: '") + label + u'\''}};
    return {picture->png, info};
}

}  // namespace hmi::ai_workspace
