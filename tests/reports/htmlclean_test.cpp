/*
 * Pins down how foreign mail markup and its URLs are cleaned, mostly through tables of input and
 * expected result. CleanMailHtml is checked on whole fragments, CleanUrl on single references for
 * pictures and for links, and WithPagePolicy on where the policy meta is placed. Cleaned mail
 * starts with that meta, or has it right after the doctype, followed by a meta that turns DNS
 * prefetching off; body() strips both so that a case can look at the mail's own markup. The
 * literal policy text is checked in the last test, while the others take it from PagePolicyMeta().
 */
#include "reports/htmlclean.h"

#include "qstring_print.h"

#include <QList>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

/** The cleaned markup without the policy and prefetch metas it starts with. */
QString body(const QString& cleaned)
{
    QString out = cleaned;
    // Needed for the negative checks: the policy itself contains "data:", which one of the cases
    // forbids in the output. Each occurrence is removed, so position has to be checked on the
    // uncleaned result, as the loop below does.
    out.remove(PagePolicyMeta());
    out.remove("<meta http-equiv=\"x-dns-prefetch-control\" content=\"off\">");
    return out;
}

} // namespace

// Hostile markup of every kind, and the tricks that get past cleaners that search for words: what
// is left neither runs nor loads anything, and a second cleaning changes nothing (the output is read
// as it was meant).
TEST(HtmlClean, HostileMarkupLeavesNothingThatRunsOrLoads)
{
    // The expectations are fragments, not the whole output. An empty has list means that only the
    // absence of something is checked.
    struct Case
    {
        QString in;
        QStringList has;    // exact, in the output
        QStringList hasNot; // in any case
    };
    // Shared by most script cases. "alert" is in the list so that the script's content must vanish
    // along with its tags. Cases whose harmless remains may still show that word as text, such as
    // the xmp one, bring their own shorter list.
    const QStringList code = {"<script", "alert", "onerror", "onload", "onclick", "javascript:", "vbscript:"};
    // A refused URL costs the attribute, not the element: the link text stays inside a bare <a>.
    // The numeric references without semicolons spell "javascript:" (106 is j, 97 is a, up to 58
    // for the colon). Of two href attributes the first counts, as in a browser. Styles are judged
    // one declaration at a time, so "color: red" survives beside a remote background, and a style
    // attribute left empty disappears. In CSS, u\72l is another spelling of url, since hex 72 is
    // r.
    const QList<Case> cases = {
        {"<script>alert(1)</script><p>Hallo</p>", {"<p>Hallo</p>"}, code},
        {"<SCRIPT type=\"text/javascript\">alert(1)</SCRIPT >x", {"x"}, code},
        {"<scr<script>ipt>alert(1)</script>", {}, {"<script", "<scr"}},
        {"<script><!--<script></script>alert(1)</script>y", {}, {"<script"}},
        {"<img src=\"bild.png\" onerror=\"alert(1)\">", {"<img src=\"bild.png\">"}, code},
        {"<IMG SRC=bild.png ONERROR=alert(1)>", {"<img src=\"bild.png\">"}, code},
        {"<img/src=\"a.png\"/onerror=alert(1)>", {"<img src=\"a.png\">"}, code},
        {"<body onload=\"alert(1)\" bgcolor=\"#fff\">x</body>", {"<body bgcolor=\"#fff\">x</body>"}, code},
        {"<p onmouseover = 'alert(1)' class=a>x</p>", {"<p class=\"a\">x</p>"}, code},
        {"<a href=\"javascript:alert(1)\">k</a>", {"<a>k</a>"}, code},
        {"<a href=\" JaVaScRiPt:alert(1)\">k</a>", {"<a>k</a>"}, code},
        {"<a href=\"jav&#x61;script:alert(1)\">k</a>", {"<a>k</a>"}, code},
        {"<a href=\"&#106&#97&#118&#97&#115&#99&#114&#105&#112&#116&#58alert(1)\">k</a>", {"<a>k</a>"}, code},
        {"<a href=\"java\tscr\nipt:alert(1)\">k</a>", {"<a>k</a>"}, code},
        {"<a href=\"\x01javascript:alert(1)\">k</a>", {"<a>k</a>"}, code},
        {"<a href=javascript:alert(1)>k</a>", {"<a>k</a>"}, code},
        // References are read as a browser reads them, so the check sees the scheme the browser would.
        {"<a href=\"javascript&colon;alert(1)\">k</a><a href=\"java&Tab;script:alert(2)\">l</a>",
         {">k</a>", ">l</a>"},
         {"javascript", "href"}},
        {"<a href=\"vbscript:msgbox\">k</a>", {"<a>k</a>"}, code},
        {"<a href=\"data:text/html,<script>alert(1)</script>\">k</a>", {"<a>k</a>"}, {"<script", "data:"}},
        {"<a href=\"file://server/share/x\">k</a>", {"<a>k</a>"}, {"file:"}},
        {"<a href=\"http://127.0.0.1/x\" target=\"_top\" ping=\"http://127.0.0.1/p\">k</a>",
         {"<a href=\"http://127.0.0.1/x\" rel=\"noreferrer noopener\">k</a>"},
         {"ping", "_top"}},
        {"<a href=\"x\" href=\"javascript:alert(1)\">k</a>", {"<a href=\"x\" rel=\"noreferrer noopener\">k</a>"}, code},
        {"<img src=\"http://127.0.0.1/tracker/pixel.gif?u=anna\" width=\"1\">", {"<img width=\"1\">"}, {"127.0.0.1"}},
        {"<img src=\"//127.0.0.1/x.gif\"><img src=\"\\\\127.0.0.1\\x.gif\"><img src=\"/\\127.0.0.1/x.gif\">",
         {"<img><img><img>"},
         {"127.0.0.1"}},
        {"<img src=\"cid:bild@x\"><img src=\"data:image/svg+xml,<svg onload=alert(1)>\">", {"<img><img>"}, code},
        {"<img srcset=\"http://127.0.0.1/a.png 2x\" src=\"a.png\">", {"<img src=\"a.png\">"}, {"127.0.0.1"}},
        {"<table background=\"http://127.0.0.1/bg.gif\"><tr><td background=\"../Anlagen/bg.gif\">x</td></tr></table>",
         {"<table><tr><td background=\"../Anlagen/bg.gif\">x</td></tr></table>"},
         {"127.0.0.1"}},
        {"<div style=\"color: red; background: url(http://127.0.0.1/bg.png)\">x</div>",
         {"<div style=\"color: red\">x</div>"},
         {"127.0.0.1", "url("}},
        {"<div style=\"background-image:URL( 'http://127.0.0.1/a' );width:expression(alert(1))\">x</div>",
         {"<div>x</div>"},
         {"127.0.0.1", "expression"}},
        {"<div style=\"background:u\\72l(http://127.0.0.1/a);background:url(/**/http://127.0.0.1/b)\">x</div>",
         {"<div>x</div>"},
         {"127.0.0.1"}},
        {"<div style=\"background:image-set('http://127.0.0.1/a' "
         "1x);behavior:url(x.htc);-moz-binding:url(a.xml)\">x</div>",
         {"<div>x</div>"},
         {"127.0.0.1", "behavior", "binding"}},
        {"<div style=\"background:url(&quot;http://127.0.0.1/a&quot;)\">x</div>", {"<div>x</div>"}, {"127.0.0.1"}},
        {"<style>@import url(http://127.0.0.1/a.css); @import 'http://127.0.0.1/b.css';\n"
         "p { color: red } body { background: url(http://127.0.0.1/c.png) }\n"
         "@font-face { font-family: F; src: url(http://127.0.0.1/f.woff) }\n"
         "@media screen { td { font-size: 12px; background: url('http://127.0.0.1/d.png') } }</style><p>x</p>",
         {"<style>p { color: red }\n@media screen {\ntd { font-size: 12px }\n}\n</style><p>x</p>"},
         {"127.0.0.1", "@import", "@font"}},
        {"<style><!-- p{color:red} --></style>", {"<style>p { color:red }\n</style>"}, {"<!--"}},
        {"<style>p{font-family:'</style><script>alert(1)</script>'}</style>", {}, {"<script"}},
        {"<iframe src=\"http://127.0.0.1/f\">Ersatz</iframe><p>x</p>", {"<p>x</p>"}, {"<iframe", "127.0.0.1"}},
        {"<frameset><frame src=\"http://127.0.0.1/f\"></frameset>", {}, {"<frame", "127.0.0.1"}},
        {"<object data=\"http://127.0.0.1/o\"><param name=a value=b><embed src=\"http://127.0.0.1/e\"></object>x",
         {"x"},
         {"<object", "<embed", "<param", "127.0.0.1"}},
        {"<embed src=\"http://127.0.0.1/e\">x", {"x"}, {"<embed", "127.0.0.1"}},
        {"<form action=\"http://127.0.0.1/f\" method=post><input name=a value=\"b\"><textarea>Notiz</textarea>"
         "<button formaction=\"http://127.0.0.1/g\">Senden</button></form>",
         {"Notiz", "Senden"},
         {"<form", "<input", "<button", "<textarea", "action", "127.0.0.1"}},
        {"<meta http-equiv=\"refresh\" content=\"0;url=http://127.0.0.1/r\"><p>x</p>",
         {"<p>x</p>"},
         {"refresh", "127.0.0.1"}},
        {"<base href=\"http://127.0.0.1/\"><link rel=\"stylesheet\" href=\"http://127.0.0.1/s.css\">"
         "<link rel=\"dns-prefetch\" href=\"//tracker.invalid\">x",
         {"x"},
         {"<base", "<link", "127.0.0.1", "tracker"}},
        {"<!-- <script>alert(1)</script> --><!--[if IE]><script>alert(2)</script><![endif]-->x", {"x"}, code},
        {"<!--><script>alert(1)</script>", {}, {"<script"}},
        {"<svg><script>alert(1)</script></svg><svg onload=alert(1) />x", {"x"}, code},
        {"<math><mtext><table><mglyph><style><img src=x onerror=alert(1)>", {}, code},
        {"<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\">", {"<img src=\"x\">"}, code},
        {"<xmp><script>alert(1)</script></xmp>", {"&lt;script&gt;alert(1)&lt;/script&gt;"}, {"<script"}},
        {"<p>a < b &amp; c > d</p>", {"<p>a &lt; b &amp; c > d</p>"}, {}},
        {"<p title='a\"b<c'>x</p>", {"<p title=\"a&quot;b&lt;c\">x</p>"}, {}},
        {"<details open ontoggle=alert(1)><summary>s</summary>t</details>",
         {"<details open=\"\"><summary>s</summary>t</details>"},
         code},
        {"<video poster=\"http://127.0.0.1/v.png\"><source src=\"http://127.0.0.1/v.mp4\">Video</video>x",
         {"x"},
         {"127.0.0.1", "Video"}},
        {"<x-foo onclick=\"alert(1)\">Text</x-foo>", {"Text"}, code},
        {"<p>unclosed <b title=\"", {"<p>unclosed "}, {"title"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        const QString out = CleanMailHtml(c.in);
        // Checked on the full output, because body() would hide a policy that is missing or stands
        // too late to cover what comes before it.
        EXPECT_TRUE(out.startsWith(PagePolicyMeta())) << out.toStdString();
        for (const QString& h : c.has)
            EXPECT_TRUE(body(out).contains(h)) << "missing " << h.toStdString() << " in " << out.toStdString();
        // Case is ignored here, so a tag or scheme kept in capitals counts as kept. The wanted
        // fragments above are compared exactly.
        for (const QString& h : c.hasNot)
            EXPECT_FALSE(body(out).contains(h, Qt::CaseInsensitive))
                << "kept " << h.toStdString() << " in " << out.toStdString();
        // The second pass receives a page that already begins with both metas, so it has to
        // recognise them instead of adding them again or dropping them. It also shows that escapes
        // such as &lt; are not escaped twice.
        EXPECT_EQ(CleanMailHtml(out), out);
    }
}

// An ordinary mail keeps its look: tables, fonts, colours, entities, its own styles and links.
TEST(HtmlClean, OrdinaryMailKeepsTextAndFormatting)
{
    // Mixes what must survive with forms that get normalised: an unclosed li, a self-closed br, an
    // attribute without a value, a style with a type, and both entities and a raw euro sign.
    const QString mail = "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\r\n"
                         "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
                         "<title>Angebot &amp; Preise</title>"
                         "<style type=\"text/css\">p.klein { font-size: 9pt; color: #333 }</style></head>"
                         "<body bgcolor=\"#FFFFFF\" text=\"#000000\"><p class=\"klein\">Gr&uuml;&szlig;e, €</p>"
                         "<table border=\"1\" cellpadding=\"2\" width=\"100%\"><tr>"
                         "<td bgcolor=\"#ffcc00\" align=\"right\" colspan=\"2\"><font face=\"Arial\" color=\"red\" "
                         "size=\"2\"><b>Summe</b></font></td></tr></table>"
                         "<a href=\"https://example.invalid/angebot?id=1&amp;x=2\" target=\"_blank\">Angebot</a> "
                         "<a href=\"mailto:verkauf@example.invalid\">Mail</a> <a href=\"#oben\">oben</a>"
                         "<img src=\"../Attachments/logo.png\" alt=\"Logo\" width=\"20\" height=\"10\">"
                         "<img src=\"data:image/png;base64,iVBORw0KGgo=\">"
                         "<ul><li>eins<li>zwei</ul><br/><hr noshade></body></html>";
    const QString out = CleanMailHtml(mail);
    // Compared as a whole, so a lost blank or line end fails too. The metas follow the doctype,
    // since a browser ignores a doctype that comes after a tag. The mail's own Content-Type meta
    // is gone, the style element loses its type, <br/> becomes <br>, and noshade gets an empty
    // value. Links gain a rel attribute; target="_blank" stays, unlike the "_top" in the cases
    // above. Entities and the euro sign remain as they were written.
    EXPECT_EQ(out, "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">" + PagePolicyMeta()
                       + "<meta http-equiv=\"x-dns-prefetch-control\" content=\"off\">\r\n"
                         "<html><head><title>Angebot &amp; Preise</title>"
                         "<style>p.klein { font-size: 9pt; color: #333 }\n</style></head>"
                         "<body bgcolor=\"#FFFFFF\" text=\"#000000\"><p class=\"klein\">Gr&uuml;&szlig;e, €</p>"
                         "<table border=\"1\" cellpadding=\"2\" width=\"100%\"><tr>"
                         "<td bgcolor=\"#ffcc00\" align=\"right\" colspan=\"2\"><font face=\"Arial\" color=\"red\" "
                         "size=\"2\"><b>Summe</b></font></td></tr></table>"
                         "<a href=\"https://example.invalid/angebot?id=1&amp;x=2\" target=\"_blank\" "
                         "rel=\"noreferrer noopener\">Angebot</a> "
                         "<a href=\"mailto:verkauf@example.invalid\" rel=\"noreferrer noopener\">Mail</a> "
                         "<a href=\"#oben\" rel=\"noreferrer noopener\">oben</a>"
                         "<img src=\"../Attachments/logo.png\" alt=\"Logo\" width=\"20\" height=\"10\">"
                         "<img src=\"data:image/png;base64,iVBORw0KGgo=\">"
                         "<ul><li>eins<li>zwei</ul><br><hr noshade=\"\"></body></html>");
}

// The same address can be fine as a link and refused as a picture, because a picture loads as soon
// as the page opens while a link waits for a click.
TEST(HtmlClean, UrlsStayInsideTheExportOrAreLinksToClick)
{
    struct Case
    {
        QString url;
        UrlUse use;
        // The cleaned address, or nullopt where the URL must be dropped.
        std::optional<QString> out;
    };
    // Browsers drop tabs inside a URL and read a backslash as a slash, so "/\t/x/a.png" and
    // "\/x/a.png" both name the host x, just like "//x/a.png". Blanks and line ends around an
    // address are trimmed. "C:\Windows\x.exe" fails as a link because "C:" reads as a scheme that
    // is not among the accepted ones. In "a b:c" the blank cannot belong to a scheme, so the whole
    // is a relative path.
    const QList<Case> cases = {
        {"../Attachments/a%20b.png", UrlUse::Picture, "../Attachments/a%20b.png"},
        {" bild.png\n", UrlUse::Picture, "bild.png"},
        // From the host's root: the host's files, not the export's.
        {"/pfad/M1.$03", UrlUse::Picture, std::nullopt},
        {"http://x/a.png", UrlUse::Picture, std::nullopt},
        {"HTTPS://x/a.png", UrlUse::Picture, std::nullopt},
        {"//x/a.png", UrlUse::Picture, std::nullopt},
        {"\\/x/a.png", UrlUse::Picture, std::nullopt},
        {"/\t/x/a.png", UrlUse::Picture, std::nullopt},
        {"data:image/gif;base64,R0lG", UrlUse::Picture, "data:image/gif;base64,R0lG"},
        {"data:image/svg+xml;base64,PHN2Zz4=", UrlUse::Picture, std::nullopt},
        {"data:text/html,x", UrlUse::Picture, std::nullopt},
        {"cid:a@b", UrlUse::Picture, std::nullopt},
        {"https://x/?a=1", UrlUse::Link, "https://x/?a=1"},
        {"mailto:a@b", UrlUse::Link, "mailto:a@b"},
        {"data:image/png;base64,AA", UrlUse::Link, std::nullopt},
        {"ftp://x/", UrlUse::Link, std::nullopt},
        {"C:\\Windows\\x.exe", UrlUse::Link, std::nullopt},
        {"seite.htm#teil", UrlUse::Link, "seite.htm#teil"},
        {"a b:c", UrlUse::Link, "a b:c"}, // no scheme: relative
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        // Compares optionals, so a refused URL is told apart from one cleaned to an empty string.
        // No level is passed; the default has to let "../Attachments" through for a picture.
        EXPECT_EQ(CleanUrl(c.url, c.use), c.out);
    }
}

// A picture with a relative reference is kept only while it leads into the export's folder, however
// it is spelt; a link a reader clicks keeps a path of the host.
TEST(HtmlClean, RelativeReferencesThatLeaveTheExportGo)
{
    struct Case
    {
        QString url;
        int levels; // of the page below the export's folder
        // Expected for a picture only; the link result is worked out in the loop.
        bool kept;
    };
    // Think of a depth that starts at levels, rises with each folder and falls with each "..", and
    // must not drop below 0. "a/b/../../c.png" from 0 goes 1, 2, 1, 0 and stays; "a/../../x.gif"
    // goes 1, 0, -1 and is refused. From level 1, "../Attachments/bild.png" just reaches 0 and is
    // fine, while from level 0 the same reference leaves the folder. "%2e" counts as a dot and
    // "%2f" as a slash, so encoded climbs are counted like plain ones. A path from the root is
    // refused at either level.
    const QList<Case> cases = {
        {"../Attachments/bild.png", 1, true},
        {"bild.png?x=1#a", 0, true},
        {"a/b/../../c.png", 0, true},
        {"./a/./../b.png", 0, true},
        {"#oben", 0, true},
        {"../Attachments/bild.png", 0, false},
        {"../../tracker/x.gif", 1, false},
        {"../../../../../../tracker/climb.gif", 1, false},
        {"a/../../x.gif", 0, false},
        {"..\\..\\tracker\\x.gif", 1, false},
        {"%2e%2e/%2E%2e/x.gif", 1, false},
        {".%2e/x.gif", 0, false},
        {"a%2f..%2f..%2fx.gif", 0, false},
        {"/tracker/rootrel.gif?u=anna", 1, false},
        {"\\tracker\\x.gif", 1, false},
        {"//127.0.0.1/x.gif", 1, false},
        {"x.gif?../../..", 0, true}, // a query climbs nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString() + " from level " + std::to_string(c.levels));
        // Only whether the picture is kept matters here; the cleaned spelling is covered by the
        // test before.
        EXPECT_EQ(CleanUrl(c.url, UrlUse::Picture, c.levels).has_value(), c.kept);
        EXPECT_EQ(CleanUrl(c.url, UrlUse::Link, c.levels).has_value(), !c.url.startsWith("//"));
    }
    // In markup and styles alike.
    const QString out = CleanMailHtml(
        QString("<table background=\"/tracker/t.gif\"><tr><td style=\"background:url(../../x.gif)\">a</td>"
                "<td style=\"background:url(bild.png)\">b</td></tr></table><img src=\"../../../y.gif\">"
                "<style>p { background: url(/tracker/s.gif) } b { background: url(bild.png) }</style>"),
        0);
    // The mail was cleaned for level 0. The root path on the table and the climbing path on the
    // first cell are dropped with their attributes, and the picture stays as an empty <img>. In
    // the style sheet the p rule loses its only declaration and vanishes whole, while "bild.png"
    // is kept in both the attribute and the rule.
    EXPECT_EQ(body(out), "<table><tr><td>a</td><td style=\"background:url(bild.png)\">b</td></tr></table><img>"
                         "<style>b { background: url(bild.png) }\n</style>");
}

// WithPagePolicy is for pages the program writes itself: it only inserts the meta and leaves the
// rest of the page as it was, unlike the cleaning of mails.
TEST(HtmlClean, ThePolicyGoesIntoTheHeadOfOurPagesOnce)
{
    const QString meta = PagePolicyMeta();
    // Spelt out in full because the other tests compare against PagePolicyMeta() itself and would
    // accept a changed policy. Scripts, frames and the like fall under default-src 'none'. Inline
    // styles have to be allowed, since cleaned mails keep their style elements and attributes.
    EXPECT_EQ(meta, "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src 'self' "
                    "data:; style-src 'self' 'unsafe-inline'\">");
    struct Case
    {
        QString page;
        QString out;
    };
    // The four places in turn: right after the opening head tag, whatever its case and attributes;
    // without a head, after the doctype; with neither, at the very front; and no change where the
    // policy is already present. In the first page <header> comes earlier and starts with the same
    // letters, so a plain search for "<head" would put the meta in the wrong element.
    const QList<Case> cases = {
        {"<!DOCTYPE html>\n<html><header>x</header><HEAD lang=de>\n<title>t</title>",
         "<!DOCTYPE html>\n<html><header>x</header><HEAD lang=de>" + meta + "\n<title>t</title>"},
        {"<!doctype html>\n<body>x", "<!doctype html>" + meta + "\n<body>x"},
        {"<p>x</p>", meta + "<p>x</p>"},
        {"<head>" + meta + "</head>", "<head>" + meta + "</head>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page.toStdString());
        EXPECT_EQ(WithPagePolicy(c.page), c.out);
    }
}
