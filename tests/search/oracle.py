#!/usr/bin/env python3
"""The search's independent oracle.

    oracle.py make FOLDER N      writes N realistic mails FOLDER/00000.eml … in several charsets and encodings
    oracle.py check FOLDER QUERIES
                                 decodes every mail with the email package (policy=default) and prints, for each
                                 query of the file (one a line), the numbers of the mails a plain search of the
                                 decoded text finds: "<line>: n n n"

The plain search folds as the program says it does (case; ä as ae or a, ö, ü alike; ß as ss; other accents
dropped), takes words as runs of letters and digits, and matches every typed word by its beginning.
"""
import bisect
import email
import email.policy
import email.utils
import html.parser
import os
import random
import re
import sys
import unicodedata
from datetime import datetime, date, timedelta, timezone

WORDS = ["Angebot", "Lieferung", "Rechnung", "bitte", "prüfen", "Müller", "Mueller", "Termin", "Bestellung",
         "für", "und", "die", "der", "Änderung", "Grüße", "Grüsse", "Köln", "Position", "Preis", "Anlage",
         "Woche", "Rückfrage", "Straße", "Strasse", "Café", "naïve", "Crème", "Übersicht", "Öl", "Maß",
         "Zoë", "GROSS", "Français", "Señor", "Lagerbestand", "Zahlung", "Mahnung", "Frist", "Kunde", "Vertrag",
         "Auftrag", "Bestätigung", "Größe", "Fußball", "Müllerstraße", "März", "Büro", "Öffnungszeiten"]
WORDS_1252 = ["€", "„Angebot“", "Preis:", "100€"]
WORDS_UTF8 = ["Łódź", "Δέλτα", "naïveté", "Ærø", "日本"]
PEOPLE = [("Jürgen Müller", "juergen.mueller@kunde.invalid"), ("Anna Admin", "anna@example.invalid"),
          ("Bernd Berger", "bernd@example.invalid"), ("Zoë Straßer", "zoe@strasse.invalid"),
          ("", "lager@example.invalid"), ("Petra Mueller", "petra@mueller.invalid"),
          ("François Façade", "f.facade@example.invalid"), ("Einkauf", "einkauf@example.invalid")]
CHARSETS = ["utf-8", "iso-8859-1", "windows-1252", "iso-8859-15"]


def fits(text, charset):
    try:
        text.encode(charset)
        return True
    except UnicodeEncodeError:
        return False


def words(rng, n, charset):
    pool = WORDS + (WORDS_1252 if charset in ("windows-1252", "utf-8") else []) + (
        WORDS_UTF8 if charset == "utf-8" else [])
    # Few words common, most rare, as in real mail: a query finds some mails, not all.
    weights = [1.0 / (k + 1) ** 1.3 for k in range(len(pool))]
    out = []
    for i in range(n):
        w = rng.choices(pool, weights)[0]
        if not fits(w, charset):
            w = "Preis"
        out.append(w if rng.random() > 0.1 else w.upper())
        out.append("\n" if i % 12 == 11 else " ")
    return "".join(out).strip() + "\n"


def qp(data):
    out, line = [], ""
    for b in data:
        c = chr(b)
        if b == 10:
            out.append(line + "\r\n")
            line = ""
            continue
        piece = c if (33 <= b <= 126 and c != "=") or c == " " else "=%02X" % b
        if len(line) + len(piece) > 73:
            out.append(line + "=\r\n")
            line = ""
        line += piece
    out.append(line)
    return "".join(out).encode("ascii")


def b64(data):
    import base64
    s = base64.b64encode(data).decode("ascii")
    return "".join(s[i:i + 76] + "\r\n" for i in range(0, len(s), 76)).encode("ascii")


def header_word(text, charset, rng):
    if all(ord(c) < 128 for c in text):
        return text.encode("ascii")
    raw = text.encode(charset)
    if rng.random() < 0.5:
        import base64
        return b"=?" + charset.encode() + b"?B?" + base64.b64encode(raw) + b"?="
    q = "".join(chr(b) if (b < 128 and chr(b).isalnum()) else ("_" if b == 32 else "=%02X" % b) for b in raw)
    return b"=?" + charset.encode() + b"?Q?" + q.encode("ascii") + b"?="


def mailbox(person, charset, rng):
    name, addr = person
    if not name:
        return addr.encode()
    if not fits(name, charset):
        charset = "utf-8"
    return header_word(name, charset, rng) + b" <" + addr.encode() + b">"


def body_part(text, charset, html, rng):
    data = text.encode(charset)
    if html:
        esc = text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
        # Some letters as entities, as editors write them.
        esc = esc.replace("ü", "&uuml;").replace("ß", "&szlig;") if rng.random() < 0.5 else esc
        data = ("<html><head><style>p { color: #333 }</style></head><body><p>"
                + esc.replace("\n", "</p>\n<p>") + "</p></body></html>\n").encode(charset, "xmlcharrefreplace")
    enc = rng.choice(["8bit", "quoted-printable", "base64"])
    payload = data.replace(b"\n", b"\r\n") if enc == "8bit" else qp(data) if enc == "quoted-printable" else b64(data)
    ctype = b"text/html" if html else b"text/plain"
    return (b"Content-Type: " + ctype + b"; charset=" + charset.encode() + b"\r\nContent-Transfer-Encoding: "
            + enc.encode() + b"\r\n\r\n" + payload + b"\r\n")


def make(folder, n):
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(88)
    start = datetime(2023, 10, 1, 6, 0, tzinfo=timezone.utc)
    for i in range(n):
        charset = CHARSETS[rng.randrange(len(CHARSETS))]
        text = words(rng, 40 + rng.randrange(80), charset)
        subject = " ".join(rng.choice(WORDS) for _ in range(1 + rng.randrange(4))) + " " + str(i)
        sender = rng.choice(PEOPLE)
        to = rng.sample(PEOPLE, 1 + rng.randrange(2))
        cc = rng.sample(PEOPLE, rng.randrange(2))
        when = start + timedelta(minutes=97 * i + rng.randrange(90))
        zone = timezone(timedelta(hours=rng.choice([0, 1, 2, -5])))
        shape = rng.choice(["plain", "plain", "alternative", "html", "attachment"])
        if shape == "plain":
            ctype, body = None, body_part(text, charset, False, rng)
        elif shape == "html":
            ctype, body = None, body_part(text, charset, True, rng)
        else:
            alt = b"alt%d" % i
            body = (b"--" + alt + b"\r\n" + body_part(text, charset, False, rng) + b"--" + alt + b"\r\n"
                    + body_part(text, charset, True, rng) + b"--" + alt + b"--\r\n")
            ctype = b'multipart/alternative; boundary="' + alt + b'"'
            if shape == "attachment":
                mix = b"mix%d" % i
                name = rng.choice(["Bestellung-%d.pdf" % i, "Übersicht März %d.pdf" % i, "Preisliste %d.txt" % i])
                encoded = "".join(chr(b) if b < 128 and (chr(b).isalnum() or chr(b) in ".-") else "%%%02X" % b
                                  for b in name.encode("utf-8"))
                disp = (b'attachment; filename="' + name.encode("ascii") + b'"' if name.isascii()
                        else b"attachment; filename*=utf-8''" + encoded.encode("ascii"))
                body = (b"--" + mix + b"\r\nContent-Type: " + ctype + b"\r\n\r\n" + body + b"--" + mix
                        + b"\r\nContent-Type: application/octet-stream\r\nContent-Disposition: " + disp
                        + b"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + b64(bytes(rng.randrange(256)
                                                                                      for _ in range(600)))
                        + b"--" + mix + b"--\r\n")
                ctype = b'multipart/mixed; boundary="' + mix + b'"'
        head = [b"From: " + mailbox(sender, charset, rng),
                b"To: " + b", ".join(mailbox(p, charset, rng) for p in to)]
        if cc:
            head.append(b"Cc: " + b", ".join(mailbox(p, charset, rng) for p in cc))
        subj_cs = charset if fits(subject, charset) else "utf-8"
        head += [b"Subject: " + header_word(subject, subj_cs, rng),
                 b"Date: " + email.utils.format_datetime(when.astimezone(zone)).encode(),
                 b"Message-ID: <%d.oracle@example.invalid>" % i, b"MIME-Version: 1.0"]
        if ctype:
            head.append(b"Content-Type: " + ctype)
            raw = b"\r\n".join(head) + b"\r\n\r\n" + body
        else:
            raw = b"\r\n".join(head) + b"\r\n" + body
        with open(os.path.join(folder, "%05d.eml" % i), "wb") as f:
            f.write(raw)


class Text(html.parser.HTMLParser):
    """The text of an HTML body: tags as blanks, script and style left out."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.out, self.skip = [], 0

    def handle_starttag(self, tag, attrs):
        self.out.append(" ")
        self.skip += tag in ("script", "style")

    def handle_endtag(self, tag):
        self.out.append(" ")
        self.skip -= tag in ("script", "style") and self.skip > 0

    def handle_data(self, data):
        if not self.skip:
            self.out.append(data)


def html_text(source):
    p = Text()
    p.feed(source)
    p.close()
    return "".join(p.out)


def fold(text, spell):
    text = unicodedata.normalize("NFC", text).lower()
    for a, b in (("ä", "ae" if spell else "a"), ("ö", "oe" if spell else "o"), ("ü", "ue" if spell else "u"),
                 ("ß", "ss"), ("ẞ", "ss")):
        text = text.replace(a, b)
    return "".join(c for c in unicodedata.normalize("NFD", text) if unicodedata.category(c) != "Mn")


def tokens(text):
    return re.findall(r"[^\W_]+", unicodedata.normalize("NFC", text))


class Column:
    """Each word of a text in its two folded forms, and every form sorted for the look-up by beginning."""

    def __init__(self, text):
        self.words = [(fold(t, True), fold(t, False)) for t in tokens(text)]
        self.forms = sorted({f for pair in self.words for f in pair})

    def has_prefix(self, w):
        i = bisect.bisect_left(self.forms, w)
        return i < len(self.forms) and self.forms[i].startswith(w)


def indexed(text):
    return Column(text)


def columns(path):
    with open(path, "rb") as f:
        msg = email.message_from_binary_file(f, policy=email.policy.default)

    def people(*headers):
        out = []
        for h in headers:
            value = msg[h]
            if value is None:
                continue
            for a in value.addresses:
                out.append((a.display_name + " " if a.display_name else "") + a.addr_spec)
        return " ".join(out)

    plain = msg.get_body(preferencelist=("plain",))
    body = plain.get_content() if plain is not None else ""
    if not body.strip():
        rich = msg.get_body(preferencelist=("html",))
        body = html_text(rich.get_content()) if rich is not None else ""
    names = " ".join(p.get_filename() or "" for p in msg.iter_attachments())
    when = email.utils.parsedate_to_datetime(str(msg["date"])).astimezone()
    return {"subject": indexed(str(msg["subject"] or "")), "sender": indexed(people("from")),
            "recipients": indexed(people("to", "cc")), "attachments": indexed(names), "body": indexed(body),
            "date": when.date()}


def phrase_in(col, wanted, prefix):
    k = len(wanted)
    if k == 1 and prefix:
        return col.has_prefix(wanted[0])
    if not col.has_prefix(wanted[0]):
        return False
    column = col.words
    for start in range(len(column) - k + 1):
        ok = True
        for j, w in enumerate(wanted):
            forms = column[start + j]
            if prefix and j == k - 1:
                ok = forms[0].startswith(w) or forms[1].startswith(w)
            else:
                ok = w in forms
            if not ok:
                break
        if ok:
            return True
    return False


TEXT_COLUMNS = ("subject", "sender", "recipients", "attachments", "body")


def parse(query):
    parts = re.findall(r'(?:[^\s"]|"[^"]*")+', query)
    q = {"words": [], "phrases": [], "from": None, "to": None, "since": None, "until": None}
    for part in parts:
        key, _, value = part.partition(":")
        if value and key.lower() in ("von", "an"):
            q["from" if key.lower() == "von" else "to"] = value.replace('"', "")
        elif value and key.lower() == "datum":
            a, _, b = value.partition("..")
            q["since"] = date.fromisoformat(a) if a else None
            q["until"] = date.fromisoformat(b) if b else None
        elif '"' in part:
            q["phrases"].append(part.replace('"', ""))
        else:
            q["words"].append(part.rstrip("*"))
    return q


def matches(mail, q):
    def folded(text):
        return [fold(t, True) for t in tokens(fold(text, True))]

    for w in q["words"]:
        t = folded(w)
        if t and not any(phrase_in(mail[c], t, True) for c in TEXT_COLUMNS):
            return False
    for p in q["phrases"]:
        t = folded(p)
        if t and not any(phrase_in(mail[c], t, False) for c in TEXT_COLUMNS):
            return False
    if q["from"] and not phrase_in(mail["sender"], folded(q["from"]), True):
        return False
    if q["to"] and not phrase_in(mail["recipients"], folded(q["to"]), True):
        return False
    if q["since"] and mail["date"] < q["since"]:
        return False
    if q["until"] and mail["date"] > q["until"]:
        return False
    return True


def check(folder, queries):
    mails = {}
    for name in sorted(os.listdir(folder)):
        if name.endswith(".eml"):
            mails[int(name[:-4])] = columns(os.path.join(folder, name))
    with open(queries, encoding="utf-8") as f:
        lines = [line.rstrip("\n") for line in f if line.strip()]
    for i, line in enumerate(lines):
        q = parse(line)
        found = sorted(n for n, m in mails.items() if matches(m, q))
        print("%d: %s" % (i, " ".join(map(str, found))))


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], int(sys.argv[3]))
    else:
        check(sys.argv[2], sys.argv[3])
