#pragma once
// The demo tree every bench starts from, in a temporary folder, with "bench" as administrator.

#include "dvhost/demo/demobuilder.h"

#include <QTemporaryDir>

inline DemoTree buildBenchTree(const QTemporaryDir& tmp)
{
    DemoOptions o;
    o.root = tmp.path() + QStringLiteral("/BenchDorvan");
    o.adminLogin = QStringLiteral("bench");
    auto tree = DemoBuilder::build(o);
    if (!tree)
        qFatal("demo tree: %s", qPrintable(tree.error().text));
    return std::move(*tree);
}
