// Compiles arbitrary Structured Text projects and runs them: load never
// throws, and STARTUP and a few scans run to their end whatever the source
// does. The input is a project in the conformance corpus's format: sections
// opened by "//---- udt", "//---- block" or "//---- routine <Name> [role]"
// (Main is the Main routine); other sections are ignored.
#include "logic/engine/engine.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

using namespace hmi;
using namespace hmi::logic;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    List udts, blocks, routines;
    QStringList header{QStringLiteral("routine"), QStringLiteral("Main")};
    QString body;
    auto close = [&] {
        const QString kind = header.value(0);
        const Dict source{{QStringLiteral("name"), Value(header.value(1))}, {QStringLiteral("source"), Value(body)}};
        if (kind == u"udt") {
            udts.append(Value(source));
        } else if (kind == u"block") {
            blocks.append(Value(source));
        } else if (kind == u"routine") {
            Dict r = source;
            r.set(QStringLiteral("is_main"), Value(header.value(1) == u"Main"));
            if (!header.value(2).isEmpty())
                r.set(QStringLiteral("system_role"), Value(header.value(2)));
            // Every interface variable the routine names is bound, so that
            // input refresh and write-back run too.
            Dict bindings;
            for (const QString& word : body.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                if (word.size() < 16 && word.front().isLetter())
                    bindings.set(word, Value(QStringLiteral("tag_") + word));
            }
            r.set(QStringLiteral("var_bindings"), Value(bindings));
            routines.append(Value(r));
        }
        body.clear();
    };
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(u"//---- ")) {
            close();
            header = line.mid(7).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        } else {
            body += line + QLatin1Char('\n');
        }
    }
    close();

    LogicEngine engine;
    (void)engine.load(routines, udts, blocks);
    int counter = 0;
    FunctionTagIo tags([&](const QString&) { return ++counter % 3 ? Value(counter) : Value(); },
                       [](const QString&, const Value&) {});
    (void)engine.run_startup(tags);
    for (int scan = 0; scan < 3; ++scan)
        engine.tick(tags);
    (void)engine.snapshot();
    (void)engine.last_errors();
    (void)engine.run_shutdown(tags);
    return 0;
}
