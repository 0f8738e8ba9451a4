#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// What a page we write may do when a reader opens it: show itself, its own pictures and styles,
// and nothing else. The policy is a second wall; a file opened from disk, or by a browser that
// reads no policy, relies on the markup being clean.

/** The Content-Security-Policy every exported page carries. */
inline constexpr QStringView kPagePolicy =
    u"default-src 'none'; img-src 'self' data:; style-src 'self' 'unsafe-inline'";

/** The meta element that sets kPagePolicy. */
QString PagePolicyMeta();

/** The search page's policy: the one above, and the page's own scripts beside it, nothing inline. */
inline constexpr QStringView kSearchPagePolicy =
    u"default-src 'none'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; script-src 'self'";

/** WithPagePolicy with kSearchPagePolicy. */
QString WithSearchPagePolicy(const QString& page);

/** A page of ours (made from a template) with the policy's meta right after its `<head>`; a page
 *  without one gets it after a leading doctype, else at its start. A page that has it keeps it once. */
QString WithPagePolicy(const QString& page);

/** How many folders below the export's own folder a mail's HTML lies: in its HTML-mail folder, one. */
inline constexpr int kMailHtmlLevels = 1;

/**
 * @brief A mail's HTML made safe to open: it runs nothing and loads nothing from outside.
 *
 * The markup is read by a tokenizer as a browser reads it and written anew from an allow-list of
 * elements and attributes: scripts, event handlers, frames, objects, forms, meta, base and link
 * elements go; links keep http, https, mailto and relative targets (with rel="noreferrer noopener"),
 * pictures only relative or data: targets, styles only declarations that load nothing from outside.
 * A relative picture stays only when it leads to a file inside the export: `levels` is how many
 * folders below the export's folder the page lies. Text and ordinary formatting stay. The result
 * starts with the policy's meta.
 */
QString CleanMailHtml(QStringView html, int levels = kMailHtmlLevels);

/** The declarations of a style attribute that load nothing from outside, as `a: b; c: d`. */
QString CleanCssDeclarations(QStringView css, int levels = kMailHtmlLevels);

/** A style sheet (the text of a `<style>` element) without imports, fonts and outside references;
 *  what it keeps is ASCII and holds no "<". */
QString CleanStyleSheet(QStringView css, int levels = kMailHtmlLevels);

enum class UrlUse
{
    Link,   ///< followed only when clicked: http, https, mailto and relative
    Picture ///< loaded with the page: relative and data:image only
};

/** The target as a browser would read it, when it stays inside the export (or is a link a reader
 *  may click); an empty optional when it must go. A relative picture stays inside when it neither
 *  starts at the host's root nor climbs above the export's folder, `levels` folders above the page. */
std::optional<QString> CleanUrl(QStringView url, UrlUse use, int levels = kMailHtmlLevels);
