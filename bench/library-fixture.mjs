// The library the start-up benchmarks restore: 50 books of about 100 KiB.
export const BOOKS = 50;
export const BOOK_BYTES = 100 * 1024;

// The record of book n, as [book id, record text].
export function bookRecord(n) {
  const paragraph = `<p>${'Words of a long chapter that keeps going. '.repeat(24)}</p>`;
  const content = paragraph.repeat(Math.ceil(BOOK_BYTES / paragraph.length));
  const id = `book-${1700000000000 + n}`;
  const book = {
    id,
    title: `Book ${n}`,
    manuscript: { title: `Book ${n}`, items: [{ id: 'f-1', type: 'folder', title: 'Part', expanded: true, children: [{ id: 's-1', type: 'scene', title: 'Chapter', status: 'To Do', synopsis: '', notes: '', content }] }] },
    modifiedAt: 1700000000000 + n,
  };
  return [id, JSON.stringify({ book, settings: { typography: {}, theme: 'warm-light', macros: [] } })];
}
