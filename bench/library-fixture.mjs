// The library the start-up benchmarks restore: 50 books of about 100 KiB.
export const BOOKS = 50;
export const BOOK_BYTES = 100 * 1024;

// The record of book n, as [book id, record text]; its `chapters` chapters
// hold about `bytes` of text between them.
export function bookRecord(n, bytes = BOOK_BYTES, chapters = 1) {
  const paragraph = `<p>${'Words of a long chapter that keeps going. '.repeat(24)}</p>`;
  const content = paragraph.repeat(Math.ceil(bytes / chapters / paragraph.length));
  const id = `book-${1700000000000 + n}`;
  const children = Array.from({ length: chapters }, (_, c) => ({
    id: `s-${c + 1}`, type: 'scene', title: chapters === 1 ? 'Chapter' : `Chapter ${c + 1}`, status: 'To Do', synopsis: '', notes: '', content,
  }));
  const book = {
    id,
    title: `Book ${n}`,
    manuscript: { title: `Book ${n}`, items: [{ id: 'f-1', type: 'folder', title: 'Part', expanded: true, children }] },
    modifiedAt: 1700000000000 + n,
  };
  return [id, JSON.stringify({ book, settings: { typography: {}, theme: 'warm-light', macros: [] } })];
}

// A long book for the export benchmarks: about `words` words in six parts of
// ten chapters, each chapter paragraphs of prose with bold, italic and linked
// words, as an author's editor would store them. Each chapter opens with a
// line of its own, so no two chapters hold the same text (as in a real book:
// nothing read once is answered again from what was kept).
export const LONG_BOOK_WORDS = 150000;

export function longBookRecord(words = LONG_BOOK_WORDS) {
  const sentence = 'The <b>river</b> ran past the <i>old</i> mill where nobody had <a href="https://example.test/">worked</a> for years and the wheel stood still. ';
  const wordsPerSentence = 18;
  const paragraph = `<p>${sentence.repeat(5)}</p>`;
  const chapters = 60;
  const paragraphsPerChapter = Math.ceil(words / chapters / (wordsPerSentence * 5));
  const content = paragraph.repeat(paragraphsPerChapter);
  const items = Array.from({ length: 6 }, (_, part) => ({
    id: `part-${part + 1}`, type: 'folder', title: `Part ${part + 1}`, expanded: true,
    children: Array.from({ length: chapters / 6 }, (_, n) => ({
      id: `chapter-${part + 1}-${n + 1}`, type: 'scene', title: `Chapter ${part * 10 + n + 1}`,
      status: 'First Draft', synopsis: 'What happens here.', notes: '', content: `<p>Chapter ${part * 10 + n + 1} opens.</p>${content}`,
    })),
  }));
  const id = 'book-1700000009999';
  const book = { id, title: 'The Long Book', manuscript: { title: 'The Long Book', items }, modifiedAt: 1700000009999 };
  return [id, JSON.stringify({ book, settings: { typography: {}, theme: 'warm-light', macros: [] } })];
}

// The typing benchmarks' book: 300 documents of 1,000 words in folders of
// twenty, the first of them `longWords` words long, in paragraphs of about
// 100 words. As [book id, record text].
export const TYPING_DOCUMENTS = 300;
const TYPING_WORDS = ['the', 'signal', 'answered', 'before', 'she', 'asked', 'and', 'nobody', 'in', 'office', 'heard', 'it'];

function typingDocumentHtml(words, seed) {
  const paragraphs = [];
  for (let done = 0; done < words; done += 100) {
    const count = Math.min(100, words - done);
    const text = Array.from({ length: count }, (_, i) => TYPING_WORDS[(seed + done + i * 7) % TYPING_WORDS.length]).join(' ');
    paragraphs.push(`<p>${text}.</p>`);
  }
  return paragraphs.join('');
}

export function typingBookRecord(longWords = 50000, otherWords = 1000) {
  const folders = [];
  for (let f = 0; f < TYPING_DOCUMENTS / 20; f += 1) {
    const children = [];
    for (let d = 0; d < 20; d += 1) {
      const index = f * 20 + d;
      children.push({ id: `s-${index + 1}`, type: 'scene', title: `Document ${index + 1}`, status: 'To Do',
        synopsis: '', notes: '', content: typingDocumentHtml(index === 0 ? longWords : otherWords, index) });
    }
    folders.push({ id: `f-${f + 1}`, type: 'folder', title: `Part ${f + 1}`, expanded: true, children });
  }
  const book = { id: 'book-1', title: 'Benchmark', manuscript: { title: 'Benchmark', items: folders }, modifiedAt: 1 };
  return ['book-1', JSON.stringify({ book })];
}

// Run in the page: the caret at the end of the open document's last
// paragraph, the editor focused.
export async function placeCaretAtDocumentEnd() {
  const editor = document.getElementById('primary-editor');
  editor.focus();
  const last = editor.lastElementChild.lastChild;
  const range = document.createRange();
  range.setStart(last, last.data.length);
  getSelection().removeAllRanges();
  getSelection().addRange(range);
}
