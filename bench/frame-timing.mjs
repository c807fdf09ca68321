// Run in the page (either engine) before a benchmark's own function:
// benchNextFrame(start) resolves with the time from `start` to the end of the
// next frame (a task queued from the frame's callback).
export async function installFrameTiming() {
  globalThis.benchNextFrame = (start) => new Promise((resolve) => requestAnimationFrame(() => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      resolve(performance.now() - start);
      channel.port1.close();
    };
    channel.port2.postMessage(null);
  }));
}
