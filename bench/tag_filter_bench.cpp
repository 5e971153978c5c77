// Typing into the Tags panel's filter box, for 20,000 and 200,000 tags, a
// fifth of them elements of UDT instances. Measured per keystroke, once for
// the filter call alone and once through the filter box with the event
// processing that lays out and paints the tree, beside baselines run on the
// same names in the same process:
//   plain scan - a case-insensitive containment test of every name and
//                instance, over texts extracted once beforehand (the
//                matching any filter has to do, written the plain way);
//   tuned scan - the panel's own matching over the same texts lower-cased
//                beforehand, every text tested on every keystroke, so that
//                the ratio to it shows what the tree adds (and what keeping
//                the matches of the last filters saves).
// The shared tag picker (TagBrowserDialog) is typed into the same way over
// the same tags, beside the panel.
// The panel re-reads the list before each timed run, so no run starts with
// matches kept from another. Rounds are interleaved and the median of each
// is printed.
#include "core/tag_filter.h"
#include "dialogs/prompter.h"
#include "dialogs/tag_browser_dialog.h"
#include "features/tags/ui/tag_browser_panel.h"

#include "project/tag_database.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QLineEdit>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using hmi::Dict;
using hmi::List;
using hmi::Value;

constexpr int kElementsPerInstance = 5;
constexpr int kInstanceEvery = 5;  // one instance (five elements) per 25 tags

List make_tags(int count)
{
    List tags;
    tags.reserve(count);
    int n = 0;
    int instance = 0;
    const char* members[kElementsPerInstance] = {"Run", "Speed", "Current", "Fault", "Hours"};
    while (n < count) {
        if ((n / kElementsPerInstance) % kInstanceEvery == 0) {
            const QString inst = QStringLiteral("Motor%1").arg(instance++);
            for (int m = 0; m < kElementsPerInstance && n < count; ++m, ++n)
                tags.append(Dict{{"name", inst + u'.' + QString::fromLatin1(members[m])},
                                 {"data_type", m == 0 ? "BOOL" : "REAL"},
                                 {"description", ""},
                                 {"plc_address", QStringLiteral("DB%1.%2.REAL").arg(instance).arg(m * 4)},
                                 {"array_dim", 1},
                                 {"initial_value", ""},
                                 {"retentive", true},
                                 {"udt_type", "MotorT"},
                                 {"udt_instance", inst},
                                 {"udt_base_address", inst}});
        } else {
            tags.append(Dict{{"name", QStringLiteral("Line%1.Sensor%2.Value").arg(n % 97).arg(n)},
                             {"data_type", "INT"},
                             {"description", "Level sensor"},
                             {"plc_address", QStringLiteral("HR:%1").arg(40001 + n)},
                             {"array_dim", 1},
                             {"initial_value", ""},
                             {"retentive", true}});
            ++n;
        }
    }
    return tags;
}

// Typing "motor12" and deleting it again, then a filter that matches nearly
// everything and one that matches nothing.
QStringList keystrokes()
{
    QStringList out;
    const QString word = QStringLiteral("motor12");
    for (qsizetype i = 1; i <= word.size(); ++i)
        out << word.left(i);
    for (qsizetype i = word.size() - 1; i >= 0; --i)
        out << word.left(i);
    out << QStringLiteral("e") << QString() << QStringLiteral("zzz") << QString();
    return out;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <class F>
double ms_per_keystroke(const QStringList& keys, F&& on_key)
{
    const auto t0 = std::chrono::steady_clock::now();
    for (const QString& k : keys)
        on_key(k);
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(t1 - t0).count() / double(keys.size());
}

int shown_rows(const QAbstractItemModel* model)
{
    int rows = 0;
    for (int i = 0; i < model->rowCount(); ++i)
        rows += 1 + model->rowCount(model->index(i, 0));
    return rows;
}

void run(int count, int rounds)
{
    const List tags = make_tags(count);
    const QStringList keys = keystrokes();

    // The texts a filter reads, extracted once, as the baselines get them.
    std::vector<QString> names;
    std::vector<QString> instances;
    std::vector<QString> names_lowered;
    std::vector<QString> instances_lowered;
    for (const Value& rec : tags) {
        names.push_back(hmi::tag::name(rec));
        instances.push_back(hmi::tag::udt_instance(rec));
        names_lowered.push_back(names.back().toLower());
        instances_lowered.push_back(instances.back().toLower());
    }

    hmi::widgets::TagBrowserPanel panel;
    panel.resize(320, 900);
    panel.show();
    panel.set_tags(tags);
    QApplication::processEvents();

    hmi::widgets::RecordingPrompter prompter;
    hmi::widgets::TagBrowserDialog picker(tags, nullptr, prompter);
    picker.show();
    QApplication::processEvents();

    std::vector<double> filter, typed, picked, plain, tuned;
    long long matches = 0;
    for (int round = 0; round < rounds; ++round) {
        panel._refresh(panel._search->text());
        filter.push_back(ms_per_keystroke(keys, [&](const QString& k) { panel._on_filter(k); }));
        panel._refresh(panel._search->text());
        typed.push_back(ms_per_keystroke(keys, [&](const QString& k) {
            panel._search->setText(k);
            QApplication::processEvents();
        }));
        picked.push_back(ms_per_keystroke(keys, [&](const QString& k) {
            picker.filter_edit()->setText(k);
            QApplication::processEvents();
        }));
        plain.push_back(ms_per_keystroke(keys, [&](const QString& k) {
            for (std::size_t i = 0; i < names.size(); ++i)
                if (k.isEmpty() || names[i].contains(k, Qt::CaseInsensitive)
                    || instances[i].contains(k, Qt::CaseInsensitive))
                    ++matches;
        }));
        tuned.push_back(ms_per_keystroke(keys, [&](const QString& k) {
            const hmi::TagFilterText f(k);
            for (std::size_t i = 0; i < names.size(); ++i)
                if (f.matches_lowered(names_lowered[i]) || f.matches_lowered(instances_lowered[i]))
                    ++matches;
        }));
    }
    const int rows = shown_rows(panel._tree->model());

    const double f = median(filter);
    const double t = median(typed);
    const double p = median(plain);
    const double u = median(tuned);
    std::printf("tag filter, %d tags (%d in UDT instances), %lld keystrokes per round, %d rounds\n", count,
                count / kInstanceEvery, static_cast<long long>(keys.size()), rounds);
    std::printf("  panel filter            %8.3f ms/keystroke\n", f);
    std::printf("  panel typed (+ events)  %8.3f ms/keystroke\n", t);
    std::printf("  picker typed (+ events) %8.3f ms/keystroke\n", median(picked));
    std::printf("  baseline plain scan     %8.3f ms/keystroke\n", p);
    std::printf("  baseline tuned scan     %8.3f ms/keystroke\n", u);
    std::printf("  filter / plain %.2fx, typed / plain %.2fx, typed / tuned %.2fx  (%d rows shown at the end, "
                "%lld matches)\n",
                f / p, t / p, t / u, rows, matches);
}

}  // namespace


int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    run(20000, 7);
    run(200000, 3);
    return 0;
}
