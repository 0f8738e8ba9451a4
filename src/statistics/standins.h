#pragma once
// Services of the documentation run that the statistics call before it exists. Each keeps the
// name and contract of the real one; whoever builds the real one deletes it here.

#include <QStringList>

class HtmlReport;

namespace standin {

/** The contents of the user statistics: "Inhalt", then one link "#usr<n>" per name, n from 1. */
void WriteUserStatsToc(HtmlReport& report, const QStringList& userNames);

} // namespace standin
