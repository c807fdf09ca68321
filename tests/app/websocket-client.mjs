// A small WebSocket client (text messages only) over node:http, for talking
// to the web engine's remote inspector without any flag or package.
import { request } from 'node:http';
import { randomBytes } from 'node:crypto';

// Resolves { send(text), close(), onmessage } once the connection is open.
export function connectWebSocket(url) {
  const { hostname, port, pathname } = new URL(url);
  return new Promise((resolve, reject) => {
    const req = request({
      hostname, port, path: pathname,
      headers: {
        Connection: 'Upgrade', Upgrade: 'websocket',
        'Sec-WebSocket-Version': '13', 'Sec-WebSocket-Key': randomBytes(16).toString('base64'),
      },
    });
    req.on('error', reject);
    req.on('response', (res) => reject(new Error(`WebSocket refused: HTTP ${res.statusCode}`)));
    req.on('upgrade', (_res, socket, head) => {
      const client = { onmessage: () => {}, onclose: () => {} };
      // A reset connection ends the session like a close; the caller's waits time out.
      socket.on('error', () => socket.destroy());
      socket.on('close', () => client.onclose());
      let buffer = head;
      let parts = [];
      const frame = (opcode, payload) => {
        const mask = randomBytes(4);
        const length = payload.length;
        const header = length < 126 ? Buffer.from([0x80 | opcode, 0x80 | length])
          : length < 65536 ? Buffer.from([0x80 | opcode, 0x80 | 126, length >> 8, length & 255])
            : Buffer.concat([Buffer.from([0x80 | opcode, 0x80 | 127]), (() => { const b = Buffer.alloc(8); b.writeBigUInt64BE(BigInt(length)); return b; })()]);
        const masked = Buffer.from(payload);
        for (let i = 0; i < masked.length; i += 1) masked[i] ^= mask[i & 3];
        socket.write(Buffer.concat([header, mask, masked]));
      };
      socket.on('data', (chunk) => {
        buffer = Buffer.concat([buffer, chunk]);
        for (;;) {
          if (buffer.length < 2) return;
          const fin = buffer[0] & 0x80;
          const opcode = buffer[0] & 0x0f;
          let length = buffer[1] & 0x7f;
          let offset = 2;
          if (length === 126) { if (buffer.length < 4) return; length = buffer.readUInt16BE(2); offset = 4; }
          else if (length === 127) { if (buffer.length < 10) return; length = Number(buffer.readBigUInt64BE(2)); offset = 10; }
          if (buffer.length < offset + length) return;
          const payload = buffer.subarray(offset, offset + length);
          buffer = buffer.subarray(offset + length);
          if (opcode === 9) frame(10, payload);
          else if (opcode === 8) socket.end();
          else if (opcode === 0 || opcode === 1) {
            parts.push(payload);
            if (fin) { const text = Buffer.concat(parts).toString('utf8'); parts = []; client.onmessage({ data: text }); }
          }
        }
      });
      client.send = (text) => frame(1, Buffer.from(text, 'utf8'));
      client.close = () => { try { frame(8, Buffer.alloc(0)); } catch {} socket.end(); socket.destroy(); };
      resolve(client);
      // Frames that came with the upgrade answer are read once the caller listens.
      setImmediate(() => socket.emit('data', Buffer.alloc(0)));
    });
    req.end();
  });
}
