// Start-up figures of the shipping program under Xvfb: the time from process
// start to the page's first command call (the start-up's storage check, which
// rewrites storage.json), over several runs. Prints the runs and the median.
//
// Usage: node bench/startup.mjs [runs]
import { statSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { startDisplay, startProgram, waitUntil, requestClose } from '../tests/app/display.mjs';

const runs = Number(process.argv[2] || 7);
const x = await startDisplay();
const times = [];
try {
  for (let i = 0; i < runs; i += 1) {
    const app = startProgram({ DISPLAY: x.display });
    const started = Date.now();
    const file = join(app.dataDir, 'storage.json');
    await waitUntil(() => existsSync(file), 60000);
    times.push(statSync(file).mtimeMs - started);
    requestClose(x.display, 'Zelto Pennet');
    await Promise.race([app.ended, new Promise((r) => setTimeout(r, 5000))]);
    app.cleanup();
  }
} finally {
  x.stop();
}
times.sort((a, b) => a - b);
const median = times[Math.floor(times.length / 2)];
console.log(`process start to first command call: runs ${times.map((t) => t.toFixed(0)).join(', ')} ms; median ${median.toFixed(0)} ms`);
