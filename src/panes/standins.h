#pragma once
// Services of neighbouring work that the pane code calls before it exists. Each keeps the
// name and contract of the real one; whoever builds the real one deletes it here.

#include <QString>
#include <optional>

struct AppContext;

namespace standin {

/** The archive picker for the tab dialog: here the path as text; the chosen FullPath, or nullopt. */
std::optional<QString> SelUserArc(AppContext& ctx, const QString& start);

} // namespace standin
