/*
 * Finds the places of a project that name any of a set of wanted tags and groups a line of text
 * for each place by tag. find_tag_references gives the names to a ReferenceCollector; Scan then
 * walks the document's records area by area, filters what it reads against the wanted names and
 * adds the hits to the collector. The order of that walk is therefore the order of the texts under
 * a tag. Callbacks and live widget lists in the ReferenceScanSource, where set, are used in place
 * of reading the stored records directly.
 */
#include "features/xref/core/tag_references.h"

#include "core/record.h"
#include "project/canvas_tag_names.h"
#include "project/widget_records.h"


namespace hmi {

// ---------------------------------------------------------------------------
// ReferenceCollector

QStringList ReferenceCollector::wanted_among(const QStringList& names) const
{
    // Keeps the order of `names` and drops repeats, so a place that names a tag twice gives one
    // text for it. With A and B wanted, the list B, C, B, A becomes B, A.
    QStringList out;
    for (const QString& n : names) {
        if (wanted_.contains(n) && !out.contains(n))
            out << n;
    }
    return out;
}

void ReferenceCollector::add(const QStringList& names, const QString& text)
{
    // Does not test whether a name is wanted or repeated; callers filter first. index_ maps a name
    // to its position in result_, which keeps the names in the order of their first hit: adding A,
    // B and A again leaves A with two texts, then B with one.
    for (const QString& name : names) {
        ++compared_;
        const auto found = index_.constFind(name);
        if (found == index_.constEnd()) {
            // The size is read before the append, while it still equals the position the new entry
            // is about to take. Swapping the two lines would make the index point one past the
            // entry.
            index_.insert(name, result_.size());
            result_.emplace_back(name, QStringList{text});
        } else {
            result_[*found].second.append(text);
        }
    }
}

namespace {

QString quoted(const QString& text)
{
    return u'"' + text + u'"';
}

QString name_of(const Value& rec)
{
    return str(rec, u"name");
}

// The record's `type` ("Widget" when absent) and its name: `name`, else its
// `widget_id`, else "widget".
QString widget_label(const Dict& wd)
{
    const Value rec(wd);
    QString name = str(rec, u"name");
    // An empty name counts as missing. A record without a type and a name but with the id w7 is
    // labelled Widget "w7".
    if (name.isEmpty()) {
        const Value id = wd.get(u"widget_id");
        name = id.is_null() ? QString() : id.to_text();
    }
    if (name.isEmpty())
        name = QStringLiteral("widget");
    // find tells an absent type from a present one, so only an absent type becomes "Widget".
    const Value* type = wd.find(u"type");
    return (type ? type->to_text() : QStringLiteral("Widget")) + u' ' + quoted(name);
}

// One pass over one document. It keeps references to the source, the document and the collector,
// so these must outlive it, and source.doc must not be null because the constructor dereferences
// it.
class Scan {
public:
    Scan(const ReferenceScanSource& source, ReferenceCollector& refs) : src_(source), doc_(*source.doc), refs_(refs)
    {
    }

    void run()
    {
        screens();
        masters();
        dialogs();
        reports();
        routines();
        sequences();
        data_logs();  // and recipes
        data_transfers();
        single_members();
        devices();
        // Extra areas write to the same collector, so their texts follow those of the built-in
        // areas under each tag. The bit-of-tag links come last, and only on request.
        for (const auto& area : src_.extra_areas)
            area(doc_, refs_);
        if (src_.bit_of_tag_links)
            bit_of_tag_sources();
    }

private:
    QSet<QString> tags_of_widget(const Dict& wd) const
    {
        // The callback replaces the reading of the record; the two results are not merged.
        return src_.widget_tags ? src_.widget_tags(wd) : widget_record_tags(wd);
    }

    void widgets(const List& records, const QString& place)
    {
        for (const Value& v : records) {
            if (!v.is_dict())
                continue;
            // The widget's tags are looked up in the wanted set, not the other way round, so the
            // work for a widget does not grow with the number of names searched. A widget that
            // names a tag in several fields gives one text for it, as the tags form a set.
            const QSet<QString> tags = tags_of_widget(v.as_dict());
            QStringList hits;
            for (const QString& t : tags) {
                if (refs_.wanted().contains(t))
                    hits << t;
            }
            if (!hits.isEmpty())
                refs_.add(hits, place + widget_label(v.as_dict()));
        }
    }

    static List stored_widgets(const Value& entry)
    {
        // Screens, masters, dialogs and reports all hold their widgets under this same path.
        return list_of(Value(dict_of(entry, u"canvas")), u"widgets");
    }

    void single(const Value& name, const QString& text)
    {
        // Values arrive here as read from the record, whatever their kind, so the test has to come
        // before as_string.
        if (refs_.is_wanted(name))
            refs_.add({name.as_string()}, text);
    }

    void screens()
    {
        const List list = doc_.screens();
        for (qsizetype i = 0; i < list.size(); ++i) {
            const Value& s = list[i];
            // The live list stands in for the stored canvas of that one screen, so its widgets are
            // not reported twice. current_screen is an index into the whole screens list: with 2,
            // the third entry is the live one.
            const bool live = i == src_.current_screen && src_.current_screen_widgets;
            widgets(live ? *src_.current_screen_widgets : stored_widgets(s),
                    QStringLiteral("Screen ") + quoted(name_of(s)) + QStringLiteral(": "));
        }
    }

    void masters()
    {
        for (const Value& m : doc_.masters()) {
            // The open master is matched by its id, not by position as with screens. The tests are
            // in this order because the id is dereferenced last, after it is known to be set and
            // the entry to be a dict.
            const bool live = src_.live_master_id && src_.live_master_widgets && m.is_dict() &&
                              m.as_dict().get(u"master_id") == *src_.live_master_id;
            widgets(live ? *src_.live_master_widgets : stored_widgets(m),
                    QStringLiteral("Master Template ") + quoted(name_of(m)) + QStringLiteral(": "));
        }
    }

    void dialogs()
    {
        for (const Value& d : doc_.dialogs()) {
            const QString prefix = QStringLiteral("Dialog ") + quoted(name_of(d)) + QStringLiteral(": ");
            widgets(stored_widgets(d), prefix);
            single(d.is_dict() ? d.as_dict().get(u"auto_open_tag") : Value(), prefix + QStringLiteral("Auto-Open Tag"));
        }
    }

    void reports()
    {
        for (const Value& r : doc_.list(u"reports")) {
            const QString prefix = QStringLiteral("Report ") + quoted(name_of(r)) + QStringLiteral(": ");
            widgets(stored_widgets(r), prefix);
            const Dict rec = r.is_dict() ? r.as_dict() : Dict();
            single(rec.get(u"trigger_tag"), prefix + QStringLiteral("Trigger Tag"));
            single(rec.get(u"name_tag"), prefix + QStringLiteral("Name Tag"));
        }
    }

    void routines()
    {
        for (const Value& r : doc_.logic_routines()) {
            // The map's values are the tag names; its keys are variable paths and only go into the
            // text. Three variables bound to one tag give three texts. The routine's Structured
            // Text is not read here.
            for (const auto& [path, tag] : dict_of(r, u"var_bindings")) {
                single(tag, QStringLiteral("Logic Editor: routine ") + quoted(name_of(r)) +
                                QStringLiteral(" -- variable ") + quoted(path) +
                                QStringLiteral(" bound to this tag"));
            }
        }
    }

    void sequences()
    {
        for (const Value& seq : doc_.list(u"sequences")) {
            if (!seq.is_dict())
                continue;
            const QString seq_name = quoted(name_of(seq));
            // Start condition, time tags, actions and transitions are reported separately, so one
            // tag can collect several texts from a single sequence. Within each of these groups
            // wanted_among reduces repeats to one.
            if (const QStringList hits = refs_.wanted_among(term_tags(list_of(seq, u"start_condition")));
                !hits.isEmpty())
                refs_.add(hits, QStringLiteral("Sequence Designer: sequence ") + seq_name +
                                    QStringLiteral(" -- Start Condition"));
            for (const Value& step : list_of(seq, u"steps")) {
                if (!step.is_dict())
                    continue;
                const Dict st = step.as_dict();
                const QString label = QStringLiteral("Sequence Designer: sequence ") + seq_name +
                                      QStringLiteral(", step #") + st.get(u"step_number").to_text() + u' ' +
                                      quoted(name_of(step));
                single(st.get(u"time_tag"), label + QStringLiteral(" -- Time Tag"));
                single(st.get(u"timeout_tag"), label + QStringLiteral(" -- TimeOut Tag"));
                // The three action lists are searched as one, which is why the text names all of
                // them and not the one that matched.
                const QStringList action_tags = src_.step_tags ? src_.step_tags(st) : step_action_tags(st);
                if (const QStringList hits = refs_.wanted_among(action_tags); !hits.isEmpty())
                    refs_.add(hits, label + QStringLiteral(" -- an action (ON ACTIVATE/WHILE ON/ON DEACTIVATE)"));
                // Each transition adds its own text: a tag used in two transitions of a step gets
                // the same line twice.
                for (const Value& tr : list_of(step, u"transitions")) {
                    if (!tr.is_dict())
                        continue;
                    const QStringList tr_tags = src_.transition_tags ? src_.transition_tags(tr.as_dict())
                                                                     : term_tags(list_of(tr, u"terms"));
                    if (const QStringList hits = refs_.wanted_among(tr_tags); !hits.isEmpty())
                        refs_.add(hits, label + QStringLiteral(" -- a transition condition"));
                }
            }
        }
    }

    // The `tag1` and `tag2` of condition terms or action rows.
    static QStringList term_tags(const List& rows)
    {
        // Both operands are taken without a check, also where one is a literal or missing; callers
        // pass the result through wanted_among, which drops what is not wanted.
        QStringList out;
        for (const Value& row : rows)
            out << str(row, u"tag1") << str(row, u"tag2");
        return out;
    }

    // Without the sequence model: the tags of the step's three action lists
    // as written (literals among them never match a tag name).
    static QStringList step_action_tags(const Dict& step)
    {
        QStringList out;
        for (QStringView key : {u"on_activate", u"while_active", u"on_deactivate"})
            out << term_tags(list_of(Value(step), key));
        return out;
    }

    // Both members only point at their text, so it must outlive the call; the tables below use
    // literals.
    struct Field {
        QStringView key;
        const char* label;
    };

    // A data log or recipe: its tag list, its single-tag fields, then its
    // maps whose keys are tag names.
    void configured_entry(const Value& entry, const QString& prefix, std::initializer_list<Field> fields,
                          std::initializer_list<Field> key_maps)
    {
        // The list gives at most one text per tag, while each field and each map gives its own. A
        // tag that is in the list, is the trigger and has a description gets three texts.
        QStringList listed;
        for (const Value& t : list_of(entry, u"tags")) {
            if (t.is_string())
                listed << t.as_string();
        }
        if (const QStringList hits = refs_.wanted_among(listed); !hits.isEmpty())
            refs_.add(hits, prefix + QStringLiteral(" -- tag list"));
        const Dict rec = entry.is_dict() ? entry.as_dict() : Dict();
        for (const Field& f : fields)
            single(rec.get(f.key), prefix + QStringLiteral(" -- ") + QString::fromUtf8(f.label));
        for (const Field& f : key_maps) {
            // Here the map's keys are the tag names, unlike the routines' var_bindings, so the
            // values are not looked at.
            if (const QStringList hits = refs_.wanted_among(dict_of(entry, f.key).keys()); !hits.isEmpty())
                refs_.add(hits, prefix + QStringLiteral(" -- ") + QString::fromUtf8(f.label));
        }
    }

    void data_logs()
    {
        for (const Value& log : doc_.list(u"data_logging_configs")) {
            configured_entry(log, QStringLiteral("Data Logging: data log ") + quoted(name_of(log)),
                             {{u"log_trigger_tag", "Log Trigger Tag"},
                              {u"retrieve_trigger_tag", "Retrieve Trigger Tag"},
                              {u"get_data_trigger_tag", "Get Data Trigger Tag"},
                              {u"write_ack_tag", "Write ACK Tag"},
                              {u"read_ack_tag", "Read ACK Tag"},
                              {u"db_file_tag", "Database File Tag"},
                              {u"cell_id_tag", "Cell Row ID Tag"},
                              {u"cell_column_tag", "Cell Column Tag"},
                              {u"cell_value_tag", "Cell Value Tag"},
                              {u"cell_read_trigger_tag", "Read Cell Trigger Tag"},
                              {u"cell_write_trigger_tag", "Write Cell Trigger Tag"},
                              {u"unique_tag", "Unique Tag"}},
                             {{u"tag_descriptions", "Tag Descriptions"}, {u"tag_decimals", "Tag Decimals"}});
        }
        for (const Value& recipe : doc_.list(u"recipes")) {
            configured_entry(recipe, QStringLiteral("Recipes: recipe ") + quoted(name_of(recipe)),
                             {{u"save_trigger_tag", "Save Trigger Tag"},
                              {u"load_trigger_tag", "Load Trigger Tag"},
                              {u"edit_trigger_tag", "Edit Trigger Tag"},
                              {u"db_file_tag", "Database File Tag"},
                              {u"unique_tag", "Unique Tag"},
                              {u"write_ack_tag", "Write ACK Tag"},
                              {u"read_ack_tag", "Read ACK Tag"}},
                             {{u"tag_descriptions", "Tag Descriptions"}});
        }
    }

    void data_transfers()
    {
        for (const Value& t : doc_.list(u"data_transfers")) {
            if (!t.is_dict())
                continue;
            const Dict rec = t.as_dict();
            const QString label = QStringLiteral("Data Transfer ") + quoted(name_of(t));
            const QString a = str(t, u"tag_a");
            const QString b = str(t, u"tag_b");
            // A transfer with the same tag on both sides gives one text, since wanted_among drops
            // the repeat.
            if (const QStringList hits = refs_.wanted_among({a, b}); !hits.isEmpty())
                refs_.add(hits, label + QStringLiteral(": Tag A/Tag B"));
            if (src_.data_transfer_pairs) {
                QStringList elements;
                for (const auto& [x, y] : src_.data_transfer_pairs(rec)) {
                    for (const QString& n : {x, y}) {
                        // The two tags themselves were handled above and are left out, so they do
                        // not show up again as elements. With Src and Dst as Tag A and Tag B, the
                        // pair Src.Lo and Dst.Lo adds both names, while the pair Src and Dst adds
                        // none.
                        if (n != a && n != b)
                            elements << n;
                    }
                }
                if (const QStringList hits = refs_.wanted_among(elements); !hits.isEmpty())
                    refs_.add(hits, label + QStringLiteral(": Tag A/Tag B (UDT element)"));
            }
            single(rec.get(u"trigger_tag"), label + QStringLiteral(": Trigger Tag"));
        }
    }

    void single_members()
    {
        single(doc_.get(u"screen_nav_tag"), QStringLiteral("Screen Navigation Tag (project settings)"));
        // The watch list is gathered first and added once, so a tag listed twice still gives one
        // text.
        QStringList watched;
        for (const Value& t : doc_.list(u"io_diagnosis_watch")) {
            if (t.is_string())
                watched << t.as_string();
        }
        if (const QStringList hits = refs_.wanted_among(watched); !hits.isEmpty())
            refs_.add(hits, QStringLiteral("IO Diagnosis: watch list"));
    }

    // A device's Polling Enable Tag gates its polling: deleting the tag would
    // leave the device paused or polling for good without a word.
    void devices()
    {
        for (const Value& d : doc_.device_io_modules()) {
            if (!d.is_dict())
                continue;
            single(d.as_dict().get(u"poll_enable_tag"),
                   QStringLiteral("Data Exchange: device ") + quoted(name_of(d)) +
                       QStringLiteral(" -- Polling Enable Tag"));
        }
    }

    void bit_of_tag_sources()
    {
        // One walk of the tag list, whatever the number of names wanted.
        const List tags = doc_.tags();
        // Turns the links round: each tag record names its source, and this map lists the
        // dependents of a source. If Run and Fault both take a bit of Status and Status is wanted,
        // it gets the one text "Bit-of-tag source for: Run, Fault".
        QHash<QString, QStringList> dependents;
        for (const Value& t : tags) {
            const QString source = tag::bit_of_tag(t);
            if (!source.isEmpty() && refs_.wanted().contains(source))
                dependents[source] << name_of(t);
        }
        if (dependents.isEmpty())
            return;
        // Calling add inside this loop is possible because it changes the collector's results and
        // not the wanted set being iterated.
        for (const QString& wanted : refs_.wanted()) {
            const auto found = dependents.constFind(wanted);
            if (found != dependents.constEnd())
                refs_.add({wanted}, QStringLiteral("Bit-of-tag source for: ") + found->join(QStringLiteral(", ")));
        }
    }

    const ReferenceScanSource& src_;
    const ProjectDocument& doc_;
    ReferenceCollector& refs_;
};

}  // namespace

QSet<QString> widget_record_tags(const Dict& record)
{
    QSet<QString> tags;
    // A record whose type is not a known widget type yields no tags, whatever its fields hold.
    if (!is_widget_type(str(Value(record), u"type")))
        return tags;
    for (const QString& name : widget_tag_values(record))
        tags.insert(name);
    return tags;
}

TagReferenceMap find_tag_references(const QStringList& names, const ReferenceScanSource& source)
{
    QSet<QString> wanted(names.begin(), names.end());
    // The document test is needed before Scan is built, as its constructor dereferences the
    // pointer. The set is tested here too, before it is moved into the collector.
    if (wanted.isEmpty() || !source.doc)
        return {};
    // The collector makes an entry at a name's first hit, so a name found nowhere gets none.
    // Duplicates in `names` were already merged by the set.
    ReferenceCollector refs(std::move(wanted));
    Scan(source, refs).run();
    return refs.take();
}

}  // namespace hmi
