// The manuscript's word total in the binder's footer. A document's count is
// kept until its content changes, so the total is mostly a sum of kept
// counts. Documents never counted are counted at once up to a few hundred (a
// small book's whole total); the rest, the thousands of documents of a large
// book opened for the first time, are counted in short slices after the
// binder is drawn, and the total is shown once the last of them is counted.
import { walkItems } from '../../model/model.js';
import { countContentWords, knownContentWords, manuscriptData } from '../../state/page-state.js';
import { drawBesideTyping } from '../../state/typing-pace.js';

const COUNTED_AT_ONCE = 200;
const SLICE_MS = 8;
export const COUNTING_WORDS_TEXT = 'Counting words…';

// The documents still to count, and whether a slice is queued.
let uncounted = [];
let sliceQueued = false;

function showTotalText(text) {
  drawBesideTyping('total-manuscript-words', () => {
    const element = document.getElementById('total-manuscript-words');
    // Unchanged (a title typed), the text is left as it is: setting it again
    // would lay out and paint the footer on every key.
    if (element && element.textContent !== text) element.textContent = text;
  });
}

// Sums the open manuscript's documents with content, counting up to
// `countNow` of those not counted yet; answers { total, left } with the
// documents left uncounted.
function sumDocumentWords(countNow) {
  let total = 0;
  let counted = 0;
  const left = [];
  walkItems(manuscriptData.items, (item) => {
    if (item.type !== 'scene' || typeof item.content !== 'string' || !item.content) return null;
    const known = knownContentWords(item);
    if (known !== null) total += known;
    else if (counted < countNow) {
      counted += 1;
      total += countContentWords(item);
    } else left.push(item);
    return null;
  });
  return { total, left };
}

function countSlice() {
  sliceQueued = false;
  const end = performance.now() + SLICE_MS;
  while (uncounted.length > 0 && performance.now() < end) countContentWords(uncounted.pop());
  if (uncounted.length > 0) queueSlice();
  else calculateTotalWords();
}

// A slice runs once the next frame is drawn: queued timers run before a frame
// when they are due, and slices queued one after another would hold back the
// frame that shows the binder.
function queueSlice() {
  if (sliceQueued) return;
  sliceQueued = true;
  requestAnimationFrame(() => setTimeout(countSlice, 0));
}

// Shows the words of every document with content in the open manuscript;
// answers the total, or null while documents are still being counted.
export function calculateTotalWords() {
  const { total, left } = sumDocumentWords(COUNTED_AT_ONCE);
  uncounted = left;
  if (left.length > 0) {
    showTotalText(COUNTING_WORDS_TEXT);
    queueSlice();
    return null;
  }
  showTotalText(`${total.toLocaleString()} words total`);
  return total;
}
