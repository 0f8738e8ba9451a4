// MOX Desk: Suche im exportierten Mailarchiv.
// Liest nur die Daten aus suchindex.js neben der Seite (window.moxSuchindex); vom Datentraeger
// geoeffnet (file://) darf eine Seite keine Datei abrufen, ein Skript aber laden.
// Treffer entstehen als Textknoten, die Anfrage aus der Adresse bleibt immer Text.
(function () {
  'use strict';

  // The words of a text as the program makes them (TextWords), one table of cases proving both alike:
  // NFKC first; a word is a run of letters, marks and digits (\p{L}, \p{M}, \p{N}), folded to lower
  // case with the few letters full case folding takes further, umlauts spelled out ("mueller"), the
  // accents U+0300-U+036F dropped.
  var FURTHER = {
    '\u00df': 'ss', '\u03c2': '\u03c3', '\u0131': 'i', '\u1c80': '\u0432', '\u1c81': '\u0434',
    '\u1c82': '\u043e', '\u1c83': '\u0441', '\u1c84': '\u0442', '\u1c85': '\u0442', '\u1c86': '\u044a',
    '\u1c87': '\u0463', '\u1c88': '\ua64b', '\u00e4': 'ae', '\u00f6': 'oe', '\u00fc': 'ue'
  };

  function fold(word) {
    var w = word.toLowerCase();
    if (!/[^\x00-\x7f]/.test(w)) {
      return w;
    }
    return w.replace(/[\u00df\u03c2\u0131\u1c80-\u1c88\u00e4\u00f6\u00fc]/g, function (c) {
      return FURTHER[c];
    }).normalize('NFD').replace(/[\u0300-\u036f]/g, '').normalize('NFC');
  }

  function textWords(text) {
    var found = String(text).normalize('NFKC').match(/[\p{L}\p{M}\p{N}]+/gu) || [];
    // Accents alone (a lone diaeresis is a blank and a mark) are no word.
    return found.map(fold).filter(function (w) {
      return w !== '';
    });
  }
  window.moxSuchWoerter = textWords;

  var data = window.moxSuchindex;
  var input = document.getElementById('q');
  var count = document.getElementById('anzahl');
  var table = document.getElementById('treffertabelle');
  var body = document.getElementById('treffer');
  var time = document.getElementById('zeit');
  if (!input || !body || !count) {
    return;
  }
  if (!data || data.v !== 1) {
    count.textContent = count.getAttribute('data-fehlt') || '';
    return;
  }
  var words = data.w ? data.w.split(' ') : [];
  var lists = data.p ? data.p.split(' ') : [];
  var decoded = new Array(words.length);
  var rows = data.m;

  function terms(query) {
    var out = [];
    var found = textWords(query);
    for (var i = 0; i < found.length; i++) {
      // At most 40 code points, as the index cuts its words, not UTF-16 units.
      out.push(Array.from(found[i]).slice(0, 40).join(''));
    }
    return out;
  }

  // The mails of word k: gaps less one, base 26, "A"-"Z" carrying higher digits, "a"-"z" ending one.
  function postings(k) {
    if (!decoded[k]) {
      var s = lists[k] || '', ids = [], last = -1, v = 0;
      for (var i = 0; i < s.length; i++) {
        var c = s.charCodeAt(i);
        if (c >= 65 && c <= 90) {
          v = v * 26 + (c - 65);
        } else if (c >= 97 && c <= 122) {
          last += v * 26 + (c - 97) + 1;
          ids.push(last);
          v = 0;
        }
      }
      decoded[k] = ids;
    }
    return decoded[k];
  }

  function firstAtLeast(t) {
    var lo = 0, hi = words.length;
    while (lo < hi) {
      var mid = (lo + hi) >> 1;
      if (words[mid] < t) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  }

  // Every word of the query must begin a word of the mail; null for a query without words.
  function search(query) {
    var ts = terms(query);
    if (!ts.length) {
      return null;
    }
    var hits = new Uint32Array(rows.length);
    for (var t = 0; t < ts.length; t++) {
      for (var k = firstAtLeast(ts[t]); k < words.length && words[k].lastIndexOf(ts[t], 0) === 0; k++) {
        var ids = postings(k);
        for (var j = 0; j < ids.length; j++) {
          if (hits[ids[j]] === t) {
            hits[ids[j]] = t + 1;
          }
        }
      }
    }
    var found = [];
    for (var i = 0; i < rows.length; i++) {
      if (hits[i] === ts.length) {
        found.push(i);
      }
    }
    return found;
  }

  // Only a link into the archive: nothing with a scheme of its own, nothing from the root.
  function relative(href) {
    return /^[a-z][a-z0-9+.\-]*:/i.test(href) || href.charAt(0) === '/' || href.charAt(0) === '\\' ? null : href;
  }

  function cell(tr, text) {
    var td = document.createElement('td');
    td.appendChild(document.createTextNode(text));
    tr.appendChild(td);
    return td;
  }

  // A long list waits for the reader to ask for it: building thousands of rows takes a while.
  var limit = parseInt(body.getAttribute('data-zeilen'), 10) || 200;
  var more = document.getElementById('alle');

  function show(query, all) {
    var start = performance.now();
    var found = search(query);
    var upto = found ? (all ? found.length : Math.min(found.length, limit)) : 0;
    var list = document.createDocumentFragment();
    for (var i = 0; i < upto; i++) {
      var row = rows[found[i]];
      var tr = document.createElement('tr');
      cell(tr, row[2]);
      cell(tr, row[1]);
      var td = document.createElement('td');
      var a = document.createElement('a');
      var href = relative(String(data.o[row[3]] || '') + row[4]);
      if (href !== null) {
        a.setAttribute('href', href);
      }
      a.appendChild(document.createTextNode(row[0] || row[4]));
      td.appendChild(a);
      tr.appendChild(td);
      list.appendChild(tr);
    }
    while (body.firstChild) {
      body.removeChild(body.firstChild);
    }
    body.appendChild(list);
    var ms = performance.now() - start;
    if (table) {
      table.hidden = !found || !found.length;
    }
    var text = '';
    if (found) {
      text = found.length === 0 ? count.getAttribute('data-kein')
        : found.length === 1 ? count.getAttribute('data-ein')
        : (count.getAttribute('data-viele') || '%n').replace('%n', found.length.toLocaleString('de-DE'));
    }
    count.textContent = text || '';
    count.setAttribute('data-treffer', found ? String(found.length) : '');
    if (more) {
      more.hidden = !found || upto >= found.length;
      more.textContent = found && upto < found.length
        ? (more.getAttribute('data-text') || '%n').replace('%n', found.length.toLocaleString('de-DE')) : '';
    }
    if (time) {
      time.setAttribute('data-ms', ms.toFixed(2));
      time.textContent = found ? (time.getAttribute('data-text') || '%ms ms')
        .replace('%ms', ms.toLocaleString('de-DE', {minimumFractionDigits: 1, maximumFractionDigits: 1})) : '';
    }
  }

  var query = new URLSearchParams(window.location.search).get('q') || '';
  // The field's attribute too, so the page as saved shows what was asked; it is only ever text.
  input.defaultValue = query;
  input.value = query;
  show(query, false);
  input.addEventListener('input', function () {
    show(input.value, false);
  });
  if (more) {
    more.addEventListener('click', function () {
      show(input.value, true);
    });
  }
}());
