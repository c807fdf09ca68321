// The real window's web engine: every bridge call answers, also with
// arguments it cannot carry, and an unknown nested address ends on the main
// page instead of reloading for ever.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { inspectProgram } from './webview-remote.mjs';
import { waitUntil } from './display.mjs';

test('odd bridge values are refused with a text and a nested unknown address reaches the main page', async () => {
  const program = await inspectProgram();
  try {
    const answers = await program.run(async () => {
      const cases = {
        function: { bookId: () => 1 },
        symbol: { bookId: Symbol('id') },
        deep: (() => {
          let v = [];
          for (let i = 0; i < 100000; i += 1) v = [v];
          return { bookId: v };
        })(),
        functionArgs: () => {},
      };
      const answers = {};
      for (const [name, args] of Object.entries(cases)) {
        const call = zeltoBridge.invoke('delete_book', args).then((value) => ({ value }), (error) => ({ error }));
        const silence = new Promise((resolve) => setTimeout(() => resolve('no answer'), 10000));
        answers[name] = await Promise.race([call, silence]);
      }
      return answers;
    });
    assert.deepEqual(answers, {
      function: { error: 'invalid args `bookId` for command `delete_book`: a function cannot be sent' },
      symbol: { error: 'invalid args `bookId` for command `delete_book`: a symbol cannot be sent' },
      deep: { error: 'invalid args `bookId` for command `delete_book`: the value nests too deeply to be sent' },
      functionArgs: { error: 'invalid args for command `delete_book`: a function cannot be sent' },
    });

    // The marker is gone once another document is shown.
    await program.evaluate('window.__beforeNavigation = true; location.href = "zelto://app/nonexistent/page"; 0');
    const landed = await waitUntil(async () => {
      const path = await program
        .evaluate('!window.__beforeNavigation && document.readyState === "complete" && location.pathname', 2000)
        .catch(() => null);
      return path === '/brevane_lite_web_application.html' ? path : null;
    }, 60000);
    assert.equal(landed, '/brevane_lite_web_application.html');
  } finally {
    await program.stop();
  }
});
