// The Drive screens in the shipping program's own window: the Sync tab
// renders with its controls and texts, the library's sync button is there,
// and the conflict dialog lies above the loading overlay. (The shipping
// program talks only to Google, so signing in is left to the page tests.)
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { inspectProgram } from './webview-remote.mjs';

async function syncTab() {
  await new Promise((resolve, reject) => {
    // The page may still be parsing when the inspector first reaches it.
    const started = () => document.readyState === 'complete' && document.getElementById('app-loading')?.style.display === 'none'
      && performance.getEntriesByName('start-up:library-complete').length > 0;
    const end = Date.now() + 120000;
    const check = () => {
      if (started()) resolve();
      else if (Date.now() > end) reject(new Error('timed out waiting in the page for its start-up to end'));
      else setTimeout(check, 50);
    };
    check();
  });
  openSettings();
  setSettingsCategory('sync');
  await new Promise((resolve) => requestAnimationFrame(() => resolve()));
  const $ = (id) => document.getElementById(id);
  const shown = (el) => el.getClientRects().length > 0;
  const panel = $('settings-sync-panel');
  return {
    panelShown: shown(panel),
    panelHeight: Math.round(panel.getBoundingClientRect().height) > 100,
    heading: panel.querySelector('h3').textContent,
    icons: panel.querySelectorAll('svg').length,
    signIn: [$('google-drive-sign-in').textContent.trim(), shown($('google-drive-sign-in')), $('google-drive-sign-in').disabled],
    disconnectShown: shown($('google-drive-disconnect')),
    syncDisabled: $('google-drive-sync').disabled,
    autoSync: [shown($('google-drive-auto-sync')), $('google-drive-auto-sync').disabled],
    autoStatus: $('google-drive-auto-sync-status').textContent,
    message: $('google-drive-message').textContent,
    librarySync: Boolean($('google-drive-library-sync')),
    conflictAboveOverlay: Number(getComputedStyle($('drive-conflict-modal')).zIndex) > Number(getComputedStyle($('app-loading')).zIndex),
  };
}

test('the Sync tab renders in the program window', async () => {
  const program = await inspectProgram();
  try {
    const state = await program.run(syncTab);
    assert.deepEqual(state, {
      panelShown: true,
      panelHeight: true,
      heading: 'Google Drive backup',
      icons: 5,
      // The build's own Google client is the placeholder: no sign-in is offered.
      signIn: ['Sign in with Google', true, true],
      disconnectShown: false,
      syncDisabled: true,
      autoSync: [true, true],
      autoStatus: 'Automatic sync is off on this device.',
      message: 'Google sign-in is not configured in this build.',
      librarySync: true,
      conflictAboveOverlay: true,
    });
  } finally {
    await program.stop();
  }
});
