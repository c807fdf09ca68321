// Reads an editor's body (its markup, the markup's quoted form in a record's
// text, and the counts of its displayed text) a top-level element at a time,
// keeping what each element gave until it changes. While the author types
// in a long document one paragraph changes between two reads; reading the
// whole body afresh each time makes megabytes of passing text a second,
// which the engine's allocator then hands back to the system page by page.
//
// The answers are exactly those of the whole body read at once: the markup
// its innerHTML gives, the quoted form JSON.stringify gives that markup, and
// the counts of getNodeDisplayedText's text. A body holding anything but
// elements at its top level (a bare text node, a comment) is read whole.
import { countWords, displayedTextPieces } from './text-content.js';

// What one element adds to the body's displayed text, read as if it stood
// alone. Where it stands after other text, only a break at its very start
// can resolve otherwise (see joinCounts); every later break meets the same
// pieces as in the whole.
function elementCounts(element, inside = false) {
  const { pieces, breakBefore } = displayedTextPieces(element, { self: !inside });
  const text = pieces.join('');
  const lead = text.length - text.trimStart().length;
  return {
    startsWithBreak: breakBefore,
    hasPieces: pieces.length > 0,
    endsWithBreakPiece: pieces.length > 0 && pieces[pieces.length - 1] === '\n',
    length: text.length,
    words: countWords(text),
    lead,
    trail: lead === text.length ? text.length : text.length - text.trimEnd().length,
  };
}

// The counts of the elements' texts joined as the whole body's would be:
// { words, chars } of the text trimmed, as the footer shows them.
function joinCounts(parts) {
  let length = 0;
  let words = 0;
  // Whether the text so far has pieces, its last piece a line break, and
  // its last character is part of a word.
  let hasPieces = false;
  let lastBreak = false;
  let inWord = false;
  // White space at the start (until the first character of a word), and at
  // the end so far.
  let lead = 0;
  let leadDone = false;
  let trail = 0;
  const add = (segment) => {
    if (segment.length === 0) return;
    const startsInWord = segment.lead === 0;
    words += segment.words - (inWord && startsInWord ? 1 : 0);
    if (!leadDone) {
      lead += segment.lead;
      if (segment.lead < segment.length) leadDone = true;
    }
    trail = segment.trail === segment.length ? trail + segment.length : segment.trail;
    inWord = segment.trail === 0;
    length += segment.length;
  };
  const LINE_BREAK = { length: 1, words: 0, lead: 1, trail: 1 };
  for (const part of parts) {
    if (part.startsWithBreak && hasPieces && !lastBreak) {
      add(LINE_BREAK);
      lastBreak = true;
    }
    if (part.hasPieces) {
      add(part);
      hasPieces = true;
      lastBreak = part.endsWithBreakPiece;
    }
  }
  return { words, chars: leadDone ? length - lead - trail : 0 };
}

// One element's markup and the markup's quoted form without the quotes, on
// the reading of its counts.
function addMarkup(reading, element) {
  if (reading.html !== null) return reading;
  reading.html = element.outerHTML;
  reading.quoted = JSON.stringify(reading.html).slice(1, -1);
  return reading;
}

// The reader of one editor body. read() answers { html, quotedPieces, words,
// chars }; quotedPieces joined are the record's form of html
// (JSON.stringify(html)): a paragraph unchanged since the last read keeps
// its piece, the same string, so a write finds the changed ones by
// comparing references.
// What is kept goes with the body's nodes.
export function createBodyReader(body) {
  const readings = new WeakMap();

  // The top-level element a changed node is in (null: the body itself, or
  // a node no longer in it).
  const topLevelOf = (node) => {
    let current = node;
    while (current && current.parentNode !== body) current = current.parentNode;
    return current;
  };

  // A node put in is read afresh too: it may have changed while it was out
  // of the body, where the observer does not see it.
  const forgetChanged = (records) => {
    for (const record of records) {
      const top = topLevelOf(record.target);
      if (top) readings.delete(top);
      for (const node of record.addedNodes) readings.delete(node);
    }
  };
  const observer = new MutationObserver(forgetChanged);
  observer.observe(body, { childList: true, subtree: true, characterData: true, attributes: true });

  function readWhole() {
    const html = body.innerHTML;
    return { html, quotedPieces: [JSON.stringify(html)], ...joinCounts([elementCounts(body, true)]) };
  }

  // Each top-level element's reading ({ counts, html, quoted }, the markup
  // with `markup` only), or null when the body holds other nodes at its top
  // level.
  function readParts(markup) {
    forgetChanged(observer.takeRecords());
    const parts = [];
    for (let child = body.firstChild; child; child = child.nextSibling) {
      if (child.nodeType !== Node.ELEMENT_NODE) return null;
      let reading = readings.get(child);
      if (!reading) {
        reading = { counts: elementCounts(child), html: null, quoted: null };
        readings.set(child, reading);
      }
      parts.push(markup ? addMarkup(reading, child) : reading);
    }
    return parts;
  }

  return {
    read() {
      const parts = readParts(true);
      if (!parts) return readWhole();
      return {
        html: parts.map((part) => part.html).join(''),
        quotedPieces: ['"', ...parts.map((part) => part.quoted), '"'],
        ...joinCounts(parts.map((part) => part.counts)),
      };
    },
    // The counts alone: { words, chars }.
    counts() {
      const parts = readParts(false);
      return parts ? joinCounts(parts.map((part) => part.counts)) : joinCounts([elementCounts(body, true)]);
    },
  };
}
