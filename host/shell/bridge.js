// The bridge the host puts into its own pages before their scripts run: the
// command call, the window's close-request subscription and the page's theme
// colour for the window, nothing else.
(() => {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(globalThis, 'zeltoBridge')) return;

  // The program talks to the host through WebKit's message handler; the page
  // tests supply a transport of their own.
  const transport =
    globalThis.__zeltoTestTransport ||
    ((message) => window.webkit.messageHandlers.zelto.postMessage(message));
  // The program puts a fresh token here when it starts and injects this
  // script into its main frame only; the host answers no message without it,
  // so no other frame can call commands.
  const sender = '__ZELTO_BRIDGE_SENDER__';
  const send = (message) => {
    try {
      return Promise.resolve(transport({ ...message, sender }));
    } catch (error) {
      return Promise.reject(error);
    }
  };
  const errorText = (error) =>
    typeof error === 'string' ? error : error && error.message ? String(error.message) : String(error);

  // How deeply the arguments may nest: the host reads a message at most 128
  // levels deep, and the message itself and its arguments object are two.
  const MAX_ARGS_DEPTH = 127;

  // The arguments as plain JSON data (what JSON.stringify keeps: undefined
  // members left out, undefined items and numbers that are not finite become
  // null, toJSON taken), so that the transport never meets a value it cannot
  // carry. A function, a symbol, a big integer, a value that contains itself
  // or nesting past the host's limit cannot be sent: that throws a text.
  function sendable(value, depth, open) {
    if (value !== null && typeof value === 'object' && typeof value.toJSON === 'function') value = value.toJSON();
    switch (typeof value) {
      case 'string':
      case 'boolean':
        return value;
      case 'number':
        return Number.isFinite(value) ? value : null;
      case 'undefined':
        return undefined;
      case 'object':
        if (value === null) return null;
        break;
      default:
        throw `a ${typeof value} cannot be sent`;
    }
    if (depth >= MAX_ARGS_DEPTH) throw 'the value nests too deeply to be sent';
    if (open.has(value)) throw 'the value contains itself and cannot be sent';
    open.add(value);
    let copy;
    if (Array.isArray(value)) {
      copy = Array.from(value, (item) => {
        const sent = sendable(item, depth + 1, open);
        return sent === undefined ? null : sent;
      });
    } else {
      copy = {};
      for (const key of Object.keys(value)) {
        const sent = sendable(value[key], depth + 1, open);
        if (sent !== undefined) copy[key] = sent;
      }
    }
    open.delete(value);
    return copy;
  }

  // Argument texts at least this long are sent in the message's "bulk".
  const BULK_TEXT_LENGTH = 65536;

  // The call's message; throws a text when its arguments cannot be sent.
  function invokeMessage(command, args) {
    const name = String(command);
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) return { kind: 'invoke', command: name, bytes: true };
    if (args === undefined) return { kind: 'invoke', command: name, args: {} };
    const plainObject = args !== null && typeof args === 'object' && !Array.isArray(args) && typeof args.toJSON !== 'function';
    if (!plainObject) {
      try {
        return { kind: 'invoke', command: name, args: sendable(args, 0, new Set()) ?? null };
      } catch (reason) {
        throw `invalid args for command \`${name}\`: ${errorText(reason)}`;
      }
    }
    const sent = {};
    let bulk = null;
    for (const key of Object.keys(args)) {
      try {
        const value = sendable(args[key], 1, new Set([args]));
        // A long text (a book's record) travels beside the arguments, where
        // the host reads it as it stands instead of from the message's JSON.
        if (typeof value === 'string' && value.length >= BULK_TEXT_LENGTH) (bulk ??= {})[key] = value;
        else if (value !== undefined) sent[key] = value;
      } catch (reason) {
        throw `invalid args \`${key}\` for command \`${name}\`: ${errorText(reason)}`;
      }
    }
    return bulk ? { kind: 'invoke', command: name, args: sent, bulk } : { kind: 'invoke', command: name, args: sent };
  }

  function invoke(command, args = {}) {
    let message;
    try {
      message = invokeMessage(command, args);
    } catch (error) {
      return Promise.reject(errorText(error));
    }
    return send(message).then(
      (reply) => {
        const answer = JSON.parse(reply);
        if (answer.ok) return answer.value;
        throw answer.error;
      },
      (error) => {
        throw errorText(error);
      },
    );
  }

  const closeListeners = new Set();
  const announceListeners = () => send({ kind: 'listen', count: closeListeners.size }).catch(() => {});

  function onCloseRequested(handler) {
    const entry = { handler };
    closeListeners.add(entry);
    return announceListeners().then(() => () => {
      if (closeListeners.delete(entry)) announceListeners();
    });
  }

  // Tells the host that the page took a close request: it runs this page's
  // script, so it is not stuck in a long task (a second request to a page
  // that leaves the first untaken closes the window without it).
  const takeCloseRequest = (token) => send({ kind: 'close-taken', token: String(token) }).catch(() => {});

  // Called by the host when the window is asked to close while listeners exist.
  // When no listener prevents the close, the window closes: the answer carries
  // the host's token for this one request.
  function dispatchCloseRequested(token) {
    takeCloseRequest(token);
    runCloseListeners(token);
  }

  function runCloseListeners(token) {
    let prevented = false;
    const event = Object.freeze({
      preventDefault() {
        prevented = true;
      },
      get defaultPrevented() {
        return prevented;
      },
    });
    for (const { handler } of [...closeListeners]) {
      try {
        const pending = handler(event);
        if (pending && typeof pending.catch === 'function') pending.catch((e) => console.error(e));
      } catch (error) {
        console.error(error);
      }
    }
    if (!prevented) send({ kind: 'close-not-prevented', token: String(token) }).catch(() => {});
  }

  // A close request held while the page was busy, or made right after
  // input, may find keys still reaching the page one by one: the window hands
  // them over only as the page takes them, and may itself be held up. The
  // request waits until the page has had as many keys as the window took
  // (counted from this page's start) and input has been quiet for a moment,
  // so they are in the document before the close saves it. A key the page
  // never gets (the input method kept it) delays the close by at most
  // KEYS_WAIT_LIMIT_MS.
  const INPUT_QUIET_MS = 150;
  const KEYS_WAIT_LIMIT_MS = 5000;
  const INPUT_EVENTS = ['keydown', 'keyup', 'beforeinput', 'input', 'compositionend', 'mousedown', 'mouseup'];
  let keysSeen = 0;
  addEventListener(
    'keydown',
    (event) => {
      if (event.isTrusted) keysSeen += 1;
    },
    true,
  );
  function dispatchCloseAfterInput(token, keysSent = 0) {
    takeCloseRequest(token);
    const asked = performance.now();
    let lastInput = asked;
    const noteInput = () => {
      lastInput = performance.now();
    };
    for (const type of INPUT_EVENTS) addEventListener(type, noteInput, true);
    const check = () => {
      const now = performance.now();
      const quiet = now - lastInput;
      const keysPending = keysSeen < keysSent && now - asked < KEYS_WAIT_LIMIT_MS;
      if (quiet < INPUT_QUIET_MS || keysPending) {
        setTimeout(check, keysPending ? 50 : INPUT_QUIET_MS - quiet);
        return;
      }
      for (const type of INPUT_EVENTS) removeEventListener(type, noteInput, true);
      runCloseListeners(token);
    };
    setTimeout(check, INPUT_QUIET_MS);
  }

  // The page's background colour ("#rrggbb"), which the host keeps for the
  // window's first frame at the next start. Without the program's window
  // there is nothing to tell.
  function announceThemeColor(color) {
    try {
      window.webkit.messageHandlers.zeltoThemeColor.postMessage(String(color));
    } catch {
      // No window: nothing remembers it.
    }
  }

  const currentWindow = Object.freeze({ onCloseRequested, announceThemeColor });
  Object.defineProperty(globalThis, '__zeltoDispatchCloseRequested', { value: dispatchCloseRequested });
  Object.defineProperty(globalThis, '__zeltoDispatchCloseAfterInput', { value: dispatchCloseAfterInput });
  Object.defineProperty(globalThis, 'zeltoBridge', {
    value: Object.freeze({ invoke, getCurrentWindow: () => currentWindow }),
    enumerable: true,
  });
})();
