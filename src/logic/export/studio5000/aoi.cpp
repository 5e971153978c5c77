#include "logic/export/studio5000/aoi.h"

#include "core/pycompat.h"
#include "logic/export/studio5000/l5x_elements.h"
#include "logic/export/studio5000/pass_support.h"
#include "logic/export/studio5000/st_routine.h"
#include "logic/export/studio5000/xml_text.h"

namespace hmi::logic::studio5000 {

using namespace Qt::Literals::StringLiterals;

namespace {

QString type_attrs(const TypeSpecPtr& type_spec)
{
    const auto [data_type, dimension] = type_spec_to_studio(type_spec);
    const QString radix = radix_of(data_type);
    return u" DataType=\""_s + xml_escape(data_type) + u'"'
        + (dimension != 0 ? u" Dimension=\""_s + QString::number(dimension) + u'"' : QString())
        + (radix.isEmpty() ? QString() : u" Radix=\""_s + radix + u'"');
}

}  // namespace

std::pair<QString, int> type_spec_to_studio(const TypeSpecPtr& type_spec)
{
    if (const auto* scalar = node_cast<ScalarType>(type_spec)) {
        const QString name = scalar->name();
        return {name == u"TIME" ? u"DINT"_s : name, 0};
    }
    if (const auto* named = node_cast<NamedType>(type_spec))
        return {fb_instance_data_type(named->name), 0};
    if (const auto* array = node_cast<ArrayType>(type_spec)) {
        const std::int64_t count = array->upper - array->lower + 1;
        return {type_spec_to_studio(array->element_type).first,
                static_cast<int>(std::clamp<std::int64_t>(count, std::numeric_limits<int>::min(),
                                                          std::numeric_limits<int>::max()))};
    }
    return {u"DINT"_s, 0};
}

QString fb_body_text(QStringView source)
{
    const qsizetype last_end_var = source.lastIndexOf(u"END_VAR");
    const qsizetype start = last_end_var < 0 ? 0 : last_end_var + 7;
    const qsizetype first_end = source.indexOf(u"END_FUNCTION_BLOCK");
    const qsizetype end = first_end < 0 ? source.size() : first_end;
    if (end <= start)
        return {};
    QStringView body = source.sliced(start, end - start);
    while (body.startsWith(u'\n'))
        body = body.sliced(1);
    while (body.endsWith(u'\n'))
        body.chop(1);
    return body.toString();
}

QString aoi_param_xml(const VarDecl& decl, const QString& usage)
{
    return u"<Parameter Name=\""_s + xml_escape(decl.name) + u'"' + type_attrs(decl.type_spec) + u" Usage=\""_s + usage
        + u"\" Required=\"true\" Visible=\"true\"/>"_s;
}

QString aoi_local_tag_xml(const VarDecl& decl)
{
    return u"<LocalTag Name=\""_s + xml_escape(decl.name) + u'"' + type_attrs(decl.type_spec)
        + u" ExternalAccess=\"Read/Write\"/>"_s;
}

AoiResult build_aoi(const Value& function_block) { return build_aoi(parse_function_block_record(function_block)); }

AoiResult build_aoi(const ParsedFunctionBlock& function_block)
{
    AoiResult r;
    r.name = function_block.name;
    const QString& source = function_block.source;
    static const FunctionBlockAst empty;
    if (!function_block.ast)
        r.warnings.append(u"Function block '"_s + r.name + u"': failed to parse ("_s + function_block.error
                          + u") -- exported as an empty AOI shell; fix the source in Tornelo and re-export."_s);
    const FunctionBlockAst& ast = function_block.ast ? *function_block.ast : empty;
    QStringList lines;
    lines << u"<AddOnInstructionDefinition Name=\""_s + xml_escape(r.name)
                 + u"\" Revision=\"1.0\" ExecutePrescan=\"false\" ExecutePostscan=\"false\" "
                   u"ExecuteEnableInFalse=\"false\" SoftwareRevision=\""_s
                 + QString::number(kDefaultMajorRev) + u".00\">"_s
          << u"<Parameters>"_s
          << u"<Parameter Name=\"EnableIn\" DataType=\"BOOL\" Radix=\"Decimal\" Usage=\"Input\" Required=\"false\" "
             u"Visible=\"false\"/>"_s
          << u"<Parameter Name=\"EnableOut\" DataType=\"BOOL\" Radix=\"Decimal\" Usage=\"Output\" "
             u"Required=\"false\" Visible=\"false\"/>"_s;
    for (const VarDecl& d : ast.var_input)
        lines << aoi_param_xml(d, u"Input"_s);
    for (const VarDecl& d : ast.var_output)
        lines << aoi_param_xml(d, u"Output"_s);
    lines << u"</Parameters>"_s << u"<LocalTags>"_s;
    if (ast.var_local.empty())
        lines << QString();
    for (const VarDecl& d : ast.var_local)
        lines << aoi_local_tag_xml(d);
    lines << u"</LocalTags>"_s << u"<Routines><Routine Name=\"Logic\" Type=\"ST\"><STContent>"_s;
    QStringList initialized;
    for (const auto* block : {&ast.var_input, &ast.var_output, &ast.var_local}) {
        for (const VarDecl& d : *block) {
            if (d.init)
                initialized << d.name;
        }
    }
    if (!initialized.isEmpty())
        r.warnings.append(u"Function block '"_s + r.name + u"': initial values on "_s + initialized.join(u", "_s)
                          + u" aren't exported to the AOI -- set them as the AOI parameter/local tag defaults in "
                            u"Studio 5000."_s);
    lines << numbered_st_lines(fb_body_text(source));
    lines << u"</STContent></Routine></Routines>"_s << u"</AddOnInstructionDefinition>"_s;
    r.xml = lines.join(u'\n');
    return r;
}

}  // namespace hmi::logic::studio5000
