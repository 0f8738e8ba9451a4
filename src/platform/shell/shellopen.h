#pragma once

#include <QString>

#include <functional>

class UiPort;

/**
 * @brief Opens a document or address with the desktop's application, or offers the
 * Open-With chooser when its type has none.
 *
 * A text with a URL scheme goes to the desktop as it is; a local file that does not
 * exist ends silently. The association is asked of xdg-mime (2 s at most); tests
 * replace that query.
 */
namespace ShellOpen {

/** The desktop entry that opens a MIME type, empty when there is none. */
using AssociationQuery = std::function<QString(const QString& mimeType)>;

/** What became of a document handed over. */
enum class Outcome
{
    Opened,          ///< given to the desktop's application
    OfferedOpenWith, ///< its type has none: the Open-With chooser was offered
    Missing,         ///< empty, or a local file that does not exist: nothing was done
    Refused,         ///< the desktop did not take it
};

Outcome open(UiPort& ui, const QString& document);
Outcome open(UiPort& ui, const QString& document, const AssociationQuery& query);

/** Where the document leads without opening anything: Opened stands for "has an application". */
Outcome probe(const QString& document, const AssociationQuery& query);

/** True for "https://…", "mailto:…" and other texts with a scheme, not for a path. */
bool isAddress(const QString& text);

/** The default query: "xdg-mime query default <type>". */
QString xdgDefaultApplication(const QString& mimeType);

} // namespace ShellOpen
